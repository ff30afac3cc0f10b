// PlainWriter: teletype output on the terminal, for the report, "*Break*" and the key prompt.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "console/Display.h"
#include "host/terminal/KnownTerminal.h"

namespace host {

// Each byte as a teletype takes it: a glyph, or CR, LF, bell, Backspace or TAB, with the terminal's
// own wrap after column 80 and its own scrolling. Once it has begun, it decides where the cursor
// rests. The cells it writes are its own from then on: the display shows none of the model's
// later changes there, and shows them again as written after a redraw.
class PlainWriter {
 public:
  using RowMask = console::ScreenCells::RowMask;

  // `lineFeedReturns`: the terminal driver turns LF into CR LF on output (ONLCR).
  PlainWriter(int terminalRows, bool lineFeedReturns, std::string bell);

  bool Begun() const { return begun_; }
  // Teletype output begins at `at`, where the screen's cursor stands.
  void Begin(TerminalCursor at);
  TerminalCursor Cursor() const { return {row_, column_, wrapPending_}; }

  // Writes `text` into `out`, each glyph through `sendGlyph`, which sends it in `pen`. The terminal
  // scrolls below its last row, and `top` (the terminal row of screen row 1) moves up with it.
  void Write(std::string_view text, Pen pen, int& top, std::string& out,
             const std::function<void(std::uint8_t)>& sendGlyph);

  // The screen's cells it wrote, by screen row, and what it wrote there.
  const RowMask& WroteInRow(int row) const { return wrote_[Index(row)]; }
  const console::Cell& CellAt(int row, int column) const { return cells_[Index(row)][Index(column)]; }

  // The screen's rows 1 to 24 moved up by one: what it wrote there moves with them.
  void ScrollUp();
  void Resize(int terminalRows);

 private:
  static std::size_t Index(int oneBased) { return static_cast<std::size_t>(oneBased - 1); }
  void Glyph(std::uint8_t code, Pen pen, int& top, std::string& out,
             const std::function<void(std::uint8_t)>& sendGlyph);
  void LineFeed(int& top);

  int rows_;
  bool lineFeedReturns_;
  std::string bell_;
  bool begun_ = false;
  // The teletype's cursor in terminal rows: column 1 to 80, or past column 80 waiting to wrap.
  int row_ = 1;
  int column_ = 1;
  bool wrapPending_ = false;
  std::array<RowMask, console::kRows> wrote_{};
  std::array<std::array<console::Cell, console::kColumns>, console::kRows> cells_{};
};

}  // namespace host
