// Reads and writes of the server folder. Every write goes to a temporary file
// beside its target, is flushed to the disk and is then moved over it in one
// step, so that a launcher reading the folder meanwhile sees the old file or
// the new one, never a part, and a power cut never leaves a named file unwritten.
// Each write is remembered in a Changes journal that can put the folder back
// as it was. Called from the main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace publish {

// What one command changed, in order, so that undo can take it back.
struct Changes {
    struct Saved {
        std::filesystem::path file;
        bool existed = false;  // false: the file was created, undo removes it
        bool kept = false;     // undo leaves the new file (it replaced a damaged one)
        std::string bytes;     // its former content when it existed and is not kept
    };
    std::vector<std::filesystem::path> folders;  // created by the command
    std::vector<Saved> files;                    // created or replaced
};

// Puts every file and folder of the journal back as it was, the last change
// first. Best effort: a step that fails does not stop the others.
void undo(const Changes& changes);

// Reads a whole text file of at most `limit` bytes. `exists` tells whether
// there was a file; a missing file is a success with an empty text. On failure
// (not a regular file, unreadable, too long) `error` holds a French sentence.
bool readText(const std::filesystem::path& file, std::uint64_t limit, std::string& text,
              bool& exists, std::string& error);

// Creates `folder` and its missing parents, journalling those it made.
bool makeFolder(const std::filesystem::path& folder, Changes& changes, std::string& error);

// Replaces `target` with `bytes` (temporary file flushed, then one move). The
// move itself is durable once flushFolder of its folder returned.
bool writeFile(const std::filesystem::path& target, const std::string& bytes, Changes& changes,
               std::string& error);

// A copy in three steps, so that many copies can share one flush of the
// disk: copyToTemporary writes the temporary file of `target` from `source`,
// hashing the bytes on the way, and removes it again when they are not `size`
// bytes of digest `digest` (the file changed since it was hashed);
// flushTemporary puts that file on the disk; moveInPlace moves it over
// `target`, journalled. With `forGood`, an undo leaves the new file in place
// rather than put back the old one (a content named by its digest whose old
// bytes were damaged). removeTemporaryOf drops a temporary file not moved.
bool copyToTemporary(const std::filesystem::path& source, const std::filesystem::path& target,
                     const std::string& digest, std::uint64_t size,
                     const std::function<void(std::uint64_t)>& progress, std::string& error);
bool flushTemporary(const std::filesystem::path& target, std::string& error);
bool moveInPlace(const std::filesystem::path& target, Changes& changes, std::string& error,
                 bool forGood = false);
void removeTemporaryOf(const std::filesystem::path& target);

// Makes the moves into `folder` durable (Linux: fsync of the folder; on
// Windows every move is written through already). Best effort.
void flushFolder(const std::filesystem::path& folder);

// The temporary file a write of `target` goes through.
std::filesystem::path temporaryFor(const std::filesystem::path& target);

// The temporary files that a run killed while writing may have left in
// `server` (names a write of this program goes through, regular files only),
// as paths relative to the server folder with '/'.
std::vector<std::string> leftoversIn(const std::filesystem::path& server);

}  // namespace publish
