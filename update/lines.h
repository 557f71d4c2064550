// Line reading shared by the text formats: lines end at each LF, one CR just
// before the LF (or at the very end of the text) is dropped, and the last line
// may lack its LF. A final LF does not make an empty line after it.
#pragma once

#include <string>

namespace update {

class LineReader {
public:
    explicit LineReader(const std::string& text) : text_(text) {}

    // Puts the next line, without its LF and final CR, into `line`; false when
    // no line is left.
    bool next(std::string& line) {
        if (pos_ >= text_.size()) return false;
        std::size_t end = text_.find('\n', pos_);
        if (end == std::string::npos) end = text_.size();
        line.assign(text_, pos_, end - pos_);
        pos_ = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }

private:
    const std::string& text_;
    std::size_t pos_ = 0;
};

}  // namespace update
