/*
 * Tests release notes line by line for Markdown and builds one French warning for each line that
 * has some. markdownIn runs six independent checks on a line, three of them through the helpers in
 * the unnamed namespace, then joins the marks that matched into one sentence. Only the line number
 * carries over from one line to the next.
 */
#include "tools/publish/notes.h"

#include "update/lines.h"

namespace publish {

namespace {

bool isWordByte(char c) {
    // Letters, digits and every byte of a UTF-8 sequence (accented letters).
    const unsigned char u = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || u >= 0x80;
}

// "_text_": an underscore that opens a word and another that closes one, as
// Markdown reads emphasis; the underscores inside names (file_name) are not.
bool hasEmphasis(const std::string& line) {
    for (std::size_t open = line.find('_'); open != std::string::npos;
         open = line.find('_', open + 1)) {
        if (open > 0 && isWordByte(line[open - 1])) continue;
        // An opening mark needs text right after it. This check also keeps open + 2 within the
        // line, and starting the next search there leaves at least one byte between the two marks:
        // "_a_" matches with open 0 and close 2, "__" does not.
        if (open + 1 >= line.size() || line[open + 1] == ' ' || line[open + 1] == '_') continue;
        for (std::size_t close = line.find('_', open + 2); close != std::string::npos;
             close = line.find('_', close + 1))
            if (line[close - 1] != ' ' && (close + 1 == line.size() || !isWordByte(line[close + 1])))
                return true;
    }
    return false;
}

bool hasLink(const std::string& line) {
    for (std::size_t open = line.find('['); open != std::string::npos;
         open = line.find('[', open + 1)) {
        const std::size_t middle = line.find("](", open + 1);
        if (middle != std::string::npos && line.find(')', middle + 2) != std::string::npos)
            return true;
    }
    return false;
}

bool startsNumbered(const std::string& line) {
    std::size_t i = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
    // i never passes line.size(), so compare cannot throw. "12. x" stops at i = 2 and matches;
    // "1.5" and ". x" do not.
    return i > 0 && line.compare(i, 2, ". ") == 0;
}

}  // namespace

std::vector<std::string> markdownIn(const std::string& notes) {
    std::vector<std::string> found;
    update::LineReader lines(notes);
    std::string line;
    // The number advances on skipped lines too, so it stays the line's position in the notes, from
    // 1.
    for (std::size_t number = 1; lines.next(line); ++number) {
        std::vector<std::string> marks;
        if (!line.empty() && line[0] == '#') marks.push_back("#");
        if (line.find("**") != std::string::npos) marks.push_back("**");
        if (hasEmphasis(line)) marks.push_back("_");
        if (hasLink(line)) marks.push_back("[...](...)");
        if (line.compare(0, 2, "* ") == 0) marks.push_back("*");
        if (startsNumbered(line)) marks.push_back("1.");
        if (marks.empty()) continue;
        std::string list;
        // A line "# **A**" gives "« # », « ** »".
        for (const std::string& m : marks) list += (list.empty() ? "« " : ", « ") + m + " »";
        found.push_back("ligne " + std::to_string(number) + " des notes : " + list +
                        " sera affiché tel quel par le lanceur (« " + line + " »)");
    }
    return found;
}

}  // namespace publish
