// The scripted keyboard of the headless console.
#include "platform/console/headless.h"

namespace platform {

// Both ends are included: columns 1 to 3 give three characters, and `last` below `first` gives an
// empty string.
std::string ScreenPicture::Text(int row, int first, int last) const {
    std::string text;
    for (int column = first; column <= last; ++column) {
        text.push_back(static_cast<char>(At(row, column).character));
    }
    return text;
}

void HeadlessBackend::Present(const Console& console) {
    for (int row = 1; row <= Console::Rows; ++row) {
        for (int column = 1; column <= Console::Columns; ++column) {
            presented_.cells[(row - 1) * Console::Columns + column - 1] = console.At(row, column);
        }
    }
}

std::optional<Key> HeadlessBackend::ReadKey(std::chrono::milliseconds timeout) {
    if (timeout.count() > 0) {
        // Saved before the callback runs, so the picture of this wait is already at the index the
        // callback gets; a poll with timeout 0 records nothing.
        waits_.push_back(presented_);
        if (on_wait_) on_wait_(waits_.size() - 1);
    }
    if (keys_.empty()) {
        // A non-blocking poll may find nothing; a wait for a key must not hang the test.
        if (timeout.count() == 0) return std::nullopt;
        throw OutOfKeys();
    }
    Key key = keys_.front();
    keys_.pop_front();
    return key;
}

void HeadlessBackend::Type(std::string_view characters) {
    // Going through an unsigned byte keeps characters from 80h up at 128 to 255 where char is
    // signed.
    for (char c : characters) keys_.push_back(Key{static_cast<std::uint8_t>(c), 0});
}

void HeadlessBackend::Press(Key key) { keys_.push_back(key); }

void HeadlessBackend::PressCode(int code) {
    if (code >= 0) {
        keys_.push_back(Key{static_cast<std::uint8_t>(code), 0});
    } else {
        // A code of -59 becomes character 0 with scan code 59, F1.
        keys_.push_back(Key{0, static_cast<std::uint8_t>(-code)});
    }
}

}  // namespace platform
