// The headless console backend of the tests: it shows nothing, and its keyboard plays a script
// of keys. A read after the script has run out throws OutOfKeys, so that a test whose program
// waits for more keys than the test gave fails at once instead of hanging.
#pragma once

#include <deque>
#include <initializer_list>
#include <stdexcept>
#include <string_view>

#include "platform/console.h"

namespace platform {

struct OutOfKeys : std::runtime_error {
    OutOfKeys() : std::runtime_error("the program waits for a key after the script ran out") {}
};

class HeadlessBackend : public ConsoleBackend {
public:
    void Present(const Console&) override { ++presents_; }
    std::optional<Key> ReadKey(std::chrono::milliseconds timeout) override;
    bool HasColour() const override { return colour_; }

    // Appends keys to the script.
    void Type(std::string_view characters);  // each byte an ordinary key
    void Press(Key key);
    void PressCode(int code);  // a key code: the character, or minus the scan code
    std::size_t KeysLeft() const { return keys_.size(); }
    int Presents() const { return presents_; }
    void SetColour(bool colour) { colour_ = colour; }

private:
    std::deque<Key> keys_;
    int presents_ = 0;
    bool colour_ = true;
};

}  // namespace platform
