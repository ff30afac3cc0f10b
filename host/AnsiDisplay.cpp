// AnsiDisplay: the screen model's changes as escape sequences, one write per flush.
#include "host/AnsiDisplay.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "host/Cp437.h"
#include "host/Terminfo.h"

namespace host {

namespace {

constexpr int kScrollRows = console::kScrollRows;

// PC colour order (blue, green, cyan, red, ...) to ANSI order (red, green, yellow, blue, ...).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string Number(int value) { return std::to_string(value); }

// Two cells the terminal shows alike: the same glyph in the same colours, or blanks on the same
// background, whatever their foregrounds, which a blank does not show.
bool LooksSame(const std::optional<console::Cell>& a, const std::optional<console::Cell>& b) {
  if (!a || !b) return !a && !b;
  if (a->background != b->background) return false;
  if (a->character == ' ' && b->character == ' ') return true;
  return *a == *b;
}

// The widest shift of a row's cells that is sent as an insert or delete of characters: a group
// of typed characters, a tab's blanks, a word deleted.
constexpr int kMaxShift = 16;
// About what an insert or delete sequence costs beyond the cells it saves sending.
constexpr int kShiftCost = 4;

}  // namespace

int ChooseViewportTop(int terminalRows, std::optional<int> cursorRow) {
  int row = cursorRow.value_or(terminalRows);
  row = std::clamp(row, 1, std::max(terminalRows, 1));
  if (terminalRows - row + 1 >= console::kRows) return row;
  return std::max(1, terminalRows - console::kRows + 1);
}

AnsiDisplay::AnsiDisplay(Sink sink, TerminalFeatures features, int terminalRows,
                         int terminalColumns, int viewportTop, bool lineFeedReturns)
    : sink_(std::move(sink)),
      features_(std::move(features)),
      rows_(terminalRows),
      columns_(terminalColumns),
      top_(viewportTop),
      lineFeedReturns_(lineFeedReturns) {}

void AnsiDisplay::PutCell(int row, int column, console::Cell cell) {
  if (row < 1 || row > console::kRows || column < 1 || column > console::kColumns) return;
  if (plainCells_[row - 1][column - 1]) return;
  wanted_[row - 1][column - 1] = cell;
  dirty_[row - 1] = true;
}

void AnsiDisplay::ScrollUp(console::Cell blank) {
  // Cells written before the scroll must reach the terminal before it moves them.
  EmitCells();
  int first = std::max(TerminalRow(1), 1);
  int last = std::min(TerminalRow(kScrollRows), rows_);
  bool scrolled = first < last;
  if (scrolled) {
    // The terminal scrolls its own rows, so the shell's text above the program's moves with it.
    if (features_.scrollRegion.empty()) {
      out_ += "\x1b[" + Number(first) + ";" + Number(last) + "r";  // set scroll region
    } else {
      out_ += ExpandTerminfo(features_.scrollRegion, first - 1, last - 1);
    }
    regionSet_ = true;
    terminalRow_ = terminalColumn_ = 0;  // setting the region homes the cursor
    if (features_.backColourErase) SetPen(blank.foreground, blank.background);
    MoveTo(last, 1);
    out_ += "\n";  // line feed at the region's bottom: scroll it up
    terminalRow_ = last;
    terminalColumn_ = 1;
  }
  for (int row = 0; row + 1 < kScrollRows; ++row) {
    plainCells_[row] = plainCells_[row + 1];
    wanted_[row] = wanted_[row + 1];
    shown_[row] = scrolled ? shown_[row + 1] : std::array<std::optional<console::Cell>, 80>{};
    // The rows moved as they were last sent, unless the terminal did not scroll them.
    dirty_[row] = !scrolled;
  }
  dirty_[kScrollRows - 1] = true;
  plainCells_[kScrollRows - 1].fill(false);
  wanted_[kScrollRows - 1].fill(blank);
  bool blankShown = scrolled && features_.backColourErase;
  shown_[kScrollRows - 1].fill(blankShown ? std::optional<console::Cell>(blank) : std::nullopt);
}

void AnsiDisplay::SetCursor(int row, int column) {
  cursorRow_ = std::clamp(row, 1, console::kRows);
  cursorColumn_ = std::clamp(column, 1, console::kColumns + 1);
}

void AnsiDisplay::SetCursorStyle(console::CursorStyle style) { wantedStyle_ = style; }

// The terminal has no border; the colour is not shown.
void AnsiDisplay::SetBorder(int) {}

void AnsiDisplay::Bell() { out_ += features_.bell; }

void AnsiDisplay::Flush() {
  if (finished_) return;
  EmitCells();
  if (regionSet_) ResetScrollRegion();
  if (plain_) {
    MoveTo(plainRow_, plainColumn_);
  } else {
    // Column 81 (past the end) shows on column 80.
    MoveTo(std::clamp(TerminalRow(cursorRow_), 1, rows_), std::min(cursorColumn_, 80));
  }
  if (shownStyle_ != wantedStyle_) EmitCursorStyle(wantedStyle_);
  Send();
}

void AnsiDisplay::WritePlain(std::string_view text) {
  if (finished_) return;
  EmitCells();
  if (regionSet_) ResetScrollRegion();
  if (!plain_) {
    plain_ = true;
    plainRow_ = std::clamp(TerminalRow(cursorRow_), 1, rows_);
    plainColumn_ = std::min(cursorColumn_, 80);
    plainWrapPending_ = cursorColumn_ > 80;
  }
  MoveTo(plainRow_, plainColumn_);
  if (!pen_) SetPen(7, 0);
  for (unsigned char code : text) {
    switch (code) {
      case '\r':
        out_ += "\r";
        plainColumn_ = 1;
        plainWrapPending_ = false;
        break;
      case '\n':
        out_ += "\n";
        PlainLineFeed();
        break;
      case '\a':
        out_ += features_.bell;
        break;
      case '\b':
        if (plainColumn_ > 1 && !plainWrapPending_) {
          out_ += "\b";
          --plainColumn_;
        }
        plainWrapPending_ = false;
        break;
      case '\t':
        do {
          PlainGlyph(" ", ' ');
        } while (!plainWrapPending_ && (plainColumn_ - 1) % 8 != 0);
        break;
      default:
        PlainGlyph(Cp437ToUtf8(code), code);
        break;
    }
  }
  terminalRow_ = plainRow_;
  terminalColumn_ = plainWrapPending_ ? 0 : plainColumn_;
  Send();
}

void AnsiDisplay::Resize(int terminalRows, int terminalColumns) {
  rows_ = terminalRows;
  columns_ = terminalColumns;
  if (top_ + console::kRows - 1 > rows_) top_ = std::max(1, rows_ - console::kRows + 1);
  plainRow_ = std::clamp(plainRow_, 1, std::max(rows_, 1));
  Redraw();
}

void AnsiDisplay::Redraw() {
  shown_ = Grid{};
  dirty_.fill(true);
  pen_.reset();
  terminalRow_ = terminalColumn_ = 0;
  shownStyle_.reset();
  shownShape_.reset();
}

void AnsiDisplay::Finish() {
  if (finished_) return;
  EmitCells();
  if (regionSet_) ResetScrollRegion();
  int row = plainRow_;
  int column = plainColumn_;
  bool wrapPending = plainWrapPending_;
  if (!plain_) {
    row = std::clamp(TerminalRow(cursorRow_), 1, rows_);
    column = std::min(cursorColumn_, 80);
    wrapPending = cursorColumn_ > 80;
  }
  out_ += features_.resetAttributes;
  pen_.reset();
  MoveTo(row, column);
  // The shell's prompt comes back at the start of the row below the program's last output.
  if (column != 1 || wrapPending) out_ += "\r\n";
  out_ += features_.showCursor;
  if (shapeChanged_) out_ += features_.resetCursorShape;
  Send();
  finished_ = true;
}

std::string ModeResetBytes(const TerminalFeatures& features) {
  std::string bytes = "\x1b" "7";  // save cursor: resetting the region homes it
  bytes += "\x1b[r";                // scroll region off
  bytes += "\x1b" "8";              // restore cursor
  bytes += features.resetAttributes;
  bytes += features.showCursor;
  bytes += features.resetCursorShape;
  bytes += "\r\n";
  return bytes;
}

void AnsiDisplay::EmitCells() {
  for (int row = 1; row <= console::kRows; ++row) {
    // Only rows the model changed can differ from what the terminal shows.
    if (!dirty_[row - 1]) continue;
    dirty_[row - 1] = false;
    int terminalRow = TerminalRow(row);
    if (!Visible(terminalRow)) continue;
    ShiftRow(row, terminalRow);
    for (int column = 1; column <= console::kColumns && column <= columns_; ++column) {
      const auto& wanted = wanted_[row - 1][column - 1];
      auto& shown = shown_[row - 1][column - 1];
      // A cell the program never wrote keeps whatever the shell left there.
      if (!wanted || LooksSame(shown, wanted)) continue;
      EmitCell(terminalRow, column, *wanted);
      shown = wanted;
    }
  }
}

void AnsiDisplay::ShiftRow(int row, int terminalRow) {
  // On a wider terminal the shift would move the shell's text beyond column 80 as well.
  if (columns_ != console::kColumns) return;
  auto& wanted = wanted_[row - 1];
  auto& shown = shown_[row - 1];
  int first = 0;
  while (first < console::kColumns && (!wanted[first] || LooksSame(wanted[first], shown[first]))) ++first;
  if (first == console::kColumns) return;
  int differing = 0;
  for (int c = first; c < console::kColumns; ++c) {
    // A cell the program never wrote holds the shell's text, which must not move.
    if (!wanted[c]) return;
    if (!LooksSame(wanted[c], shown[c])) ++differing;
  }
  auto sameAs = [&](int wantedColumn, int shownColumn) {
    return shown[shownColumn].has_value() && LooksSame(shown[shownColumn], wanted[wantedColumn]);
  };
  for (int k = 1; k <= kMaxShift && first + k < console::kColumns; ++k) {
    if (differing <= k + kShiftCost) return;
    bool inserted = true;
    for (int c = first + k; c < console::kColumns && inserted; ++c) inserted = sameAs(c, c - k);
    bool deleted = !inserted;
    for (int c = first; c + k < console::kColumns && deleted; ++c) deleted = sameAs(c, c + k);
    if (!inserted && !deleted) continue;
    MoveTo(terminalRow, first + 1);
    if (inserted) {
      out_ += "\x1b[" + Number(k) + "@";  // insert k blank characters
      std::move_backward(shown.begin() + first, shown.end() - k, shown.end());
      std::fill(shown.begin() + first, shown.begin() + first + k, std::nullopt);
    } else {
      out_ += "\x1b[" + Number(k) + "P";  // delete k characters
      std::move(shown.begin() + first + k, shown.end(), shown.begin() + first);
      std::fill(shown.end() - k, shown.end(), std::nullopt);
    }
    return;
  }
}

void AnsiDisplay::EmitCell(int terminalRow, int column, const console::Cell& cell) {
  MoveTo(terminalRow, column);
  SetPen(cell.foreground, cell.background);
  out_ += Cp437ToUtf8(cell.character);
  // After column 80 the terminal either waits to wrap or stands beyond the screen: position anew.
  terminalColumn_ = column >= console::kColumns || column >= columns_ ? 0 : column + 1;
}

void AnsiDisplay::MoveTo(int terminalRow, int column) {
  if (terminalRow == terminalRow_ && column == terminalColumn_) return;
  std::string absolute = features_.cursorAddress.empty()
                             ? "\x1b[" + Number(terminalRow) + ";" + Number(column) + "H"  // cursor position
                             : ExpandTerminfo(features_.cursorAddress, terminalRow - 1, column - 1);
  // From a known place a relative move is often shorter; the absolute one is always right.
  std::string relative;
  if (terminalColumn_ != 0) {
    if (terminalRow == terminalRow_ + 1 && column == 1 && terminalRow_ < rows_ && !regionSet_) {
      // The next row; short of the bottom a line feed does not scroll.
      relative = lineFeedReturns_ ? "\n" : "\r\n";
    } else if (terminalRow <= terminalRow_ && terminalRow_ - terminalRow <= 1) {
      if (terminalRow < terminalRow_) relative = "\x1b[A";  // cursor up
      if (column == 1) {
        relative += "\r";
      } else if (column < terminalColumn_ && terminalColumn_ - column <= 4) {
        relative.append(terminalColumn_ - column, '\b');
      } else if (column < terminalColumn_) {
        relative += "\x1b[" + Number(terminalColumn_ - column) + "D";  // cursor back
      } else if (column > terminalColumn_) {
        std::string over = terminalRow == terminalRow_ ? KnownCellsBetween(terminalRow, column) : "";
        // Cursor forward, unless writing the cells passed over again is shorter.
        relative += !over.empty() ? over : "\x1b[" + Number(column - terminalColumn_) + "C";
      }
    }
  }
  out_ += !relative.empty() && relative.size() < absolute.size() ? relative : absolute;
  terminalRow_ = terminalRow;
  terminalColumn_ = column;
}

std::string AnsiDisplay::KnownCellsBetween(int terminalRow, int column) const {
  // Writing the cells again moves the cursor over them; it only works where the terminal is known
  // to show them in the colours the pen already has.
  int row = terminalRow - top_ + 1;
  if (row < 1 || row > console::kRows || !pen_ || column - terminalColumn_ > 4) return "";
  std::string glyphs;
  for (int c = terminalColumn_; c < column; ++c) {
    const auto& cell = shown_[row - 1][c - 1];
    if (!cell || cell->foreground != pen_->foreground || (cell->background & 7) != pen_->background) {
      return "";
    }
    glyphs += Cp437ToUtf8(cell->character);
  }
  return glyphs;
}

void AnsiDisplay::SetPen(std::uint8_t foreground, std::uint8_t background) {
  Pen wanted{foreground, static_cast<std::uint8_t>(background & 7)};
  if (pen_ && pen_->foreground == wanted.foreground && pen_->background == wanted.background) return;
  auto parts = [this](const Pen& pen) {
    int colour = pen.foreground & 15;
    bool bright = colour >= 8;
    struct Parts {
      bool bold;
      bool blink;
      int foreground;
      int background;
    };
    Parts parts{};
    parts.blink = pen.foreground >= 16;
    if (features_.colours >= 16) {
      parts.bold = false;
      parts.foreground = (bright ? 90 : 30) + kAnsiColour[colour & 7];
    } else {
      parts.bold = bright;
      parts.foreground = 30 + kAnsiColour[colour & 7];
    }
    parts.background = 40 + kAnsiColour[pen.background & 7];
    return parts;
  };
  auto next = parts(wanted);
  std::string sgr;
  auto add = [&sgr](int value) {
    if (!sgr.empty()) sgr += ";";
    sgr += Number(value);
  };
  // Both colours are always given: the terminal's default colours are never used.
  if (!pen_ || (parts(*pen_).bold && !next.bold) || (parts(*pen_).blink && !next.blink)) {
    add(0);
    if (next.bold) add(1);
    if (next.blink) add(5);
    add(next.foreground);
    add(next.background);
  } else {
    auto last = parts(*pen_);
    if (next.bold && !last.bold) add(1);
    if (next.blink && !last.blink) add(5);
    if (next.foreground != last.foreground) add(next.foreground);
    if (next.background != last.background) add(next.background);
  }
  if (!sgr.empty()) out_ += "\x1b[" + sgr + "m";  // select graphic rendition
  pen_ = wanted;
}

void AnsiDisplay::ResetScrollRegion() {
  if (features_.scrollRegion.empty()) {
    out_ += "\x1b[r";  // scroll region: the whole terminal
  } else {
    out_ += ExpandTerminfo(features_.scrollRegion, 0, rows_ - 1);
  }
  regionSet_ = false;
  terminalRow_ = terminalColumn_ = 0;  // the cursor went home
}

void AnsiDisplay::EmitCursorStyle(console::CursorStyle style) {
  if (style == console::CursorStyle::Hidden) {
    out_ += features_.hideCursor;
  } else {
    if (!shownStyle_ || *shownStyle_ == console::CursorStyle::Hidden) out_ += features_.showCursor;
    bool underline = style == console::CursorStyle::Underline;
    // Hiding the cursor keeps its shape, so a shape already shown is not sent again; the Linux
    // console's cursor sizes are reset by showing it.
    if (!features_.linuxConsole && shownShape_ == style) {
      shownStyle_ = style;
      return;
    }
    shownShape_ = style;
    if (features_.linuxConsole) {
      out_ += underline ? "\x1b[?2c" : "\x1b[?4c";  // cursor size: underline, lower half
    } else if (features_.cursorShape.empty()) {
      out_ += underline ? "\x1b[4 q" : "\x1b[2 q";  // steady underline, steady block
    } else {
      out_ += ExpandTerminfo(features_.cursorShape, underline ? 4 : 2);
    }
    shapeChanged_ = true;
  }
  shownStyle_ = style;
}

void AnsiDisplay::PlainGlyph(std::string_view glyph, std::uint8_t code) {
  if (plainWrapPending_) {
    // Teletype output wraps after column 80 even on a wider terminal.
    out_ += "\r\n";
    plainColumn_ = 1;
    PlainLineFeed();
  }
  out_ += glyph;
  int row = plainRow_ - top_ + 1;
  if (row >= 1 && row <= console::kRows && pen_) {
    console::Cell cell{code, pen_->foreground, pen_->background};
    wanted_[row - 1][plainColumn_ - 1] = cell;
    shown_[row - 1][plainColumn_ - 1] = cell;
    plainCells_[row - 1][plainColumn_ - 1] = true;
  }
  if (plainColumn_ == console::kColumns) {
    plainWrapPending_ = true;
  } else {
    ++plainColumn_;
  }
}

void AnsiDisplay::PlainLineFeed() {
  plainWrapPending_ = false;
  if (lineFeedReturns_) plainColumn_ = 1;
  if (plainRow_ < rows_) {
    ++plainRow_;
  } else {
    // The terminal scrolled: the viewport's rows moved up with its content.
    --top_;
  }
}

void AnsiDisplay::Send() {
  if (out_.empty()) return;
  sink_(out_);
  out_.clear();
}

}  // namespace host
