/*
 * Keeps the reporting state for the whole process and turns it into sentences on stderr and, once
 * JSON is on, a result object on stdout. Warnings gather in a shared list and come out in the
 * object printed by fail or finishJson, so a command has to end through just one of them for
 * stdout to hold a single object.
 */
#include "tools/publish/report.h"

#include <iostream>

namespace publish {

namespace {

bool json = false;
std::string commandName;
// Filled with or without JSON, and not cleared, so a failed result still carries the warnings that
// came before the failure.
std::vector<std::string> warnings;

}  // namespace

void setJsonOutput(const std::string& command) {
    json = true;
    commandName = command;
}

bool jsonOutput() { return json; }

int fail(const std::string& sentence) { return fail(std::vector<std::string>{sentence}); }

int fail(const std::vector<std::string>& sentences) {
    for (const std::string& s : sentences) std::cerr << "sylvaran-publish : " << s << "\n";
    std::cerr.flush();
    if (json) {
        const std::string body = JsonObject()
                                     .add("command", commandName)
                                     .add("ok", false)
                                     .add("warnings", JsonArray(warnings))
                                     .add("errors", JsonArray(sentences))
                                     .text();
        std::cout << body << std::endl;
    }
    return 1;
}

void warn(const std::string& sentence) {
    std::cerr << "sylvaran-publish : attention : " << sentence << std::endl;
    warnings.push_back(sentence);
}

int finishJson(bool ok, const JsonObject& fields) {
    if (json)
        std::cout << JsonObject()
                         .add("command", commandName)
                         .add("ok", ok)
                         .addAll(fields)
                         .add("warnings", JsonArray(warnings))
                         .add("errors", JsonArray())
                         .text()
                  << std::endl;
    return ok ? 0 : 1;
}

}  // namespace publish
