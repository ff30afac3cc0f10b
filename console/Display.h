// Display: where the text screen is shown. The host draws it on a terminal; tests record it.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string_view>

namespace console {

constexpr int kRows = 25;
constexpr int kColumns = 80;
constexpr int kScrollRows = 24;  // rows 1 to 24 scroll; row 25 never does

// One character cell: a code page 437 byte and its colours. Foreground 0 to 31 (16 to 31 blink),
// background 0 to 7 (the current background modulo 8).
struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t foreground = 7;
  std::uint8_t background = 0;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// Two cells look alike when they hold the same glyph in the same colours, or are both blank on
// the same background: a blank does not show its foreground.
constexpr bool LooksSame(const Cell& a, const Cell& b) {
  if (a.background != b.background) return false;
  if (a.character == ' ' && b.character == ' ') return true;
  return a == b;
}

// The screen model as a display reads it at a flush. Rows and columns count from 1.
class ScreenCells {
 public:
  using RowMask = std::bitset<kColumns>;

  const Cell& At(int row, int column) const {
    const std::optional<Cell>& blank = blankRows_[Index(row)];
    return blank ? *blank : cells_[Index(row)][Index(column)];
  }
  // The program has written the cell; a cell it never wrote shows whatever the shell left there.
  bool Written(int row, int column) const { return written_[Index(row)][Index(column)]; }
  // The cell's look changed since the last flush (only written cells ever change).
  bool Changed(int row, int column) const { return changed_[Index(row)][Index(column)]; }
  const RowMask& ChangedInRow(int row) const { return changed_[Index(row)]; }
  const RowMask& WrittenInRow(int row) const { return written_[Index(row)]; }

 private:
  friend class TextScreen;
  static std::size_t Index(int oneBased) { return static_cast<std::size_t>(oneBased - 1); }

  std::array<RowMask, kRows> written_{};
  std::array<RowMask, kRows> changed_{};
  std::array<std::array<Cell, kColumns>, kRows> cells_{};
  // A row that a clear or a scroll made all one blank, and that nothing has written since: every
  // cell of it is that blank and written, and its row of `cells_` is out of date until the next
  // write there fills it.
  std::array<std::optional<Cell>, kRows> blankRows_{};
};

enum class CursorStyle {
  Hidden,
  Underline,  // overwrite mode
  HalfBlock,  // insert mode
};

// The display reads the cells at Flush; the calls between flushes are the events a cell picture
// cannot tell: scrolling, the cursor, the bell, the border, a shift of cells, plain output. The
// text screen has already updated its model when it calls these.
class Display {
 public:
  virtual ~Display() = default;

  // Rows 1 to 24 moved up by one, taking their changed marks with them; row 1's content is lost.
  // Row 24 now holds `blank` in every cell, marked written but not changed: the display shows it
  // (a terminal's own scroll may already have) or remembers to send it. Row 25 stays.
  virtual void ScrollUp(Cell blank) = 0;
  // An intent, told before the model moves anything: the cells of `row` from `column` to 80 are
  // about to move `count` places right (characters inserted) or, for a negative count, left
  // (deleted); cells pushed past column 80 are lost, and the ones that come in at the gap or at
  // the row's end hold `blank`. `screen` is the model before the move. A display that has the
  // terminal move its cells the same way returns true: the model then moves its changed marks
  // with the cells and leaves the incoming blanks unmarked, for the display to show or to
  // remember. On false the model marks every cell whose look the move changes.
  virtual bool ShiftCells(const ScreenCells& screen, int row, int column, int count, Cell blank) = 0;
  // Where the model's cursor stands (column 1 to 81) and how it is shown.
  virtual void SetCursor(int row, int column) = 0;
  virtual void SetCursorStyle(CursorStyle style) = 0;
  virtual void SetBorder(int colour) = 0;
  virtual void Bell() = 0;
  // Sends everything that changed since the last flush; called before every wait and at the end.
  // The changed marks are cleared once it returns.
  virtual void Flush(const ScreenCells& screen) = 0;
  // Plain teletype output at the cursor, after the screen has been flushed: each byte a code
  // page 437 code, CR and LF as on a teletype, the terminal's own scrolling. Used for the error
  // report, "*Break*" and the key prompt.
  virtual void WritePlain(std::string_view text) = 0;
};

// Output of a redirected standard output: plain bytes, no colours or positions.
class PlainOutput {
 public:
  virtual ~PlainOutput() = default;
  virtual void Write(std::string_view bytes) = 0;
  // Called with the display's flush: before every wait and at the end.
  virtual void Flush() {}
};

}  // namespace console
