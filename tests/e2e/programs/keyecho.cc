// keyecho: a known screen drawn through the console on the terminal backend (colours with
// blinking and bright ones, a box, code page 437 glyphs), then every key's code appended on
// row 24. Ins switches the cursor between block and underline as the edit field does; "Q" ends
// normally, "X" through exit(3) without unwinding, "A" through abort().
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/console/console.h"
#include "platform/terminal/terminal.h"

int main() {
    std::string error;
    auto terminal = platform::TerminalBackend::Open(error);
    if (!terminal) {
        std::fprintf(stderr, "keyecho: %s\n", error.c_str());
        return 2;
    }
    platform::Console console(*terminal);
    console.Color(7, 0);
    console.Clear();
    console.Color(15, 1);
    console.Locate(1, 1);
    console.Print(std::string(80, ' '));
    console.Locate(1, 34);
    console.Print("Zapok key echo");
    console.Color(14, 1);
    console.Locate(3, 5);
    console.Print("\xC9\xCD\xCD\xCD\xBB");
    console.Locate(4, 5);
    console.Print(
        "\xBA"
        "Box"
        "\xBA");
    console.Locate(5, 5);
    console.Print("\xC8\xCD\xCD\xCD\xBC");
    console.Locate(7, 5);
    console.Color(31, 4);
    console.Print("Blinking");
    console.Color(7, 0);
    console.Print(" plain ");
    console.Color(0, 7);
    console.Print("dark on grey");
    console.Locate(9, 5);
    console.Color(10, 0);
    console.Print("\x01\x02\x03\x04\x05\x06\x18\x19\x1A\x1B\xB0\xB1\xB2\xDB\x82\x9C\xE1\xF8");
    console.Color(7, 0);
    console.Locate(11, 5);
    console.Print("pid: " + std::to_string(getpid()) +
                  " colour: " + (terminal->HasColour() ? "yes" : "no"));

    std::string codes;
    bool insert = false;
    for (;;) {
        console.Locate(24, 1);
        std::string line = "keys:" + codes;
        console.Print(line + std::string(80 - line.size(), ' '));
        console.Locate(24, static_cast<int>(line.size()) + 1);
        platform::Key key = console.WaitKey();
        if (key.Code() == 'Q') return 0;
        if (key.Code() == 'X') std::exit(3);
        if (key.Code() == 'A') std::abort();
        if (key.Code() == -82) {
            insert = !insert;
            if (insert) {
                console.CursorShape(0, 7);
            } else {
                console.CursorShape(6, 7);
            }
        }
        codes += " " + std::to_string(key.Code());
        while (codes.size() > 70) codes.erase(0, codes.find(' ', 1));
    }
}
