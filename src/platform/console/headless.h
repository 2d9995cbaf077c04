// The headless console backend of the tests: it shows nothing, and its keyboard plays a script
// of keys. A read after the script has run out throws OutOfKeys, so that a test whose program
// waits for more keys than the test gave fails at once instead of hanging.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/console.h"

namespace platform {

struct OutOfKeys : std::runtime_error {
    OutOfKeys() : std::runtime_error("the program waits for a key after the script ran out") {}
};

// The cells of the whole screen as they were presented.
struct ScreenPicture {
    std::array<Cell, Console::Rows * Console::Columns> cells;
    Cell At(int row, int column) const { return cells[(row - 1) * Console::Columns + column - 1]; }
    // The characters of `row` from column `first` to `last`.
    std::string Text(int row, int first = 1, int last = Console::Columns) const;
};

class HeadlessBackend : public ConsoleBackend {
  public:
    void Present(const Console& console) override;
    std::optional<Key> ReadKey(std::chrono::milliseconds timeout) override;
    bool HasColour() const override { return colour_; }
    // Lets no time pass: the tests do not wait for keys typed ahead. Counts the pauses.
    void Pause(std::chrono::milliseconds) override { ++pauses_; }
    std::size_t Pauses() const { return pauses_; }

    // Appends keys to the script.
    void Type(std::string_view characters);  // each byte an ordinary key
    void Press(Key key);
    void PressCode(int code);  // a key code: the character, or minus the scan code
    std::size_t KeysLeft() const { return keys_.size(); }
    // The screen as it was each time the program waited for a key, in order.
    const std::vector<ScreenPicture>& ScreensAtKeyWaits() const { return waits_; }
    void SetColour(bool colour) { colour_ = colour; }
    // Called each time the program waits for a key, before the key is read, with the number
    // of waits so far (0 for the first): lets a test change the machine while the program
    // waits, as an operator would.
    void OnKeyWait(std::function<void(std::size_t)> action) { on_wait_ = std::move(action); }

  private:
    std::deque<Key> keys_;
    ScreenPicture presented_{};
    std::vector<ScreenPicture> waits_;
    std::function<void(std::size_t)> on_wait_;
    bool colour_ = true;
    std::size_t pauses_ = 0;
};

}  // namespace platform
