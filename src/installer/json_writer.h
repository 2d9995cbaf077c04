// A JSON text (RFC 8259) built value by value, for the reports of --json. Texts of the system
// are bytes: DOS names and list contents are code page 437, host paths may be any bytes. A
// string keeps every sequence of its bytes that is well-formed UTF-8; each other byte is
// written as the character that code page 437 shows for it (82h as "é"), so that every string
// written is valid UTF-8 and a DOS name reads as the PC shows it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace installer {

// `bytes` as a JSON string, quoted: '"', '\' and the control characters escaped, the other
// bytes as the header says.
std::string JsonString(std::string_view bytes);

// One JSON value, most often an object, written in one line without blanks. The caller opens
// and closes objects and arrays in pairs and gives a key before each value inside an object.
class JsonWriter {
  public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    // The key of the next value of the object being written.
    JsonWriter& Key(std::string_view key);
    JsonWriter& String(std::string_view bytes);
    // The string, or null when it is empty.
    JsonWriter& StringOrNull(std::string_view bytes);
    JsonWriter& Number(std::int64_t number);
    // The number, or null when it is 0 (a signal or an error number that there is none of).
    JsonWriter& NumberOrNull(std::int64_t number);
    JsonWriter& Bool(bool value);
    JsonWriter& Null();

    // The text written so far. REQUIRES: every object and array opened is closed, for a
    // whole value.
    const std::string& Text() const { return text_; }

  private:
    // The separator before a value or a key at this point.
    void Separate();
    void Open(char bracket);
    void Close(char bracket);

    std::string text_;
    std::vector<bool> first_;  // per open object or array: nothing written in it yet
    bool after_key_ = false;
};

}  // namespace installer
