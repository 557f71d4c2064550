// How the commands report. For people: a summary on stdout, failures and
// warnings as French sentences on stderr, each line starting with
// "sylvaran-publish : ". With --json, stdout carries one JSON object instead,
// {"command": ..., "ok": ..., then the command's fields, "warnings": [...],
// "errors": [...]}, and the sentences still go to stderr. Called from the main
// thread only.
#pragma once

#include <string>
#include <vector>

#include "tools/publish/json.h"

namespace publish {

// Turns the JSON output on for `command` (called once, before the command).
void setJsonOutput(const std::string& command);
bool jsonOutput();

// Prints each sentence on stderr (and, with --json, the failed result
// object on stdout); returns 1, the exit code of a failed command.
int fail(const std::string& sentence);
int fail(const std::vector<std::string>& sentences);

// Prints "attention : " + sentence on stderr; kept for the JSON object.
void warn(const std::string& sentence);

// With --json, prints the result object with these fields; returns the exit
// code (0 when ok, 1 otherwise). Without --json it prints nothing.
int finishJson(bool ok, const JsonObject& fields);

}  // namespace publish
