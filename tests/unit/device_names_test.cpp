/*
 * Table test for namesDevice: a path counts if any component, taken up to its first dot and
 * without trailing spaces, is a device name in any letter case; "Com1 .ogg" does, "com10" does
 * not.
 */
#include "update/device_names.h"

#include <gtest/gtest.h>

namespace {

TEST(NamesDevice, DeviceComponentsAnywhereInThePath) {
    const struct {
        const char* path;
        bool device;
    } cases[] = {
        {"con", true},          {"CON", true},           {"aux.txt", true},
        {"data/NUL/x", true},   {"Com1 .ogg", true},     {"lpt9", true},
        {"songs/prn.tar.gz", true}, {"com0", true},
        {"console.txt", false}, {"comx", false},         {"com10", false},
        {"data/nully.bin", false}, {"a/b/c", false},     {"xcon", false},
        {"lpt", false},         {".con", false},         {"con_x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(update::namesDevice(c.path), c.device) << c.path;
}

}  // namespace
