// AnsiDisplay: the 25 by 80 screen drawn in a viewport of an ANSI terminal, sending only what
// changed since the last flush.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/Display.h"
#include "console/TextScreen.h"
#include "host/terminal/Cp437Glyphs.h"
#include "host/terminal/KnownTerminal.h"
#include "host/terminal/PlainWriter.h"
#include "host/terminal/TerminalFeatures.h"

namespace host {

// The mode resets of AnsiDisplay::Finish, with no cursor movement, then a line end: for the stop
// and crash handlers, which may run before any display exists.
std::string ModeResetBytes(const TerminalFeatures& features);

class AnsiDisplay final : public console::Display {
 public:
  using Sink = std::function<void(std::string_view)>;

  // `sink` gets every flush as one piece. `viewportTop` is the terminal row of screen row 1.
  // `lineFeedReturns`: the terminal driver turns LF into CR LF on output (ONLCR).
  AnsiDisplay(Sink sink, TerminalFeatures features, int terminalRows, int terminalColumns,
              int viewportTop, bool lineFeedReturns = false);

  void ScrollUp(console::Cell blank) override;
  bool ShiftCells(const console::ScreenCells& screen, int row, int column, int count,
                  console::Cell blank) override;
  void SetCursor(int row, int column) override;
  void SetCursorStyle(console::CursorStyle style) override;
  void SetBorder(int colour) override;
  void Bell() override;
  void Flush(const console::ScreenCells& screen) override;
  void WritePlain(std::string_view text) override;

  // A new terminal size: the viewport is found again and every known cell drawn again.
  void Resize(int terminalRows, int terminalColumns);
  // The terminal may have been changed behind the program's back (a stop and continue): every
  // known cell, the cursor and its style are sent again at the next flush.
  void Redraw();
  // Flushes the screen of the last flush again, for a redraw while the program waits.
  void Refresh();
  // The end: the cursor on the row below the program's last output, visible and in its default
  // shape, no scroll region, attributes off. Sent at once; what the model changed after its last
  // flush is not shown.
  void Finish();

  int ViewportTop() const { return top_; }

 private:
  using RowMask = console::ScreenCells::RowMask;
  // A move of a row's cells that the line editor told of.
  struct Shift {
    int row;
    int column;
    int count;
    console::Cell blank;
  };

  int TerminalRow(int row) const { return top_ + row - 1; }
  bool Visible(int terminalRow) const { return terminalRow >= 1 && terminalRow <= rows_; }
  // Where the flush leaves the terminal's cursor: where the model has it, or once teletype output
  // has begun, where that left it.
  TerminalCursor CursorOnTerminal() const;
  void EmitCells(const console::ScreenCells& screen);
  void EmitRow(const console::ScreenCells& screen, int row);
  // The column from which erasing to the end of the line shows the row's last cells, blanks of one
  // background, for fewer bytes than sending them; 81 when that is not so.
  int EraseFrom(const console::ScreenCells& screen, int row, const RowMask& send) const;
  // The told moves of cells, of one row or (row 0) of all.
  void SendShifts(int row);
  void EmitCell(int terminalRow, int column, const console::Cell& cell);
  void AfterGlyph(int terminalRow, int column);
  // The cursor waits to wrap and the next glyph would land on `column` of `terminalRow`.
  bool WrapsTo(int terminalRow, int column) const;
  void MoveTo(int terminalRow, int column);
  // The shortest bytes that move the terminal's cursor there; empty when it stands there.
  std::string MoveBytes(int terminalRow, int column) const;
  // Notes where, during a flush, the cursor stands where the flush will leave it.
  void NoteCursor();
  // At the end of a flush: takes the cursor back to `at` by the shorter of a move and a restore of
  // a save made during the flush.
  void ReturnTo(const TerminalCursor& at);
  // The glyphs of the row's cells from column `from` up to `to`, when the terminal is known to
  // show them in the pen's colours; empty otherwise.
  std::string KnownCellsBetween(int terminalRow, int from, int to) const;
  // The select-graphic-rendition bytes from the pen the terminal has to this one, where it differs.
  void SetPen(std::uint8_t foreground, std::uint8_t background);
  void ResetScrollRegion();
  void ResetMargins();
  // Sends the glyph of `code`, switching the line-drawing set on or off as it needs.
  void EmitGlyph(std::uint8_t code);
  void SetLineDrawing(bool on);
  void EmitCursorStyle(console::CursorStyle style);
  void Send();

  Sink sink_;
  TerminalFeatures features_;
  Cp437Glyphs glyphs_;
  int rows_;
  int columns_;
  int top_;
  bool lineFeedReturns_;
  // The bytes of the call in progress, sent as one piece at its end.
  std::string out_;
  // What the terminal shows once it has `out_`.
  KnownTerminal known_;
  PlainWriter plain_;
  bool finished_ = false;

  // What the model wants shown: its cursor (column 81 past the end) and the cursor's style.
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  console::CursorStyle wantedStyle_ = console::CursorStyle::Hidden;
  bool shapeChanged_ = false;  // a cursor shape was sent: the end puts the terminal's own back

  // The diff. Outside a flush, the terminal shows every written cell as the model of the last
  // flush has it, except the cells marked in `stale_`, the cells teletype output wrote (the plain
  // writer's) and the rows of the moves in `pendingShifts_`.
  const console::ScreenCells* screen_ = nullptr;  // the model of the last flush, for the whole run
  // Cells the terminal is not known to show as the model has them, whatever the model's changed
  // marks say: after a redraw, a scroll the terminal could not do, blanks it brought in itself.
  std::array<RowMask, console::kRows> stale_{};
  // Moves of cells told since the last flush and not yet sent: the model has already moved those
  // rows' cells, so the terminal's cells there are known only once the moves have gone out.
  static constexpr std::size_t kMaxPendingShifts = 64;
  std::vector<Shift> pendingShifts_;
  // During a flush: the cells sent so far, which the terminal now shows as the model has them.
  std::array<RowMask, console::kRows> sent_{};
  // During a flush: where it leaves the cursor, and the last place in `out_` where the cursor
  // stood there, with the pen of that moment.
  struct SavePoint {
    std::size_t offset;
    std::optional<Pen> pen;
  };
  std::optional<TerminalCursor> flushTarget_;
  std::optional<SavePoint> savePoint_;
};

}  // namespace host
