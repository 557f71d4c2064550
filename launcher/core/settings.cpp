#include "launcher/core/settings.h"

#include <string>

#include "launcher/core/files.h"
#include "launcher/core/state.h"

namespace launcher {

namespace {

std::wstring settingsPath() { return home + L"launcher.cfg"; }

}  // namespace

bool readKeepOpen() { return readFile(settingsPath()).find("keepOpen=1") != std::string::npos; }

void saveKeepOpen(bool value) {
    const std::string old = readFile(settingsPath());
    std::string kept;
    std::size_t start = 0;
    while (start < old.size()) {
        std::size_t end = old.find('\n', start);
        if (end == std::string::npos) end = old.size();
        const std::string line = old.substr(start, end - start);
        if (line.compare(0, 9, "keepOpen=") != 0) kept += line + "\n";
        start = end + 1;
    }
    kept += value ? "keepOpen=1\n" : "keepOpen=0\n";
    replaceFile(settingsPath(), kept);
}

}  // namespace launcher
