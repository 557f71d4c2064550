// The manifest text format, shared by the server's manifest of a version and
// the local record "installed.txt". Pure functions over byte strings: no
// state, no platform calls, and no exception or out-of-range read for any input.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace update {

// One file of a manifest: its SHA-256 digest as 64 lowercase hexadecimal
// characters, and its length in bytes.
struct File {
    std::string sha256;
    std::uint64_t size = 0;
};

inline bool operator==(const File& a, const File& b) {
    return a.sha256 == b.sha256 && a.size == b.size;
}

// A manifest: its version number (never compared, only carried) and its files
// keyed by path ('/' separated), iterated in ascending byte order of the paths.
struct Manifest {
    std::int32_t version = 0;
    std::map<std::string, File> files;
};

inline bool operator==(const Manifest& a, const Manifest& b) {
    return a.version == b.version && a.files == b.files;
}

// True when `text` is a complete manifest: exactly one version line, file
// lines with a valid digest, size and safe path, and no two paths equal but
// for ASCII letter case. On false `out` holds what was read before the failing
// line and must be discarded.
bool parse(const std::string& text, Manifest& out);

// The canonical text: the version line, then one file line per entry in path
// order, each ended by a single LF. Whatever `parse` accepted and `write`
// produced parses again to an equal manifest.
std::string write(const Manifest& manifest);

// The same lines with the version line last, as the server's manifests are
// written: a text cut anywhere before its end then lacks its version line
// and does not parse, so it can never pass for a shorter manifest.
std::string writeVersionLast(const Manifest& manifest);

// True when the last line of `text` that is not empty starts as a version line
// does ("version "): a text of that form that parses holds every line it was
// written with, since a cut anywhere before its end loses that line. A text
// with its version line first shows no cut at a line end.
bool versionLast(const std::string& text);

// True when `path` may name a file inside a version folder: 1 to 200 bytes of
// ASCII letters, digits, space, '-', '.', '_' and '/', relative, with no empty,
// "." or ".." component and no component ending with '.' or a space.
bool safePath(const std::string& path);

}  // namespace update
