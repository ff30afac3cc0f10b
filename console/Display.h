// Display: where the text screen's changes go. The host draws them on a terminal; tests record them.
#pragma once

#include <cstdint>
#include <string_view>

namespace console {

// One character cell: a code page 437 byte and its colours. Foreground 0 to 31 (16 to 31 blink),
// background 0 to 7 (the current background modulo 8).
struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t foreground = 7;
  std::uint8_t background = 0;
  friend bool operator==(const Cell&, const Cell&) = default;
};

enum class CursorStyle {
  Hidden,
  Underline,  // overwrite mode
  HalfBlock,  // insert mode
};

// Rows and columns count from 1, as on the screen. The text screen has already updated its model
// when it calls these; the display only mirrors them.
class Display {
 public:
  virtual ~Display() = default;

  virtual void PutCell(int row, int column, Cell cell) = 0;
  // Rows 1 to 24 move up by one; row 1's content is lost; row 24 becomes `blank`. Row 25 stays.
  virtual void ScrollUp(Cell blank) = 0;
  // Where the model's cursor stands (column 1 to 81) and how it is shown.
  virtual void SetCursor(int row, int column) = 0;
  virtual void SetCursorStyle(CursorStyle style) = 0;
  virtual void SetBorder(int colour) = 0;
  virtual void Bell() = 0;
  // Sends everything that changed since the last flush; called before every wait and at the end.
  virtual void Flush() = 0;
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
