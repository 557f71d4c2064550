// The steps that the writing commands share, in the order each takes them:
// check the input (checkVersionText), take the folder (makeServerFolder,
// lockServer), work out a Plan (addRecord), sign it (signPlan), carry it out
// (carryOut), check what it wrote and kept (checkWritten) and summarise
// (finish). Called from the main thread only; a step
// that fails leaves one French sentence in `error`.
#pragma once

#include <set>
#include <string>

#include "tools/publish/commands.h"
#include "tools/publish/json.h"
#include "tools/publish/lock.h"
#include "tools/publish/plan.h"
#include "tools/publish/state.h"
#include "update/version.h"

namespace publish {

// The version text of a writing command: valid and, since the launcher tells
// versions apart by their text, in its one plain form.
bool checkVersionText(const std::string& text, update::Version& version, std::string& error);

// Creates the server folder when it is missing (never in a dry run); it stays,
// since it holds the lock from then on.
bool makeServerFolder(const WriteOptions& o, std::string& error);

// Takes the lock of a server folder that exists (a dry run takes none: it
// writes nothing, not even the lock file).
bool lockServer(const WriteOptions& o, ServerLock& lock, std::string& error);

// Adds the record to the plan's writes when the change of the listed
// manifests from `before` to `after` changes it.
void addRecord(const ServerState& state, UsageRecord record, const std::set<std::string>& before,
               const std::set<std::string>& after, Plan& plan);

// In a signed folder, or with a key, every file the plan writes but the
// publisher's own record gets its signature file right after it, all with one
// new sequence. Called under the lock, so that no other run takes the same
// sequence. `launcher` is the launcher version that "launcher.txt" carries.
bool signPlan(const WriteOptions& o, const std::string& launcher, Plan& plan, std::string& error);

// Carries out the plan, or with --dry-run prints it.
bool carryOut(const WriteOptions& o, const Plan& plan, std::string& error);

// After a real run, the end of every writing command: reads back each file
// the plan wrote (the same bytes), each content it stored (its size: its
// digest was checked on the way) and each removal (gone), and `kept`, the
// contents it left in place for the folder to use (each present). False with
// a French sentence naming the first that differs.
bool checkWritten(const WriteOptions& o, const Plan& plan, std::string& error,
                  const std::set<std::string>& kept = {});

// Prints the summary (or, with --json, the result object with `fields` and
// the changes) and returns 0.
int finish(const WriteOptions& o, const Plan& plan, const std::string& summary, JsonObject fields);

}  // namespace publish
