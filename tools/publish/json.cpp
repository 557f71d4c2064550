#include "tools/publish/json.h"

#include "tools/publish/texts.h"
#include "update/numbers.h"

namespace publish {

namespace {

// The length of the UTF-8 sequence at `i`, or 0 when there is none.
std::size_t utf8Length(const std::string& text, std::size_t i) {
    for (std::size_t n = 2; n <= 4 && i + n <= text.size(); ++n)
        if (isUtf8(text.substr(i, n))) return n;
    return 0;
}

}  // namespace

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7f) {
            out += "\\u00" + update::toHex(std::string(1, static_cast<char>(c)));
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (const std::size_t n = utf8Length(text, i)) {
            out.append(text, i, n);
            i += n - 1;
        } else {
            out += "\\ufffd";
        }
    }
    return out + "\"";
}

JsonObject& JsonObject::raw(const std::string& key, const std::string& json) {
    if (!body_.empty()) body_ += ",";
    body_ += jsonString(key) + ":" + json;
    return *this;
}

JsonObject& JsonObject::add(const std::string& key, const std::string& text) {
    return raw(key, jsonString(text));
}
JsonObject& JsonObject::add(const std::string& key, const char* text) {
    return raw(key, jsonString(text));
}
JsonObject& JsonObject::add(const std::string& key, std::uint64_t number) {
    return raw(key, std::to_string(number));
}
JsonObject& JsonObject::add(const std::string& key, bool value) {
    return raw(key, value ? "true" : "false");
}
JsonObject& JsonObject::add(const std::string& key, const JsonObject& object) {
    return raw(key, object.text());
}
JsonObject& JsonObject::add(const std::string& key, const JsonArray& array) {
    return raw(key, array.text());
}
JsonObject& JsonObject::addNull(const std::string& key) { return raw(key, "null"); }
JsonObject& JsonObject::addAll(const JsonObject& other) {
    if (!body_.empty() && !other.body_.empty()) body_ += ",";
    body_ += other.body_;
    return *this;
}

JsonArray::JsonArray(const std::vector<std::string>& texts) {
    for (const std::string& t : texts) add(t);
}
JsonArray& JsonArray::raw(const std::string& json) {
    if (!body_.empty()) body_ += ",";
    body_ += json;
    return *this;
}
JsonArray& JsonArray::add(const std::string& text) { return raw(jsonString(text)); }
JsonArray& JsonArray::add(const JsonObject& object) { return raw(object.text()); }

}  // namespace publish
