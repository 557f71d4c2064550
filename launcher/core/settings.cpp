/*
 * Treats launcher.cfg as plain text and keeps no parsed copy between calls. The text functions
 * work on a string; the file functions feed them what readFile returns, and a save hands the
 * result to replaceFile. A save starts from the file's current text, so that other lines, such as
 * "url=", carry over.
 */
#include "launcher/core/settings.h"

#include <string_view>

#include "launcher/core/files.h"
#include "launcher/core/state.h"
#include "update/lines.h"

#ifndef SYLVARAN_DEFAULT_URL
#error "SYLVARAN_DEFAULT_URL must be set by the build"
#endif

namespace launcher {

namespace {

const char keepOpenKey[] = "keepOpen=";

std::wstring settingsPath() { return startup.home + L"launcher.cfg"; }

bool beginsWith(std::string_view line, std::string_view prefix) {
    return line.substr(0, prefix.size()) == prefix;
}

}  // namespace

bool findSetting(const std::string& text, const std::string& key, std::string& value) {
    update::LineReader lines(text);
    std::string_view line;
    while (lines.next(line))
        if (beginsWith(line, key)) {
            // `value` changes only on a match; a line that is just the key gives an empty value
            // and still returns true.
            value.assign(line.substr(key.size()));
            return true;
        }
    return false;
}

bool keepOpenIn(const std::string& text) {
    update::LineReader lines(text);
    std::string_view line;
    // One match anywhere is enough: a "keepOpen=0" line before or after it does not count.
    while (lines.next(line))
        if (beginsWith(line, "keepOpen=1")) return true;
    return false;
}

std::string withKeepOpen(const std::string& text, bool value) {
    std::string kept;
    update::LineReader lines(text);
    std::string_view line;
    while (lines.next(line)) {
        if (beginsWith(line, keepOpenKey)) continue;
        // The reader dropped the line's CR; a kept line keeps its bytes.
        const std::size_t end = static_cast<std::size_t>(line.data() - text.data()) + line.size();
        kept.append(line);
        if (end < text.size() && text[end] == '\r') kept += '\r';
        // A last line without an LF gains one here, so the key appended below starts its own line:
        // "a=1" becomes "a=1\nkeepOpen=1\n".
        kept += '\n';
    }
    kept += keepOpenKey;
    kept += value ? "1\n" : "0\n";
    return kept;
}

std::string baseUrl() {
    std::string result;
    if (!findSetting(readFile(startup.home + L"launcher.cfg"), "url=", result) &&
        !findSetting(readFile(startup.exeFolder + L"launcher.cfg"), "url=", result))
        result = SYLVARAN_DEFAULT_URL;
    // An empty "url=" line ends the search too, and back() must not be called on an empty string.
    if (result.empty())
        result = "/";
    else if (result.back() != '/')
        result += '/';
    return result;
}

bool readKeepOpen() { return keepOpenIn(readFile(settingsPath())); }

void saveKeepOpen(bool value) { replaceFile(settingsPath(), withKeepOpen(readFile(settingsPath()), value)); }

}  // namespace launcher
