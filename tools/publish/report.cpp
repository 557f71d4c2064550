#include "tools/publish/report.h"

#include <iostream>

namespace publish {

int fail(const std::string& sentence) {
    std::cerr << "sylvaran-publish : " << sentence << std::endl;
    return 1;
}

}  // namespace publish
