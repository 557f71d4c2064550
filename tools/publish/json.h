// A small writer of JSON text for the --json output of the commands: objects
// and arrays are built field by field into a string. Keys and texts are UTF-8;
// a byte sequence that is not UTF-8 becomes U+FFFD, so the output always
// parses. Pure functions; none can fail.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace publish {

// `text` as a JSON string, quotes included.
std::string jsonString(const std::string& text);

class JsonArray;

class JsonObject {
public:
    JsonObject& add(const std::string& key, const std::string& text);
    JsonObject& add(const std::string& key, const char* text);
    JsonObject& add(const std::string& key, std::uint64_t number);
    JsonObject& add(const std::string& key, bool value);
    JsonObject& add(const std::string& key, const JsonObject& object);
    JsonObject& add(const std::string& key, const JsonArray& array);
    JsonObject& addNull(const std::string& key);
    JsonObject& addAll(const JsonObject& other);  // the other's fields, after these
    std::string text() const { return "{" + body_ + "}"; }

private:
    JsonObject& raw(const std::string& key, const std::string& json);
    std::string body_;
};

class JsonArray {
public:
    JsonArray() = default;
    explicit JsonArray(const std::vector<std::string>& texts);
    JsonArray& add(const std::string& text);
    JsonArray& add(const JsonObject& object);
    bool empty() const { return body_.empty(); }
    std::string text() const { return "[" + body_ + "]"; }

private:
    JsonArray& raw(const std::string& json);
    std::string body_;
};

}  // namespace publish
