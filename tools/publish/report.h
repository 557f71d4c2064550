// How the publisher reports a failure: one French sentence on stderr, headed
// by the program's name. Called from the main thread.
#pragma once

#include <string>

namespace publish {

// Prints `sentence` and returns 1, the exit status of a failed command.
int fail(const std::string& sentence);

}  // namespace publish
