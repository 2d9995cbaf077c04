// The keyboard decoding of the terminal backend, free of curses so that it can be tested from
// byte strings: the bytes that a terminal sends for a key press become PC keys (a character, or
// a zero and a scan code). Escape sequences are looked up in a table made of the terminal's
// own key strings (its terminfo entry) and the usual sequences of xterm, tmux, screen, rxvt and
// the Linux console; keys with Shift, Ctrl or Alt in xterm's and rxvt's forms get the PC's
// codes for them, and so does Esc before a printable key in one burst (Alt+key as tmux, screen,
// rxvt and the Linux console send it); any other control sequence, an operating system command
// and a control sequence begun by the one-byte introducer 9Bh (in UTF-8) are one key without a
// code of its own where they have none. Backspace
// is 8 whether the terminal sends 8 or 127; typed characters are decoded from the locale's
// character set into their code page 437 byte.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/console.h"

namespace platform {

struct KeySequence {
    std::string bytes;
    Key key;
};

// A key as a terminfo capability names it ("khome", "kLFT5", "kf1", ...).
struct KeyCapability {
    const char* name;
    Key key;
};
std::span<const KeyCapability> KeyCapabilities();

// The usual sequences of the common terminals, added after the terminal's own.
std::vector<KeySequence> StandardKeySequences();

// A key that the PC has no code for (a control sequence that no table knows): code 0, as the
// BIOS gives for Ctrl+Break. It ends a wait for any key and every edit.
inline constexpr Key UnknownKey{0, 0};

class KeyDecoder {
  public:
    // `sequences`: where two have the same bytes the earlier one counts. `charset`: the
    // locale's character set as nl_langinfo(CODESET) names it. In "UTF-8" typed characters are
    // read as UTF-8; in plain ASCII ("ANSI_X3.4-1968", the C locale) as UTF-8 where the bytes
    // are UTF-8 and as Latin-1 where not, since a terminal in that locale sends either; in any
    // other set through iconv.
    KeyDecoder(std::vector<KeySequence> sequences, std::string_view charset);

    void Feed(std::string_view bytes);
    // Forgets every byte fed and not yet decoded.
    void Discard() { pending_.clear(); }

    // The next key of the bytes fed so far, or nothing. While `input_idle` is false, bytes that
    // may still grow into a longer sequence (a lone Esc, the start of an escape sequence, part
    // of a character) are held back; once the input has been quiet for a moment the caller
    // passes true and they are decoded as they stand: a lone Esc is key 27, the start of a
    // control sequence is UnknownKey, never Esc and text. Characters without a code page 437
    // byte are dropped.
    std::optional<Key> Next(bool input_idle);

    // True while bytes are held back.
    bool Holding() const { return !pending_.empty(); }

  private:
    enum class Charset { Utf8, Ascii, Other };
    struct IconvCloser {
        void operator()(void* descriptor) const;
    };

    std::optional<Key> NextEscape(bool input_idle, bool& consumed);
    std::optional<Key> NextStringSequence(bool input_idle, bool& consumed);
    std::optional<Key> NextUtf8(bool input_idle, bool& consumed);
    std::optional<Key> NextConverted(bool input_idle, bool& consumed);

    std::vector<KeySequence> sequences_;
    Charset charset_ = Charset::Utf8;
    std::unique_ptr<void, IconvCloser> converter_;  // an iconv_t to UTF-32LE, for Other
    std::string pending_;
};

}  // namespace platform
