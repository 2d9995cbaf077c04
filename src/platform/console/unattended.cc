// The console without a terminal.
#include "platform/console/unattended.h"

namespace platform {

std::optional<Key> UnattendedBackend::ReadKey(std::chrono::milliseconds timeout) {
    if (timeout.count() == 0) return std::nullopt;
    return Key{27, 0};
}

}  // namespace platform
