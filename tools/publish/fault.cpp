#include "tools/publish/fault.h"

namespace publish {

void addFault(Faults& faults, const std::string& kind, const std::string& path,
              const std::string& detail) {
    faults.push_back(Fault{kind, path, path + " : " + detail});
}

JsonArray faultsJson(const Faults& faults) {
    JsonArray array;
    for (const Fault& f : faults)
        array.add(JsonObject().add("kind", f.kind).add("path", f.path).add("message", f.sentence));
    return array;
}

}  // namespace publish
