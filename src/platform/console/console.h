// The PC text screen and keyboard of the emulated machine: 80 x 25 cells of a code page 437
// character byte and an attribute byte, a current colour pair, a cursor (position, shown or
// hidden, shape by scan lines), and the keyboard with PC key codes. The cells live here; a
// backend (the terminal, or the headless console of the tests) shows them and supplies keys.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string_view>

namespace platform {

struct Cell {
    std::uint8_t character = ' ';
    std::uint8_t attribute = 7;
    bool operator==(const Cell&) const = default;
};

// A key as the PC BIOS reports it: a character, or a zero character and a scan code for an
// extended key.
struct Key {
    std::uint8_t character = 0;
    std::uint8_t scan = 0;
    // The installer's key code: the character code, or minus the scan code.
    int Code() const { return character != 0 ? character : -static_cast<int>(scan); }
    bool operator==(const Key&) const = default;
};

class Console;

// Whoever looks at the screen after each text written to it. The console tells the observer in
// use, at first one that does nothing; a test build puts its own in place (the stop points,
// testaids/stop_points.h), as the fault injection puts its host calls.
class ConsoleObserver {
  public:
    virtual ~ConsoleObserver() = default;
    virtual void Printed(Console& console) = 0;
};
// Puts `observer` in use; nullptr puts the one that does nothing back.
// REQUIRES: `observer` lives as long as it is in use.
void UseConsoleObserver(ConsoleObserver* observer);

// What shows the console and reads its keys.
class ConsoleBackend {
  public:
    virtual ~ConsoleBackend() = default;
    // Shows the console's cells and cursor as they are now, sending only what changed.
    virtual void Present(const Console& console) = 0;
    // Waits at most `timeout` for a key; nothing when none came.
    virtual std::optional<Key> ReadKey(std::chrono::milliseconds timeout) = 0;
    // False on a terminal without colours: the adapter then reads as monochrome.
    virtual bool HasColour() const { return true; }
    // Lets `pause` pass before the console takes a key that the program typed itself
    // (Console::TypeAhead), so that a person watching sees each key arrive. A backend that
    // nobody watches need not wait.
    virtual void Pause(std::chrono::milliseconds pause);
};

class Console {
  public:
    static constexpr int Rows = 25;
    static constexpr int Columns = 80;

    // REQUIRES: backend outlives the console.
    explicit Console(ConsoleBackend& backend);

    // The current colour pair: foreground 0..31 (16 and up blink), background 0..15.
    void Color(int foreground, int background);
    int Foreground() const { return foreground_; }
    int Background() const { return background_; }
    // (background AND 7) x 16 + (foreground AND 15), plus 128 for a blinking foreground.
    static std::uint8_t AttributeOf(int foreground, int background);

    // Cursor position, 1-based. REQUIRES: 1 <= row <= 25, 1 <= column <= 80.
    void Locate(int row, int column);
    int CursorRow() const { return row_; }
    int CursorColumn() const { return column_ > Columns ? Columns : column_; }
    void ShowCursor(bool visible) { cursor_visible_ = visible; }
    bool CursorVisible() const { return cursor_visible_; }
    // The cursor shape as scan lines, as the BIOS sets it.
    void CursorShape(int start, int stop);
    int CursorStart() const { return cursor_start_; }
    int CursorStop() const { return cursor_stop_; }

    // Writes `text` at the cursor in the current colours, moving the cursor; past column 80 it
    // goes on at column 1 of the next row. Row 25 never scrolls.
    void Print(std::string_view text);
    // Print, then a line end: the cursor goes to column 1 of the next row (stays on row 25).
    void PrintLine(std::string_view text);
    // Every cell a blank in the current colours; cursor to row 1, column 1.
    void Clear();
    // Sets one attribute byte straight in the text buffer, as a write to segment B800h does.
    void PokeAttribute(int row, int column, std::uint8_t attribute);
    Cell At(int row, int column) const;

    // The BIOS data byte at 0040:0063: D4h for a colour adapter, B4h for a monochrome one.
    std::uint8_t AdapterByte() const;

    // The pause before each key typed ahead: a fast typist's.
    static constexpr std::chrono::milliseconds TypingPace{40};
    // Keys that the program types itself, as a person would: the key waits take them, in their
    // order and one every TypingPace (ConsoleBackend::Pause), before any key of the backend.
    void TypeAhead(std::span<const Key> keys);
    std::size_t KeysTypedAhead() const { return typed_ahead_.size(); }

    // A key if one is waiting (INKEY$), else nothing. Presents the screen when it is stale.
    std::optional<Key> InKey();
    // Waits until a key is available and reads it. Presents the screen first. A stop request
    // (stop_request.h) ends the wait: the program's deferred stop runs, and if it returns the
    // wait returns Esc.
    Key WaitKey();
    // Presents the screen now.
    void Flush();
    // Presents the screen if it changed and the last present is long enough ago (at most
    // about 30 presents a second while a loop prints).
    void MaybeFlush();

  private:
    void Put(std::uint8_t character);

    ConsoleBackend& backend_;
    std::array<Cell, Rows * Columns> cells_;
    int foreground_ = 7;
    int background_ = 0;
    int row_ = 1;
    int column_ = 1;
    bool cursor_visible_ = true;
    int cursor_start_ = 6;
    int cursor_stop_ = 7;
    bool dirty_ = true;
    std::deque<Key> typed_ahead_;
    std::chrono::steady_clock::time_point last_present_{};
};

}  // namespace platform
