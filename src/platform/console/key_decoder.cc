// Terminal bytes to PC keys.
#include "platform/console/key_decoder.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <charconv>

#include "platform/base/little_endian.h"
#include "platform/console/code_page.h"

namespace platform {

namespace {

constexpr std::uint8_t Escape = 0x1B;
constexpr std::uint8_t C1ControlSequenceIntroducer = 0x9B;

constexpr Key Extended(int scan) { return Key{0, static_cast<std::uint8_t>(scan)}; }
constexpr Key Character(int character) { return Key{static_cast<std::uint8_t>(character), 0}; }

// The PC's scan codes of a key alone and with Shift, Ctrl or Alt.
struct PcKey {
    int plain, shift, ctrl, alt;
};
constexpr PcKey Home{71, 71, 119, 151}, Up{72, 72, 141, 152}, PageUp{73, 73, 132, 153};
constexpr PcKey Left{75, 75, 115, 155}, Right{77, 77, 116, 157}, End{79, 79, 117, 159};
constexpr PcKey Down{80, 80, 145, 160}, PageDown{81, 81, 118, 161};
constexpr PcKey Insert{82, 82, 146, 162}, Delete{83, 83, 147, 163};
constexpr std::array<PcKey, 12> FunctionKeys = {{{59, 84, 94, 104},
                                                 {60, 85, 95, 105},
                                                 {61, 86, 96, 106},
                                                 {62, 87, 97, 107},
                                                 {63, 88, 98, 108},
                                                 {64, 89, 99, 109},
                                                 {65, 90, 100, 110},
                                                 {66, 91, 101, 111},
                                                 {67, 92, 102, 112},
                                                 {68, 93, 103, 113},
                                                 {133, 135, 137, 139},
                                                 {134, 136, 138, 140}}};

constexpr Key Plain(const PcKey& key) { return Extended(key.plain); }
constexpr Key WithCtrl(const PcKey& key) { return Extended(key.ctrl); }
constexpr Key FunctionKey(int n) { return Plain(FunctionKeys[n - 1]); }

constexpr Key ShiftTab = Extended(15);
constexpr Key Enter = Character(13);
constexpr Key CtrlTwo = Extended(3);  // NUL: the PC's Ctrl+2 (Ctrl+@)

constexpr std::array<KeyCapability, 30> Capabilities = {{
    {"khome", Plain(Home)},        {"kend", Plain(End)},      {"kcuu1", Plain(Up)},
    {"kcud1", Plain(Down)},        {"kcub1", Plain(Left)},    {"kcuf1", Plain(Right)},
    {"kpp", Plain(PageUp)},        {"knp", Plain(PageDown)},  {"kich1", Plain(Insert)},
    {"kdch1", Plain(Delete)},      {"kLFT5", WithCtrl(Left)}, {"kRIT5", WithCtrl(Right)},
    {"kHOM5", WithCtrl(Home)},     {"kEND5", WithCtrl(End)},  {"kPRV5", WithCtrl(PageUp)},
    {"kNXT5", WithCtrl(PageDown)}, {"kcbt", ShiftTab},        {"kent", Enter},
    {"kf1", FunctionKey(1)},       {"kf2", FunctionKey(2)},   {"kf3", FunctionKey(3)},
    {"kf4", FunctionKey(4)},       {"kf5", FunctionKey(5)},   {"kf6", FunctionKey(6)},
    {"kf7", FunctionKey(7)},       {"kf8", FunctionKey(8)},   {"kf9", FunctionKey(9)},
    {"kf10", FunctionKey(10)},     {"kf11", FunctionKey(11)}, {"kf12", FunctionKey(12)},
}};

// The PC's scan code of Alt with the printable key that types `character`, shifted or not
// (Alt+Shift+1 is Alt+1 on the PC); 0 for a key that has none (the space bar).
int AltScan(char character) {
    constexpr std::string_view Rows[] = {"qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
    constexpr int RowStarts[] = {16, 30, 43};
    constexpr std::string_view Unshifted = "1234567890-=[];'`\\,./";
    constexpr std::string_view Shifted = "!@#$%^&*()_+{}:\"~|<>?";
    char key =
        character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a') : character;
    if (std::size_t at = Shifted.find(key); at != std::string_view::npos) key = Unshifted[at];
    if (key >= '1' && key <= '9') return 120 + (key - '1');
    if (key == '0') return 129;
    if (key == '-') return 130;
    if (key == '=') return 131;
    for (std::size_t row = 0; row < std::size(Rows); ++row) {
        if (std::size_t at = Rows[row].find(key); at != std::string_view::npos) {
            return RowStarts[row] + static_cast<int>(at);
        }
    }
    return 0;
}

Key AltKey(char character) {
    const int scan = AltScan(character);
    return scan == 0 ? UnknownKey : Extended(scan);
}

constexpr bool IsPrintable(char byte) { return byte >= 0x20 && byte <= 0x7E; }

// The key of ESC [ X or ESC O X by its final letter X.
const PcKey* LetterKey(char final) {
    switch (final) {
        case 'A':
            return &Up;
        case 'B':
            return &Down;
        case 'C':
            return &Right;
        case 'D':
            return &Left;
        case 'H':
            return &Home;
        case 'F':
            return &End;
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            return &FunctionKeys[final - 'P'];
        default:
            return nullptr;
    }
}

// The key of ESC [ n ~ by its number n (VT220 and xterm numbering).
const PcKey* NumberedKey(int n) {
    switch (n) {
        case 1:
        case 7:
            return &Home;
        case 2:
            return &Insert;
        case 3:
            return &Delete;
        case 4:
        case 8:
            return &End;
        case 5:
            return &PageUp;
        case 6:
            return &PageDown;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return &FunctionKeys[n - 11];
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return &FunctionKeys[n - 12];
        case 23:
        case 24:
            return &FunctionKeys[n - 13];
        default:
            return nullptr;
    }
}

// xterm's modifier parameter m - 1: 1 Shift, 2 Alt, 4 Ctrl, 8 Meta (as Alt). The PC's code is
// that of the strongest one, Alt over Ctrl over Shift, as the BIOS reads them.
constexpr int ShiftBit = 1, AltBits = 2 | 8, CtrlBit = 4;

int ScanWith(const PcKey& key, int modifiers) {
    if ((modifiers & AltBits) != 0) return key.alt;
    if ((modifiers & CtrlBit) != 0) return key.ctrl;
    if ((modifiers & ShiftBit) != 0) return key.shift;
    return key.plain;
}

// A complete control sequence (ESC [ or ESC O, parameters, final byte) as a key: xterm's
// forms ESC [ 1 ; m X, ESC [ m X, ESC O m X and ESC [ n ; m ~, and rxvt's ESC [ n ^ (Ctrl) and
// ESC [ n @ (Ctrl and Shift); nothing for any other.
std::optional<Key> ControlSequenceKey(std::string_view sequence) {
    const bool csi = sequence[1] == '[';
    const char final = sequence.back();
    std::string_view parameters = sequence.substr(2, sequence.size() - 3);
    std::array<int, 2> numbers{};
    std::size_t count = 0;
    while (!parameters.empty()) {
        if (count == numbers.size()) return std::nullopt;
        std::size_t end = parameters.find(';');
        std::string_view field = parameters.substr(0, end);
        auto [last, error] =
            std::from_chars(field.data(), field.data() + field.size(), numbers[count]);
        if (error != std::errc() || last != field.data() + field.size()) return std::nullopt;
        ++count;
        parameters = end == std::string_view::npos ? "" : parameters.substr(end + 1);
    }
    const PcKey* key = nullptr;
    int modifiers = 0;
    if (final == '~' || final == '^' || final == '@') {
        if (!csi || count == 0) return std::nullopt;
        key = NumberedKey(numbers[0]);
        if (final == '~') {
            modifiers = count == 2 ? numbers[1] - 1 : 0;
        } else {
            if (count != 1) return std::nullopt;
            modifiers = final == '^' ? CtrlBit : CtrlBit | ShiftBit;
        }
    } else {
        key = LetterKey(final);
        modifiers = (count == 0 ? 1 : numbers[count - 1]) - 1;
    }
    if (key == nullptr || modifiers < 0) return std::nullopt;
    return Extended(ScanWith(*key, modifiers));
}

// Where the control sequence at the start of `bytes` (ESC [ or ESC O) ends. Parameter and
// intermediate bytes run up to a final byte; a byte that can stand nowhere in a sequence (a
// control character, a byte of 80h or more) ends it before that byte, without a final one.
struct SequenceEnd {
    std::size_t length;  // up to and with the final byte
    bool complete;       // false: the bytes end before the sequence does
    bool has_final;
};
SequenceEnd ControlSequenceEnd(std::string_view bytes) {
    std::size_t end = 2;
    while (end < bytes.size() && bytes[end] >= 0x20 && bytes[end] <= 0x3F) ++end;
    if (end == bytes.size()) return {end, false, false};
    if (bytes[end] >= 0x40 && bytes[end] <= 0x7E) return {end + 1, true, true};
    return {end, true, false};
}

}  // namespace

std::span<const KeyCapability> KeyCapabilities() { return Capabilities; }

std::vector<KeySequence> StandardKeySequences() {
    // Cursor, editing and function keys in xterm's forms (with or without modifiers) are
    // decoded from their parameters; these are the ones that are not.
    std::vector<KeySequence> table = {
        // rxvt: Shift with the arrows (as the arrows alone on the PC), Ctrl with the arrows,
        // Shift with the editing keys.
        {"\x1b[a", Plain(Up)},
        {"\x1b[b", Plain(Down)},
        {"\x1b[c", Plain(Right)},
        {"\x1b[d", Plain(Left)},
        {"\x1bOa", WithCtrl(Up)},
        {"\x1bOb", WithCtrl(Down)},
        {"\x1bOc", WithCtrl(Right)},
        {"\x1bOd", WithCtrl(Left)},
        {"\x1b[2$", Plain(Insert)},
        {"\x1b[3$", Plain(Delete)},
        {"\x1b[5$", Plain(PageUp)},
        {"\x1b[6$", Plain(PageDown)},
        {"\x1b[7$", Plain(Home)},
        {"\x1b[8$", Plain(End)},
        {"\x1b[Z", ShiftTab},
        // The Linux console's F1 to F5.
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
    for (int digit = 0; digit <= 9; ++digit) {
        table.push_back(
            {std::string("\x1bO") + static_cast<char>('p' + digit), Character('0' + digit)});
    }
    return table;
}

void KeyDecoder::IconvCloser::operator()(void* descriptor) const {
    iconv_close(static_cast<iconv_t>(descriptor));
}

KeyDecoder::KeyDecoder(std::vector<KeySequence> sequences, std::string_view charset) {
    for (auto& sequence : sequences) {
        if (sequence.bytes.empty()) continue;
        bool known = false;
        for (const auto& earlier : sequences_) known = known || earlier.bytes == sequence.bytes;
        if (!known) sequences_.push_back(std::move(sequence));
    }
    if (charset == "UTF-8") {
        charset_ = Charset::Utf8;
    } else if (charset == "ANSI_X3.4-1968") {
        charset_ = Charset::Ascii;
    } else {
        iconv_t descriptor = iconv_open("UTF-32LE", std::string(charset).c_str());
        if (descriptor == reinterpret_cast<iconv_t>(-1)) {
            charset_ = Charset::Ascii;  // a set the C library cannot convert: read as in C
        } else {
            charset_ = Charset::Other;
            converter_.reset(descriptor);
        }
    }
}

void KeyDecoder::Feed(std::string_view bytes) { pending_.append(bytes); }

std::optional<Key> KeyDecoder::Next(bool input_idle) {
    while (!pending_.empty()) {
        auto byte = static_cast<std::uint8_t>(pending_[0]);
        bool consumed = false;
        std::optional<Key> key;
        if (byte == C1ControlSequenceIntroducer && charset_ == Charset::Utf8) {
            // Not UTF-8, so the terminal's one-byte form of ESC [.
            if (pending_.size() == 1) {
                if (!input_idle) return std::nullopt;
                pending_.clear();
                return UnknownKey;
            }
            pending_.replace(0, 1, "\x1b[");
            key = NextEscape(input_idle, consumed);
        } else if (byte == Escape) {
            key = NextEscape(input_idle, consumed);
        } else if (byte >= 0x80) {
            key = charset_ == Charset::Other ? NextConverted(input_idle, consumed)
                                             : NextUtf8(input_idle, consumed);
        } else {
            pending_.erase(0, 1);
            consumed = true;
            if (byte == 0x7F || byte == 0x08) {
                key = Character(8);
            } else if (byte == 0) {
                key = CtrlTwo;
            } else {
                key = Character(byte);
            }
        }
        if (key) return key;
        if (!consumed) return std::nullopt;  // held back until more bytes come
    }
    return std::nullopt;
}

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
    if (may_grow && !input_idle) return std::nullopt;
    if (complete != nullptr) {
        consumed = true;
        pending_.erase(0, complete->bytes.size());
        return complete->key;
    }
    if (pending_.size() == 1) {  // Esc alone, or the first byte of a sequence
        if (!input_idle) return std::nullopt;
        consumed = true;
        pending_.clear();
        return Character(Escape);
    }
    if (pending_[1] == ']') return NextStringSequence(input_idle, consumed);
    if (pending_[1] != '[' && pending_[1] != 'O') {
        consumed = true;
        if (IsPrintable(pending_[1])) {
            // Esc and a printable key in one burst: Alt with that key, as the terminals that
            // have no sequence of their own for Alt send it.
            const Key key = AltKey(pending_[1]);
            pending_.erase(0, 2);
            return key;
        }
        // Esc before a control character: the Esc key, then that key.
        pending_.erase(0, 1);
        return Character(Escape);
    }
    if (pending_.size() == 2 && input_idle) {
        // Nothing followed: Alt+[ or Alt+O.
        consumed = true;
        const Key key = AltKey(pending_[1]);
        pending_.clear();
        return key;
    }
    // A control sequence is one key, whole, even one that no table knows or that was cut off
    // by a pause: never Esc and text.
    SequenceEnd end = ControlSequenceEnd(pending_);
    if (!end.complete && !input_idle) return std::nullopt;
    consumed = true;
    std::optional<Key> key;
    if (end.has_final) key = ControlSequenceKey(std::string_view(pending_).substr(0, end.length));
    pending_.erase(0, end.length);
    return key.value_or(UnknownKey);
}

std::optional<Key> KeyDecoder::NextStringSequence(bool input_idle, bool& consumed) {
    // An operating system command (ESC ] ... BEL or ESC \\, as a paste of terminal text holds
    // it) is one key, whole, and so is one that a pause cut off.
    std::size_t end = std::string::npos;
    for (std::size_t i = 2; i < pending_.size(); ++i) {
        if (pending_[i] == '\a') {
            end = i + 1;
            break;
        }
        if (pending_[i] == Escape && i + 1 < pending_.size() && pending_[i + 1] == '\\') {
            end = i + 2;
            break;
        }
    }
    if (end == std::string::npos) {
        if (!input_idle) return std::nullopt;
        end = pending_.size();
    }
    consumed = true;
    pending_.erase(0, end);
    return UnknownKey;
}

std::optional<Key> KeyDecoder::NextUtf8(bool input_idle, bool& consumed) {
    auto lead = static_cast<std::uint8_t>(pending_[0]);
    consumed = true;
    // In plain ASCII a byte that does not begin a whole UTF-8 character is read as Latin-1.
    auto not_utf8 = [&]() -> std::optional<Key> {
        pending_.erase(0, 1);
        if (charset_ == Charset::Ascii) {
            if (auto byte = UnicodeToCp437(lead)) return Character(*byte);
        }
        return std::nullopt;
    };
    std::size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xC2 && lead <= 0xDF ? 2
                                                        : 0;
    if (length == 0) return not_utf8();  // a stray continuation byte or an invalid lead byte
    char32_t character = lead & (0x7F >> length);
    std::size_t got = 1;
    while (got < length && got < pending_.size() &&
           (static_cast<std::uint8_t>(pending_[got]) & 0xC0) == 0x80) {
        character = (character << 6) | (static_cast<std::uint8_t>(pending_[got]) & 0x3F);
        ++got;
    }
    if (got < length) {
        if (got == pending_.size() && !input_idle) {
            consumed = false;
            return std::nullopt;
        }
        if (charset_ == Charset::Ascii) return not_utf8();
        pending_.erase(0, got);  // a broken character types nothing
        return std::nullopt;
    }
    pending_.erase(0, length);
    if (auto byte = UnicodeToCp437(character)) return Character(*byte);
    return std::nullopt;
}

std::optional<Key> KeyDecoder::NextConverted(bool input_idle, bool& consumed) {
    // One character at a time: the output has room for exactly one.
    auto descriptor = static_cast<iconv_t>(converter_.get());
    iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
    char* in = pending_.data();
    std::size_t in_left = pending_.size();
    std::array<unsigned char, 4> out{};
    char* out_next = reinterpret_cast<char*>(out.data());
    std::size_t out_left = out.size();
    errno = 0;
    iconv(descriptor, &in, &in_left, &out_next, &out_left);
    const int error = errno;
    const auto used = static_cast<std::size_t>(in - pending_.data());
    consumed = true;
    if (out_left == 0) {
        pending_.erase(0, used);
        const char32_t character = GetLe<4>(out, 0);
        if (auto byte = UnicodeToCp437(character)) return Character(*byte);
        return std::nullopt;
    }
    if (error == EINVAL && !input_idle) {  // the character is not complete yet
        consumed = false;
        return std::nullopt;
    }
    pending_.erase(0, used > 0 ? used : 1);  // a byte that is no character types nothing
    return std::nullopt;
}

}  // namespace platform
