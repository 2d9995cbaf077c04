// The console backend of a run without a terminal: it shows nothing, lets no time pass for
// keys typed ahead, and answers every wait for a key with Esc, as an operator who gives up
// would: what is not typed ahead, nobody types.
#pragma once

#include "platform/console/console.h"

namespace platform {

class UnattendedBackend : public ConsoleBackend {
  public:
    void Present(const Console&) override {}
    // Esc for a wait; nothing for a look (a timeout of 0).
    std::optional<Key> ReadKey(std::chrono::milliseconds timeout) override;
    void Pause(std::chrono::milliseconds) override {}
};

}  // namespace platform
