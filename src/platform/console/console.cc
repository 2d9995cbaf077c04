// The cell buffer of the text screen, and the key reading that goes through the backend.
#include "platform/console/console.h"

#include <cassert>
#include <thread>

#include "platform/console/stop_request.h"

namespace platform {

namespace {
constexpr auto PresentInterval = std::chrono::milliseconds(33);
constexpr auto KeyPollInterval = std::chrono::milliseconds(100);

class NoObserver : public ConsoleObserver {
  public:
    void Printed(Console&) override {}
};
NoObserver no_observer;
ConsoleObserver* observer_in_use = &no_observer;
}  // namespace

void UseConsoleObserver(ConsoleObserver* observer) {
    observer_in_use = observer != nullptr ? observer : &no_observer;
}

void ConsoleBackend::Pause(std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }

Console::Console(ConsoleBackend& backend) : backend_(backend) { cells_.fill(Cell{' ', 7}); }

void Console::Color(int foreground, int background) {
    foreground_ = foreground;
    background_ = background;
}

std::uint8_t Console::AttributeOf(int foreground, int background) {
    int attribute = (background & 7) * 16 + (foreground & 15);
    if (foreground >= 16) attribute += 128;
    return static_cast<std::uint8_t>(attribute);
}

void Console::Locate(int row, int column) {
    assert(row >= 1 && row <= Rows && column >= 1 && column <= Columns);
    row_ = row;
    column_ = column;
}

void Console::CursorShape(int start, int stop) {
    cursor_start_ = start;
    cursor_stop_ = stop;
    dirty_ = true;
}

void Console::Put(std::uint8_t character) {
    if (column_ > Columns) {  // a wrap left pending by the last cell of a row
        if (row_ == Rows) {
            column_ = Columns;  // row 25 never scrolls: its last cell is written again
        } else {
            ++row_;
            column_ = 1;
        }
    }
    cells_[(row_ - 1) * Columns + (column_ - 1)] =
        Cell{character, AttributeOf(foreground_, background_)};
    ++column_;  // past column 80 the wrap waits for the next character or line end
    dirty_ = true;
}

void Console::Print(std::string_view text) {
    for (char c : text) Put(static_cast<std::uint8_t>(c));
    MaybeFlush();
    observer_in_use->Printed(*this);
}

void Console::PrintLine(std::string_view text) {
    Print(text);
    if (row_ < Rows) ++row_;
    column_ = 1;
}

void Console::Clear() {
    cells_.fill(Cell{' ', AttributeOf(foreground_, background_)});
    row_ = 1;
    column_ = 1;
    dirty_ = true;
}

void Console::PokeAttribute(int row, int column, std::uint8_t attribute) {
    assert(row >= 1 && row <= Rows && column >= 1 && column <= Columns);
    cells_[(row - 1) * Columns + (column - 1)].attribute = attribute;
    dirty_ = true;
}

Cell Console::At(int row, int column) const {
    assert(row >= 1 && row <= Rows && column >= 1 && column <= Columns);
    return cells_[(row - 1) * Columns + (column - 1)];
}

std::uint8_t Console::AdapterByte() const { return backend_.HasColour() ? 0xD4 : 0xB4; }

void Console::Flush() {
    backend_.Present(*this);
    dirty_ = false;
    last_present_ = std::chrono::steady_clock::now();
}

void Console::MaybeFlush() {
    if (!dirty_) return;
    if (std::chrono::steady_clock::now() - last_present_ >= PresentInterval) Flush();
}

std::optional<Key> Console::InKey() {
    MaybeFlush();
    return backend_.ReadKey(std::chrono::milliseconds(0));
}

void Console::TypeAhead(std::span<const Key> keys) {
    typed_ahead_.insert(typed_ahead_.end(), keys.begin(), keys.end());
}

Key Console::WaitKey() {
    Flush();
    // A stop recorded before or during the wait ends it: the program acts on the stop, or the
    // wait ends as if Esc had been pressed.
    constexpr Key Escape{27, 0};
    for (;;) {
        if (StopSignal() != 0) {
            ActOnStop();
            return Escape;
        }
        if (!typed_ahead_.empty()) {
            backend_.Pause(TypingPace);
            if (StopSignal() != 0) continue;
            const Key key = typed_ahead_.front();
            typed_ahead_.pop_front();
            return key;
        }
        if (auto key = backend_.ReadKey(KeyPollInterval)) {
            if (StopSignal() != 0) continue;
            return *key;
        }
        MaybeFlush();
    }
}

}  // namespace platform
