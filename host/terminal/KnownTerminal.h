// KnownTerminal: what the terminal shows, as far as the bytes sent to it tell.
#pragma once

#include <cstdint>
#include <optional>

#include "console/Display.h"

namespace host {

// The colours the terminal writes in: a foreground 0 to 31 (16 to 31 blink), a background 0 to 7.
struct Pen {
  std::uint8_t foreground = 7;
  std::uint8_t background = 0;
  friend bool operator==(const Pen&, const Pen&) = default;
};

// A place for the terminal's cursor, in terminal rows.
struct TerminalCursor {
  int row;
  int column;        // 1 to 80
  bool wrapPending;  // past the end of the row: the next glyph goes on the next row
};

// What the terminal shows: its cursor, its pen and the modes the display sets. What is not known
// is sent in full the next time it matters; the scroll region and the margins are always known,
// since only the display sets them and it must take them off again.
struct KnownTerminal {
  // The cursor in terminal rows and columns; 0 where not known. After a glyph in the terminal's
  // last column the cursor waits to wrap (or has wrapped, on some terminals): the row is kept and
  // the column is not known, since only an absolute move or the next glyph's wrap is sure there.
  int row = 0;
  int column = 0;
  bool wrapPending = false;
  std::optional<Pen> pen;
  bool regionSet = false;   // a scroll region smaller than the terminal
  bool marginsSet = false;  // left and right margins at columns 1 to 80
  // Whether the line-drawing set is in use, and whether it has been named (some terminals need
  // that once, before the first use).
  std::optional<bool> lineDrawing = false;
  bool lineDrawingNamed = false;
  std::optional<console::CursorStyle> cursorStyle;  // as shown
  std::optional<console::CursorStyle> cursorShape;  // the last visible shape sent

  bool StandsAt(int atRow, int atColumn) const { return !wrapPending && atRow == row && atColumn == column; }
  void CursorAt(int atRow, int atColumn) {
    row = atRow;
    column = atColumn;
    wrapPending = false;
  }
  // After a sequence that homes the cursor, or output the display cannot follow.
  void ForgetCursor() { CursorAt(0, 0); }
  // The terminal may have been changed behind the program's back (a stop and a continue).
  void Forget() {
    ForgetCursor();
    pen.reset();
    lineDrawing.reset();
    lineDrawingNamed = false;
    cursorStyle.reset();
    cursorShape.reset();
  }
};

}  // namespace host
