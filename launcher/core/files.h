// Whole-file reading and crash-safe whole-file writing. Any thread.
#pragma once

#include <string>

namespace launcher {

// The whole content of the file in binary mode; empty when it cannot be
// opened or a read fails (exactly as for an empty file), never a part of it.
// Never reports an error.
std::string readFile(const std::wstring& path);

// The temporary file beside `path` that replaceFile writes first. Its name ends
// with '~', which no manifest path may hold, so it never meets a game file.
std::wstring temporaryFor(const std::wstring& path);

// Writes `content` to a temporary file beside `path`, then moves it over
// `path` in one replacing move, so that an interrupted write never leaves a torn
// file. On failure the old file is left whole, the temporary file is removed,
// and false is returned.
// `error`, when given, receives the failing call's error code.
bool replaceFile(const std::wstring& path, const std::string& content, unsigned long* error = nullptr);

// True for the error codes of a disk (or a quota) that is full.
bool diskFull(unsigned long error);

// Clears the read-only attribute of `path` when it has it, keeping the others:
// a download marked read-only keeps the mark through a copy, and then cannot
// be deleted or replaced. Silent when the file is missing or stays marked.
void clearReadOnly(const std::wstring& path);

// Deletes the file or folder at `path` (no trailing backslash) with all it
// holds, permanently and without any dialog; read-only files too. A link
// inside it (or `path` itself, when it is one) is removed as a link and never
// followed: what it points at is kept. Success is not reported.
void deleteTree(const std::wstring& path);

}  // namespace launcher
