#include "update/device_names.h"

#include "update/protocol.h"

namespace update {

namespace {

bool deviceName(const std::string& component) {
    std::string base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (char& c : base) c = lowerAscii(c);
    if (base == "con" || base == "prn" || base == "aux" || base == "nul") return true;
    return base.size() == 4 && (base.compare(0, 3, "com") == 0 || base.compare(0, 3, "lpt") == 0) &&
           base[3] >= '0' && base[3] <= '9';
}

}  // namespace

bool namesDevice(const std::string& path) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        if (deviceName(path.substr(start, slash == std::string::npos ? slash : slash - start)))
            return true;
        if (slash == std::string::npos) return false;
        start = slash + 1;
    }
}

}  // namespace update
