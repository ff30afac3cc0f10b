// AnsiDisplay: the 25 by 80 screen drawn in a viewport of an ANSI terminal, sending only what
// changed since the last flush.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/Display.h"
#include "console/TextScreen.h"

namespace host {

// What differs between the terminals the display runs on. The defaults are the ANSI/xterm forms;
// FromTerminfo replaces them with $TERM's own strings where terminfo has them.
struct TerminalFeatures {
  int colours = 16;               // below 16: bright foregrounds are shown by bold
  bool backColourErase = false;   // a scrolled-in line takes the current background
  bool linuxConsole = false;      // cursor sizes by ESC [ ? n c rather than by shape
  std::string hideCursor = "\x1b[?25l";
  std::string showCursor = "\x1b[?25h";
  std::string resetAttributes = "\x1b[0m";
  std::string bell = "\a";
  // Parameterised strings in terminfo's language; empty means the ANSI form, which every terminal
  // the program meets uses anyway.
  std::string cursorAddress;      // cup
  std::string scrollRegion;       // csr
  std::string cursorShape;        // Ss
  std::string resetCursorShape = "\x1b[0 q";

  // The strings of $TERM, for the terminal on `fd`. A terminal terminfo does not know keeps the
  // defaults; nothing is printed.
  static TerminalFeatures FromTerminfo(int fd);
};

// The first terminal row of the viewport: the cursor's row when 25 rows lie at and below it, else
// the bottom 25 rows (row 1 on a terminal of fewer rows). No cursor report: the bottom row.
int ChooseViewportTop(int terminalRows, std::optional<int> cursorRow);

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

  void PutCell(int row, int column, console::Cell cell) override;
  void ScrollUp(console::Cell blank) override;
  void SetCursor(int row, int column) override;
  void SetCursorStyle(console::CursorStyle style) override;
  void SetBorder(int colour) override;
  void Bell() override;
  void Flush() override;
  void WritePlain(std::string_view text) override;

  // A new terminal size: the viewport is found again and every known cell drawn again.
  void Resize(int terminalRows, int terminalColumns);
  // The terminal may have been changed behind the program's back (a stop and continue): every
  // known cell, the cursor and its style are sent again at the next flush.
  void Redraw();
  // The end: the cursor on the row below the program's last output, visible and in its default
  // shape, no scroll region, attributes off. Sent at once.
  void Finish();

  int ViewportTop() const { return top_; }

 private:
  using Grid = std::array<std::array<std::optional<console::Cell>, console::kColumns>,
                          console::kRows>;
  struct Pen {
    std::uint8_t foreground = 7;
    std::uint8_t background = 0;
  };

  int TerminalRow(int row) const { return top_ + row - 1; }
  bool Visible(int terminalRow) const { return terminalRow >= 1 && terminalRow <= rows_; }
  void EmitCells();
  // Where a row's change is its old cells moved right (characters inserted) or left (deleted),
  // the terminal moves them itself and only the cells that are new are sent.
  void ShiftRow(int row, int terminalRow);
  void EmitCell(int terminalRow, int column, const console::Cell& cell);
  void MoveTo(int terminalRow, int column);
  // The glyphs of the row's cells from the terminal's cursor up to `column`, when the terminal is
  // known to show them in the pen's colours; empty otherwise.
  std::string KnownCellsBetween(int terminalRow, int column) const;
  void SetPen(std::uint8_t foreground, std::uint8_t background);
  void ResetScrollRegion();
  void EmitCursorStyle(console::CursorStyle style);
  void PlainGlyph(std::string_view glyph, std::uint8_t code);
  void PlainLineFeed();
  void Send();

  Sink sink_;
  TerminalFeatures features_;
  int rows_;
  int columns_;
  int top_;
  bool lineFeedReturns_;
  std::string out_;

  Grid wanted_{};  // what the screen model holds; empty where it never wrote
  Grid shown_{};   // what the terminal is known to show; empty where unknown
  std::array<bool, console::kRows> dirty_{};  // rows whose wanted cells changed since last sent
  // Cells that teletype output wrote: the model's later changes there are not shown, so the end's
  // redraw of row 25 cannot wipe out a report that scrolled onto it.
  std::array<std::array<bool, console::kColumns>, console::kRows> plainCells_{};
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  console::CursorStyle wantedStyle_ = console::CursorStyle::Hidden;
  std::optional<console::CursorStyle> shownStyle_;  // empty: not known, send it
  std::optional<console::CursorStyle> shownShape_;  // the last visible shape sent
  bool shapeChanged_ = false;

  // The terminal's own cursor and pen, as far as they are known.
  int terminalRow_ = 0;     // 0: unknown
  int terminalColumn_ = 0;  // 0: unknown (also after a write in column 80)
  std::optional<Pen> pen_;
  bool regionSet_ = false;

  // Teletype output moves the cursor on its own; once it has begun, it decides where the cursor
  // rests, in terminal coordinates.
  bool plain_ = false;
  int plainRow_ = 1;
  int plainColumn_ = 1;
  bool plainWrapPending_ = false;
  bool finished_ = false;
};

}  // namespace host
