// The marker of a run in the data folder: a run that never ended (killed,
// crashed, the computer switched off) is reported by the next start, with
// what it was doing; one that ended, or handed over to a new launcher, is not.
#include <gtest/gtest.h>

#include <windows.h>

#include "launcher/core/last_run.h"
#include "launcher/core/state.h"
#include "tests/win32/support/test_env.h"

namespace {

TEST(LastRun, AMarkerLeftBehindIsReportedByTheNextStart) {
    testenv::TempFolder home{"last-run"};
    launcher::writeStartup().home = home.path();
    const std::wstring marker = home.path() + L"running.txt";

    launcher::noteActivity("partie de 1.0.0 en cours");
    EXPECT_FALSE(testenv::exists(marker)) << "no marker before the run begins";

    EXPECT_EQ(launcher::beginRun(), "") << "a first start has nothing to report";
    EXPECT_EQ(testenv::readWhole(marker), "lanceur ouvert\n");
    launcher::noteActivity("partie de 1.5.0 en cours");
    EXPECT_EQ(testenv::readWhole(marker), "partie de 1.5.0 en cours\n");

    // Killed here: the next start finds the marker as it was.
    EXPECT_EQ(launcher::beginRun(), "partie de 1.5.0 en cours");
    launcher::noteActivity("");
    EXPECT_EQ(testenv::readWhole(marker), "lanceur ouvert\n");

    // Killed while idle, and a marker emptied by a power cut.
    EXPECT_EQ(launcher::beginRun(), "lanceur ouvert");
    testenv::writeFile(marker, "");
    EXPECT_EQ(launcher::beginRun(), "lanceur ouvert");

    // A run that ends leaves nothing, and a worker ending later writes no marker.
    EXPECT_TRUE(launcher::endRun());
    EXPECT_FALSE(testenv::exists(marker));
    launcher::noteActivity("");
    EXPECT_FALSE(testenv::exists(marker));
    EXPECT_FALSE(launcher::endRun());
    EXPECT_EQ(launcher::beginRun(), "");
    EXPECT_TRUE(launcher::endRun());
}

}  // namespace
