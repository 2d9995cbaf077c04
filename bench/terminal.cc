// The terminal figures: a whole installation through a pseudo-terminal.
#include "bench.h"

namespace bench {

TerminalFigures RunTerminal(const fs::path&, const fs::path&, double) {
    TerminalFigures figures;
    figures.failure = "not measured yet";
    return figures;
}

}  // namespace bench
