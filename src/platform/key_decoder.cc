// Terminal bytes to PC keys.
#include "platform/key_decoder.h"

#include <array>

#include "platform/code_page.h"

namespace platform {

namespace {

// Turns the raw bytes of a terminal into PC keys. Feed appends to one pending buffer, and Next
// takes keys off its front: plain bytes directly, those from Esc on through the sequence table,
// those from 0x80 up through the code page. The two helpers tell Next through `consumed` whether
// they removed bytes, so that it knows whether to go on or to wait for more input. The tables
// supply sequences for the constructor, where order decides between duplicates.
constexpr std::uint8_t Escape = 0x1B;

constexpr Key Extended(int scan) { return Key{0, static_cast<std::uint8_t>(scan)}; }
constexpr Key Character(int character) { return Key{static_cast<std::uint8_t>(character), 0}; }

// PC scan codes of the extended keys.
constexpr Key F1 = Extended(59);
constexpr Key Home = Extended(71), Up = Extended(72), PageUp = Extended(73);
constexpr Key Left = Extended(75), Right = Extended(77);
constexpr Key End = Extended(79), Down = Extended(80), PageDown = Extended(81);
constexpr Key Insert = Extended(82), Delete = Extended(83);
constexpr Key CtrlLeft = Extended(115), CtrlRight = Extended(116);
constexpr Key CtrlEnd = Extended(117), CtrlPageDown = Extended(118), CtrlHome = Extended(119);
constexpr Key CtrlPageUp = Extended(132), F11 = Extended(133), F12 = Extended(134);
constexpr Key ShiftTab = Extended(15);
constexpr Key Enter = Character(13);

// F1 to F10 have consecutive scan codes, while F11 and F12 sit apart: FunctionKey(10) is 59 + 10 -
// 1 = 68, FunctionKey(12) is 133 + 12 - 11 = 134. `n` must be 1 to 12.
constexpr Key FunctionKey(int n) {
    return n <= 10 ? Extended(F1.scan + n - 1) : Extended(133 + n - 11);
}

// The size must match the number of rows: a larger one would compile and leave entries with a null
// name at the end.
constexpr std::array<KeyCapability, 30> Capabilities = {{
    {"khome", Home},           {"kend", End},           {"kcuu1", Up},
    {"kcud1", Down},           {"kcub1", Left},         {"kcuf1", Right},
    {"kpp", PageUp},           {"knp", PageDown},       {"kich1", Insert},
    {"kdch1", Delete},         {"kLFT5", CtrlLeft},     {"kRIT5", CtrlRight},
    {"kHOM5", CtrlHome},       {"kEND5", CtrlEnd},      {"kPRV5", CtrlPageUp},
    {"kNXT5", CtrlPageDown},   {"kcbt", ShiftTab},      {"kent", Enter},
    {"kf1", FunctionKey(1)},   {"kf2", FunctionKey(2)}, {"kf3", FunctionKey(3)},
    {"kf4", FunctionKey(4)},   {"kf5", FunctionKey(5)}, {"kf6", FunctionKey(6)},
    {"kf7", FunctionKey(7)},   {"kf8", FunctionKey(8)}, {"kf9", FunctionKey(9)},
    {"kf10", FunctionKey(10)}, {"kf11", F11},           {"kf12", F12},
}};

}  // namespace

std::span<const KeyCapability> KeyCapabilities() { return Capabilities; }

std::vector<KeySequence> StandardKeySequences() {
    std::vector<KeySequence> table = {
        // Cursor keys in normal and application mode; rxvt and the Linux console.
        {"\x1b[A", Up},
        {"\x1bOA", Up},
        {"\x1b[B", Down},
        {"\x1bOB", Down},
        {"\x1b[C", Right},
        {"\x1bOC", Right},
        {"\x1b[D", Left},
        {"\x1bOD", Left},
        {"\x1b[H", Home},
        {"\x1bOH", Home},
        {"\x1b[1~", Home},
        {"\x1b[7~", Home},
        {"\x1b[F", End},
        {"\x1bOF", End},
        {"\x1b[4~", End},
        {"\x1b[8~", End},
        {"\x1b[2~", Insert},
        {"\x1b[3~", Delete},
        {"\x1b[5~", PageUp},
        {"\x1b[6~", PageDown},
        // Ctrl with the arrows: xterm and tmux, older xterm, rxvt, screen.
        {"\x1b[1;5D", CtrlLeft},
        {"\x1b[5D", CtrlLeft},
        {"\x1bOd", CtrlLeft},
        {"\x1bO5D", CtrlLeft},
        {"\x1b[1;5C", CtrlRight},
        {"\x1b[5C", CtrlRight},
        {"\x1bOc", CtrlRight},
        {"\x1bO5C", CtrlRight},
        {"\x1b[1;5H", CtrlHome},
        {"\x1b[7^", CtrlHome},
        {"\x1b[1;5F", CtrlEnd},
        {"\x1b[8^", CtrlEnd},
        {"\x1b[5;5~", CtrlPageUp},
        {"\x1b[5^", CtrlPageUp},
        {"\x1b[6;5~", CtrlPageDown},
        {"\x1b[6^", CtrlPageDown},
        {"\x1b[Z", ShiftTab},
        // Function keys: VT100 style, VT220 style, the Linux console.
        {"\x1bOP", FunctionKey(1)},
        {"\x1bOQ", FunctionKey(2)},
        {"\x1bOR", FunctionKey(3)},
        {"\x1bOS", FunctionKey(4)},
        {"\x1b[11~", FunctionKey(1)},
        {"\x1b[12~", FunctionKey(2)},
        {"\x1b[13~", FunctionKey(3)},
        {"\x1b[14~", FunctionKey(4)},
        {"\x1b[15~", FunctionKey(5)},
        {"\x1b[17~", FunctionKey(6)},
        {"\x1b[18~", FunctionKey(7)},
        {"\x1b[19~", FunctionKey(8)},
        {"\x1b[20~", FunctionKey(9)},
        {"\x1b[21~", FunctionKey(10)},
        {"\x1b[23~", F11},
        {"\x1b[24~", F12},
        {"\x1b[[A", FunctionKey(1)},
        {"\x1b[[B", FunctionKey(2)},
        {"\x1b[[C", FunctionKey(3)},
        {"\x1b[[D", FunctionKey(4)},
        {"\x1b[[E", FunctionKey(5)},
        // The numeric keypad in application mode.
        {"\x1bOM", Enter},
        {"\x1bOj", Character('*')},
        {"\x1bOk", Character('+')},
        {"\x1bOl", Character(',')},
        {"\x1bOm", Character('-')},
        {"\x1bOn", Character('.')},
        {"\x1bOo", Character('/')},
        {"\x1bOX", Character('=')},
    };
    // The keypad digits end in consecutive letters, so Esc O p is 0 and Esc O y is 9.
    for (int digit = 0; digit <= 9; ++digit) {
        table.push_back(
            {std::string("\x1bO") + static_cast<char>('p' + digit), Character('0' + digit)});
    }
    return table;
}

KeyDecoder::KeyDecoder(std::vector<KeySequence> sequences, bool utf8) : utf8_(utf8) {
    for (auto& sequence : sequences) {
        // An empty sequence would match whatever is pending and remove nothing, so Next could
        // return its key forever.
        if (sequence.bytes.empty()) continue;
        bool known = false;
        for (const auto& earlier : sequences_) known = known || earlier.bytes == sequence.bytes;
        if (!known) sequences_.push_back(std::move(sequence));
    }
}

void KeyDecoder::Feed(std::string_view bytes) { pending_.append(bytes); }

// Goes on past input that yields no key, so NUL followed by 'a' returns 'a' from one call. An
// empty result means that the buffer is empty or that its bytes are held back.
std::optional<Key> KeyDecoder::Next(bool input_idle) {
    while (!pending_.empty()) {
        auto byte = static_cast<std::uint8_t>(pending_[0]);
        bool consumed = false;
        std::optional<Key> key;
        if (byte == Escape) {
            key = NextEscape(input_idle, consumed);
        } else if (byte >= 0x80) {
            key = NextMultiByte(input_idle, consumed);
        } else {
            pending_.erase(0, 1);
            consumed = true;
            if (byte == 0x7F || byte == 0x08) {
                key = Character(8);
            } else if (byte != 0) {  // NUL (Ctrl+Space) has no key of its own
                key = Character(byte);
            }
        }
        if (key) return key;
        // Without this return the loop would look at the same unchanged bytes forever.
        if (!consumed) return std::nullopt;  // held back until more bytes come
    }
    return std::nullopt;
}

// Finds the longest known sequence at the front of the buffer and notes whether the whole buffer
// is the start of a longer one. `consumed` must arrive false, since the first wait returns without
// setting it.
std::optional<Key> KeyDecoder::NextEscape(bool input_idle, bool& consumed) {
    const KeySequence* complete = nullptr;
    bool may_grow = false;
    for (const auto& sequence : sequences_) {
        std::string_view bytes = sequence.bytes;
        if (std::string_view(pending_).starts_with(bytes)) {
            if (complete == nullptr || bytes.size() > complete->bytes.size()) complete = &sequence;
        } else if (bytes.size() > pending_.size() && bytes.starts_with(pending_)) {
            may_grow = true;
        }
    }
    // Even a complete match waits here while a longer sequence is possible; once the input is
    // idle, the match found so far is taken.
    if (may_grow && !input_idle) return std::nullopt;
    consumed = true;
    if (complete != nullptr) {
        pending_.erase(0, complete->bytes.size());
        return complete->key;
    }
    // Not a known key. A control sequence (CSI or SS3) is dropped whole, so that an unknown key
    // types nothing; any other Esc is the Esc key, and what follows it goes on as typed.
    if (pending_.size() >= 2 && pending_[1] == '[') {
        // Parameter and intermediate bytes are 0x20 to 0x3F, the final byte 0x40 to 0x7E. For Esc
        // [ 1 ; 2 A the scan stops at index 5, and all six bytes go; text after the A stays.
        std::size_t end = 2;
        while (end < pending_.size() && pending_[end] >= 0x20 && pending_[end] <= 0x3F) ++end;
        if (end < pending_.size() && pending_[end] >= 0x40 && pending_[end] <= 0x7E) {
            pending_.erase(0, end + 1);
            return std::nullopt;
        }
        // The final byte has yet to come. If the input is idle instead, the Esc alone is taken
        // below and the rest is decoded as typed characters.
        if (end == pending_.size() && !input_idle) {
            consumed = false;
            return std::nullopt;
        }
    } else if (pending_.size() >= 3 && pending_[1] == 'O') {
        // An SS3 sequence counts as three bytes, whatever the third one is.
        pending_.erase(0, 3);
        return std::nullopt;
    } else if (pending_.size() == 2 && pending_[1] == 'O' && !input_idle) {
        // Reached when no sequence in the table starts with Esc O; otherwise the check for a
        // longer sequence has already waited.
        consumed = false;
        return std::nullopt;
    }
    pending_.erase(0, 1);
    return Character(Escape);
}

std::optional<Key> KeyDecoder::NextMultiByte(bool input_idle, bool& consumed) {
    auto lead = static_cast<std::uint8_t>(pending_[0]);
    consumed = true;
    if (!utf8_) {
        // A Latin-1 byte has the same number as its Unicode character, so it is looked up without
        // decoding.
        pending_.erase(0, 1);
        if (auto byte = UnicodeToCp437(lead)) return Character(*byte);
        return std::nullopt;
    }
    // C0 and C1 could start nothing but overlong forms, and F5 and up would lie beyond Unicode, so
    // they get length 0.
    std::size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xC2 && lead <= 0xDF ? 2
                                                        : 0;
    if (length == 0) {  // a stray continuation byte or an invalid lead byte
        pending_.erase(0, 1);
        return std::nullopt;
    }
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. C3 A9
    // gives 3, then 3 << 6 | 0x29 = 0xE9.
    char32_t character = lead & (0x7F >> length);
    std::size_t got = 1;
    while (got < length && got < pending_.size() &&
           (static_cast<std::uint8_t>(pending_[got]) & 0xC0) == 0x80) {
        character = (character << 6) | (static_cast<std::uint8_t>(pending_[got]) & 0x3F);
        ++got;
    }
    if (got < length) {
        // Waits if the bytes merely ran out; a byte that cannot continue the character ends it at
        // once.
        if (got == pending_.size() && !input_idle) {
            consumed = false;
            return std::nullopt;
        }
        // The byte that broke the character stays in the buffer: C3 41 loses C3, and 'A' is
        // decoded next.
        pending_.erase(0, got);  // a broken character types nothing
        return std::nullopt;
    }
    pending_.erase(0, length);
    if (auto byte = UnicodeToCp437(character)) return Character(*byte);
    return std::nullopt;
}

}  // namespace platform
