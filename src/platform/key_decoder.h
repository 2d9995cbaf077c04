// The keyboard decoding of the terminal backend, free of curses so that it can be tested from
// byte strings: the bytes that a terminal sends for a key press become PC keys (a character, or
// a zero and a scan code). Escape sequences are looked up in a table made of the terminal's
// own key strings (its terminfo entry) and the usual sequences of xterm, tmux, screen, rxvt and
// the Linux console; Backspace is 8 whether the terminal sends 8 or 127; typed characters are
// decoded from UTF-8 (or Latin-1) into their code page 437 byte.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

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

class KeyDecoder {
  public:
    // `sequences`: where two have the same bytes the earlier one counts. `utf8`: typed
    // characters arrive in UTF-8, else one byte each in Latin-1.
    KeyDecoder(std::vector<KeySequence> sequences, bool utf8);

    void Feed(std::string_view bytes);

    // The next key of the bytes fed so far, or nothing. While `input_idle` is false, bytes that
    // may still grow into a longer sequence (a lone Esc, the start of an escape sequence, part
    // of a UTF-8 character) are held back; once the input has been quiet for a moment the
    // caller passes true and they are decoded as they stand (a lone Esc is key 27). Unknown
    // escape sequences and characters without a code page 437 byte are dropped.
    std::optional<Key> Next(bool input_idle);

    // True while bytes are held back.
    bool Holding() const { return !pending_.empty(); }

  private:
    std::optional<Key> NextEscape(bool input_idle, bool& consumed);
    std::optional<Key> NextMultiByte(bool input_idle, bool& consumed);

    std::vector<KeySequence> sequences_;
    bool utf8_;
    std::string pending_;
};

}  // namespace platform
