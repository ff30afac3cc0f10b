// TextScreen: the 25 by 80 character screen with its cursor, colours and key-label line.
#pragma once

#include <array>
#include <cstdint>
#include <source_location>
#include <string_view>

#include "console/Display.h"
#include "runtime/Text.h"

namespace console {

struct CursorPosition {
  int row = 1;
  int column = 1;  // 1 to 81; 81 means past the end of the row
  friend bool operator==(const CursorPosition&, const CursorPosition&) = default;
};

class TextScreen {
 public:
  // `startRow` and `startColumn` are where the shell left the cursor inside the screen. A start on
  // row 25 moves to row 24 and scrolls rows 1 to 24 once, as the screen has never written there.
  // `redirected` is the plain output used by WriteText, WriteLine and Beep when standard output is
  // not the console; null when it is.
  TextScreen(Display& display, PlainOutput* redirected, int startRow = 1, int startColumn = 1);

  // The operations the workflow uses.
  void ClearScreen();
  // Foreground 0-31, background 0-15, border 0-15; -1 leaves a value as it is. Error 5 when no
  // value is given or one is out of range; nothing changes then.
  void SetColour(int foreground, int background = -1, int border = -1,
                 std::source_location caller = std::source_location::current());
  void MoveCursor(int row, int column, std::source_location caller = std::source_location::current());
  void WriteText(const runtime::Text& text);
  void WriteLine(const runtime::Text& text);
  void Beep();

  // Below the workflow's operations: what the line entry and the program's end need.
  void NewLine();
  // The character rule for each byte, without the fit rule: a text that does not fit on the row
  // runs on over the row's end (a prompt). On a redirected standard output, the bytes WriteText
  // would send, again without the fit rule.
  void WriteRunOn(const runtime::Text& text);
  // Stores the character's glyph at the cursor, with a NewLine first at column 81. Control codes
  // show as their symbols and have no effect.
  void PutGlyph(std::uint8_t character);
  // One cell back: from column 1 to column 80 of the row above.
  void CursorBack();
  // The line entry's intent before it writes a line again with characters inserted or deleted:
  // the `length` cells that run on from `from` (over the row ends, as a line runs on) are about
  // to move `count` places, right for an insert and left for a delete. Each row they cover moves
  // its cells from there to column 80 at once, so that the display may have the terminal do the
  // same; a row that holds a cell the program never wrote is left as it is. The rewrite that
  // follows shows the line either way.
  void ShiftRun(CursorPosition from, int length, int count);
  void SetCursorStyle(CursorStyle style);
  bool KeyLabelLine() const { return keyLabelLine_; }
  void SetKeyLabelLine(bool on);  // redraws row 25 at once
  void Flush();
  // Plain console output (the report, "*Break*", the key prompt): to the redirected standard
  // output when there is one, else teletype output on the terminal.
  void WriteConsole(std::string_view text);
  bool OutputRedirected() const { return redirected_ != nullptr; }
  // Writes bytes to the redirected standard output as they are; nothing when it is the console.
  void WriteRedirected(std::string_view bytes);

  // Reading the model. Row 1 to 25, column 1 to 80.
  const Cell& CellAt(int row, int column) const;
  const ScreenCells& Cells() const { return cells_; }
  CursorPosition Cursor() const { return cursor_; }
  int Foreground() const { return foreground_; }
  int Background() const { return background_; }
  int Border() const { return border_; }

 private:
  void WriteCharacter(std::uint8_t character);  // the character rule
  void Store(std::uint8_t character);
  // Puts a cell into the model, marking it changed where its look changes or the program writes
  // it for the first time.
  void Put(int row, int column, Cell cell);
  // Puts a whole row into the model, with the marks Put would give each cell.
  using Row = std::array<Cell, kColumns>;
  void PutRow(int row, const Row& cells);
  // Makes the row all blank in the current colours, with the marks PutRow would give it.
  void ClearRow(int row);
  // The row's cells, up to date, for a write.
  Row& RowToWrite(std::size_t index);
  void ShiftRow(int row, int column, int count);
  void ScrollUp();
  void DrawKeyLabelRow();
  Cell Blank() const;
  void SyncCursor();
  // Redirected standard output: the bytes go out and the plain column is counted on them.
  void WritePlainText(const runtime::Text& text, bool fitRule);
  void SendPlain(std::string_view bytes);

  Display& display_;
  PlainOutput* redirected_;
  CursorPosition cursor_;
  int foreground_ = 7;
  int background_ = 0;
  int border_ = 0;
  bool keyLabelLine_ = false;
  int plainColumn_ = 1;  // the column counted on a redirected standard output
  CursorPosition shownCursor_{0, 0};  // the cursor as the display last had it; {0, 0} when unknown
  ScreenCells cells_;
};

}  // namespace console
