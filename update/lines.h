// Line reading shared by the text formats: lines end at each LF, one CR just
// before the LF (or at the very end of the text) is dropped, and the last line
// may lack its LF. A final LF does not make an empty line after it.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

namespace update {

class LineReader {
public:
    // The text must outlive the reader and every view it hands out.
    explicit LineReader(const std::string& text) : text_(text) {}

    // Points `line` at the next line inside the text, without its LF and final
    // CR; false when no line is left.
    bool next(std::string_view& line) {
        if (pos_ >= text_.size()) return false;
        const char* start = text_.data() + pos_;
        const std::size_t left = text_.size() - pos_;
        const void* lf = std::memchr(start, '\n', left);
        std::size_t length = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) : left;
        pos_ += length + 1;
        if (length > 0 && start[length - 1] == '\r') --length;
        line = std::string_view(start, length);
        return true;
    }

    // The same, copied into `line`.
    bool next(std::string& line) {
        std::string_view view;
        if (!next(view)) return false;
        line.assign(view.data(), view.size());
        return true;
    }

private:
    const std::string& text_;
    std::size_t pos_ = 0;
};

}  // namespace update
