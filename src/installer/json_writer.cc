// The JSON writer of the reports.
#include "installer/json_writer.h"

#include <cstdio>

#include "platform/console/code_page.h"

namespace installer {

namespace {

// The length of the well-formed UTF-8 sequence at the start of `bytes` (RFC 3629: no overlong
// form, no surrogate, nothing above U+10FFFF), or 0 when it starts with none.
std::size_t Utf8SequenceLength(std::string_view bytes) {
    // Plain char may be signed, so without the cast a byte such as 82h could compare as negative
    // and miss every range below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0h a second byte below A0h would be an overlong form; after EDh one above 9Fh
        // would encode a surrogate.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The size is tested first, so a sequence cut off by the end of the text gives 0 and no byte
    // past it is read.
    if (bytes.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return length;
}

// Three bytes are the longest form here, enough for code page 437, whose characters all lie below
// U+10000. U+00E9 takes the middle branch and becomes C3h A9h.
void AppendUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string JsonString(std::string_view bytes) {
    std::string out = "\"";
    while (!bytes.empty()) {
        const auto byte = static_cast<unsigned char>(bytes.front());
        std::size_t taken = 1;
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", byte);
            out += escape;
        } else if (byte < 0x80) {
            out += static_cast<char>(byte);
        } else if (const std::size_t length = Utf8SequenceLength(bytes); length != 0) {
            out.append(bytes.substr(0, length));
            taken = length;
        } else {
            // Only this one byte is consumed, so the bytes after a broken lead byte are examined
            // afresh and may still start a valid sequence.
            AppendUtf8(platform::Cp437ToUnicode(byte), out);
        }
        bytes.remove_prefix(taken);
    }
    return out + "\"";
}

// In {"a":1,"b":2} the first key finds its level's flag true and writes no comma, each value uses
// up after_key_, and the second key finds the flag false and writes the comma.
void JsonWriter::Separate() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (first_.empty()) return;
    if (!first_.back()) text_ += ',';
    first_.back() = false;
}

void JsonWriter::Open(char bracket) {
    Separate();
    text_ += bracket;
    // Pushed after Separate, which must work on the enclosing level's flag, not on the new one.
    first_.push_back(true);
}

void JsonWriter::Close(char bracket) {
    text_ += bracket;
    // Needs an open level, since pop_back on an empty vector is undefined. The enclosing flag is
    // already false, so a following sibling gets its comma.
    first_.pop_back();
}

JsonWriter& JsonWriter::BeginObject() {
    Open('{');
    return *this;
}

JsonWriter& JsonWriter::EndObject() {
    Close('}');
    return *this;
}

JsonWriter& JsonWriter::BeginArray() {
    Open('[');
    return *this;
}

JsonWriter& JsonWriter::EndArray() {
    Close(']');
    return *this;
}

JsonWriter& JsonWriter::Key(std::string_view key) {
    Separate();
    text_ += JsonString(key) + ":";
    // Set last, because Separate would clear it and the value would then get a comma after the
    // colon.
    after_key_ = true;
    return *this;
}

JsonWriter& JsonWriter::String(std::string_view bytes) {
    Separate();
    text_ += JsonString(bytes);
    return *this;
}

JsonWriter& JsonWriter::StringOrNull(std::string_view bytes) {
    // No Separate here: the method called does it, and a second call would add a stray comma.
    return bytes.empty() ? Null() : String(bytes);
}

JsonWriter& JsonWriter::NumberOrNull(std::int64_t number) {
    return number == 0 ? Null() : Number(number);
}

JsonWriter& JsonWriter::Number(std::int64_t number) {
    Separate();
    text_ += std::to_string(number);
    return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
    Separate();
    text_ += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::Null() {
    Separate();
    text_ += "null";
    return *this;
}

}  // namespace installer
