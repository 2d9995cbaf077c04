// The scripted keyboard of the headless console.
#include "platform/headless.h"

namespace platform {

std::optional<Key> HeadlessBackend::ReadKey(std::chrono::milliseconds timeout) {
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
    for (char c : characters) keys_.push_back(Key{static_cast<std::uint8_t>(c), 0});
}

void HeadlessBackend::Press(Key key) { keys_.push_back(key); }

void HeadlessBackend::PressCode(int code) {
    if (code >= 0) {
        keys_.push_back(Key{static_cast<std::uint8_t>(code), 0});
    } else {
        keys_.push_back(Key{0, static_cast<std::uint8_t>(-code)});
    }
}

}  // namespace platform
