// AnsiDisplay: the screen model's changes as escape sequences, one write per flush.
#include "host/terminal/AnsiDisplay.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "host/charset/Cp437.h"
#include "host/terminal/Terminfo.h"

namespace host {

namespace {

constexpr int kScrollRows = console::kScrollRows;
constexpr int kColumns = console::kColumns;

// PC colour order (blue, green, cyan, red, ...) to ANSI order (red, green, yellow, blue, ...).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// About what an insert, delete or erase sequence costs, in cells it must save to be worth it.
constexpr int kSequenceCost = 4;

std::string Number(int value) { return std::to_string(value); }

std::size_t Index(int oneBased) { return static_cast<std::size_t>(oneBased - 1); }

// A pen's colours as select graphic rendition gives them; with fewer than 16 colours a bright
// foreground is the dark one in bold.
struct Rendition {
  bool bold;
  bool blink;
  int foreground;
  int background;
};

Rendition RenditionOf(std::uint8_t foreground, std::uint8_t background, int colours) {
  const int colour = foreground & 15;
  const bool bright = colour >= 8;
  const bool sixteen = colours >= 16;
  return {bright && !sixteen, foreground >= 16, (bright && sixteen ? 90 : 30) + kAnsiColour[colour & 7],
          40 + kAnsiColour[background & 7]};
}

// Calls `visit` with each column (1 to 80) whose bit is set, from left to right, looking at the
// set bits only.
template <typename Visit>
void ForEachColumn(const console::ScreenCells::RowMask& mask, Visit visit) {
  using RowMask = console::ScreenCells::RowMask;
  constexpr int kWordBits = 64;
  const std::uint64_t words[] = {(mask & RowMask(~std::uint64_t{0})).to_ullong(), (mask >> kWordBits).to_ullong()};
  for (int word = 0; word < 2; ++word) {
    for (std::uint64_t bits = words[word]; bits != 0; bits &= bits - 1) {
      visit(word * kWordBits + std::countr_zero(bits) + 1);
    }
  }
}

}  // namespace

AnsiDisplay::AnsiDisplay(Sink sink, TerminalFeatures features, int terminalRows,
                         int terminalColumns, int viewportTop, bool lineFeedReturns)
    : sink_(std::move(sink)),
      features_(std::move(features)),
      glyphs_(features_.codeset, features_.enterLineDrawing.empty() || features_.exitLineDrawing.empty()
                                     ? std::string_view()
                                     : std::string_view(features_.lineDrawingPairs)),
      rows_(terminalRows),
      columns_(terminalColumns),
      top_(viewportTop),
      lineFeedReturns_(lineFeedReturns),
      plain_(terminalRows, lineFeedReturns, features_.bell) {
  pendingShifts_.reserve(kMaxPendingShifts);
}

void AnsiDisplay::ScrollUp(console::Cell blank) {
  // Cells the model changed before the scroll keep their marks on the rows they moved to; only
  // the moves of cells already told must reach the terminal before its rows move.
  SendShifts(0);
  if (known_.marginsSet) ResetMargins();
  const int first = std::max(TerminalRow(1), 1);
  const int last = std::min(TerminalRow(kScrollRows), rows_);
  const bool scrolled = first < last;
  if (scrolled) {
    // The terminal scrolls its own rows, so the shell's text above the program's moves with it.
    if (features_.scrollRegion.empty()) {
      out_ += "\x1b[" + Number(first) + ";" + Number(last) + "r";  // set scroll region
    } else {
      out_ += ExpandTerminfo(features_.scrollRegion, first - 1, last - 1);
    }
    known_.regionSet = true;
    known_.ForgetCursor();  // setting the region homes the cursor
    if (features_.backColourErase) SetPen(blank.foreground, blank.background);
    MoveTo(last, 1);
    out_ += "\n";  // line feed at the region's bottom: scroll it up
    known_.CursorAt(last, 1);
  }
  std::move(stale_.begin() + 1, stale_.begin() + kScrollRows, stale_.begin());
  plain_.ScrollUp();
  // A terminal with background colour erase scrolled in a blank row in the pen's colours, the
  // blank's; any other shows the new row in its default colours until it is sent.
  if (scrolled && features_.backColourErase) {
    stale_[Index(kScrollRows)].reset();
  } else {
    stale_[Index(kScrollRows)].set();
  }
  if (!scrolled) {
    // The terminal's rows stayed where they were: every row is sent again where it moved to.
    for (int row = 1; row <= kScrollRows; ++row) stale_[Index(row)].set();
  }
}

bool AnsiDisplay::ShiftCells(const console::ScreenCells& screen, int row, int column, int count,
                             console::Cell blank) {
  screen_ = &screen;
  if (finished_ || plain_.Begun() || count == 0 || !Visible(TerminalRow(row))) return false;
  // On a wider terminal the move would take the shell's text beyond column 80 along, unless the
  // terminal confines it to columns 1 to 80 with its left and right margins.
  if (columns_ < kColumns || (columns_ > kColumns && !features_.leftRightMargins)) return false;
  if (plain_.WroteInRow(row).any()) return false;
  if (pendingShifts_.size() >= kMaxPendingShifts) return false;
  // Worth it only where more cells keep their look by being moved than the sequence costs.
  const int by = std::abs(count);
  int saved = 0;
  for (int c = column; c <= kColumns; ++c) {
    const int source = c - count;
    if (source < column || source > kColumns) continue;
    if (!console::LooksSame(screen.At(row, source), screen.At(row, c))) ++saved;
  }
  if (saved <= kSequenceCost) return false;
  pendingShifts_.push_back({row, column, count, blank});

  // What the terminal is not known to show moves with the cells; the blanks it brings in take the
  // pen's background only where it erases in the current colours.
  RowMask& stale = stale_[Index(row)];
  RowMask moved = stale;
  for (int c = column; c <= kColumns; ++c) {
    const int source = c - count;
    const bool comingIn = count > 0 ? c < column + by : c > kColumns - by;
    moved[Index(c)] =
        comingIn ? !features_.backColourErase : source >= column && source <= kColumns && stale[Index(source)];
  }
  stale = moved;
  return true;
}

void AnsiDisplay::SetCursor(int row, int column) {
  cursorRow_ = std::clamp(row, 1, console::kRows);
  cursorColumn_ = std::clamp(column, 1, kColumns + 1);
}

void AnsiDisplay::SetCursorStyle(console::CursorStyle style) { wantedStyle_ = style; }

// The terminal has no border; the colour is not shown.
void AnsiDisplay::SetBorder(int) {}

void AnsiDisplay::Bell() { out_ += features_.bell; }

void AnsiDisplay::Flush(const console::ScreenCells& screen) {
  screen_ = &screen;
  if (finished_) return;
  const TerminalCursor at = CursorOnTerminal();
  flushTarget_ = at;
  savePoint_.reset();
  EmitCells(screen);
  flushTarget_.reset();
  if (known_.regionSet) ResetScrollRegion();
  ReturnTo(at);
  if (known_.cursorStyle != wantedStyle_) EmitCursorStyle(wantedStyle_);
  Send();
}

void AnsiDisplay::ReturnTo(const TerminalCursor& at) {
  if (known_.StandsAt(at.row, at.column)) return;
  // Where the cursor stood at its resting place during the flush, a save there and a restore now
  // may cost less than a move.
  constexpr std::size_t kSaveAndRestore = 4;
  if (!savePoint_ || MoveBytes(at.row, at.column).size() <= kSaveAndRestore) {
    MoveTo(at.row, at.column);
    return;
  }
  out_.insert(savePoint_->offset, "\x1b" "7");  // save cursor (and pen)
  out_ += "\x1b" "8";                            // restore cursor (and pen)
  known_.pen = savePoint_->pen;
  // Terminals differ in whether the restore brings the character sets back as well, and the
  // line-drawing set may have been named after the save.
  known_.lineDrawing.reset();
  known_.lineDrawingNamed = false;
  known_.CursorAt(at.row, at.column);
}

void AnsiDisplay::WritePlain(std::string_view text) {
  if (finished_) return;
  SendShifts(0);
  if (known_.regionSet) ResetScrollRegion();
  if (known_.marginsSet) ResetMargins();
  if (!plain_.Begun()) plain_.Begin(CursorOnTerminal());
  const TerminalCursor from = plain_.Cursor();
  MoveTo(from.row, from.column);
  if (!known_.pen) SetPen(7, 0);
  plain_.Write(text, known_.pen.value_or(Pen{}), top_, out_, [this](std::uint8_t code) { EmitGlyph(code); });
  const TerminalCursor at = plain_.Cursor();
  known_.CursorAt(at.row, at.wrapPending ? 0 : at.column);
  Send();
}

void AnsiDisplay::Resize(int terminalRows, int terminalColumns) {
  rows_ = terminalRows;
  columns_ = terminalColumns;
  if (top_ + console::kRows - 1 > rows_) top_ = std::max(1, rows_ - console::kRows + 1);
  plain_.Resize(rows_);
  Redraw();
}

void AnsiDisplay::Redraw() {
  for (auto& row : stale_) row.set();
  pendingShifts_.clear();
  // Margins the terminal may still have are given up; the next insert sets them again.
  if (known_.marginsSet) ResetMargins();
  known_.Forget();
}

void AnsiDisplay::Refresh() {
  if (screen_ != nullptr) {
    Flush(*screen_);
  } else {
    Send();
  }
}

void AnsiDisplay::Finish() {
  if (finished_) return;
  // The model may be gone by now; only what its last flush told is known.
  screen_ = nullptr;
  pendingShifts_.clear();
  if (known_.regionSet) ResetScrollRegion();
  if (known_.marginsSet) ResetMargins();
  SetLineDrawing(false);
  const TerminalCursor at = CursorOnTerminal();
  out_ += features_.resetAttributes;
  known_.pen.reset();
  MoveTo(at.row, at.column);
  // The shell's prompt comes back at the start of the row below the program's last output.
  if (at.column != 1 || at.wrapPending) out_ += "\r\n";
  out_ += features_.showCursor;
  if (shapeChanged_) out_ += features_.resetCursorShape;
  Send();
  finished_ = true;
}

std::string ModeResetBytes(const TerminalFeatures& features) {
  std::string bytes = "\x1b" "7";  // save cursor: resetting the region homes it
  bytes += "\x1b[r";                // scroll region off
  if (features.leftRightMargins) bytes += "\x1b[?69l";  // left and right margins off
  bytes += "\x1b" "8";              // restore cursor
  bytes += features.resetAttributes;
  bytes += features.showCursor;
  bytes += features.resetCursorShape;
  // The line-drawing set off, where the screen may have used it.
  if (!NamesUtf8(features.codeset)) bytes += features.exitLineDrawing;
  bytes += "\r\n";
  return bytes;
}

TerminalCursor AnsiDisplay::CursorOnTerminal() const {
  if (plain_.Begun()) return plain_.Cursor();
  // Column 81 (past the end) shows on column 80.
  return {std::clamp(TerminalRow(cursorRow_), 1, std::max(rows_, 1)), std::min(cursorColumn_, kColumns),
          cursorColumn_ > kColumns};
}

void AnsiDisplay::EmitCells(const console::ScreenCells& screen) {
  for (auto& row : sent_) row.reset();
  for (int row = 1; row <= console::kRows; ++row) {
    // Most flushes change a cell or two: a row with nothing to send or move is passed over.
    if (pendingShifts_.empty() && screen.ChangedInRow(row).none() && stale_[Index(row)].none()) continue;
    EmitRow(screen, row);
  }
  pendingShifts_.clear();
}

void AnsiDisplay::EmitRow(const console::ScreenCells& screen, int row) {
  SendShifts(row);
  const std::size_t r = Index(row);
  const RowMask send = (screen.ChangedInRow(row) | stale_[r]) & screen.WrittenInRow(row) & ~plain_.WroteInRow(row);
  // Teletype output the terminal may no longer show is written again as it was.
  const RowMask repaint = stale_[r] & plain_.WroteInRow(row);
  stale_[r].reset();
  const int terminalRow = TerminalRow(row);
  // A cell the program never wrote keeps whatever the shell left there.
  if ((send | repaint).none() || !Visible(terminalRow)) return;

  // A row that ends in blanks of one background may be finished by erasing to its end.
  const int eraseFrom = EraseFrom(screen, row, send);
  const int last = std::min({kColumns, columns_, eraseFrom - 1});
  ForEachColumn(send | repaint, [&](int c) {
    if (c > last) return;
    if (repaint[Index(c)]) {
      EmitCell(terminalRow, c, plain_.CellAt(row, c));
    } else {
      EmitCell(terminalRow, c, screen.At(row, c));
    }
  });
  if (eraseFrom <= kColumns) {
    const console::Cell& blank = screen.At(row, eraseFrom);
    MoveTo(terminalRow, eraseFrom);
    const std::optional<Pen>& pen = known_.pen;
    SetPen(pen && pen->background == blank.background ? pen->foreground : blank.foreground, blank.background);
    out_ += "\x1b[K";  // erase to the end of the line
    for (int c = eraseFrom; c <= kColumns; ++c) sent_[r].set(Index(c));
  }
}

int AnsiDisplay::EraseFrom(const console::ScreenCells& screen, int row, const RowMask& send) const {
  constexpr int kNone = kColumns + 1;
  // The terminal erases in the pen's background and holds nothing of the shell's beyond column 80;
  // only cells to send count towards the erase, so a row with a few of them has none.
  if (columns_ != kColumns || !features_.backColourErase || send.count() <= static_cast<std::size_t>(kSequenceCost))
    return kNone;
  const RowMask& plain = plain_.WroteInRow(row);
  const console::Cell& lastCell = screen.At(row, kColumns);
  int start = kColumns + 1;
  while (start > 1) {
    const int c = start - 1;
    const console::Cell& cell = screen.At(row, c);
    if (!screen.Written(row, c) || plain[Index(c)] || cell.character != ' ' ||
        cell.background != lastCell.background) {
      break;
    }
    start = c;
  }
  int erased = 0;
  int firstSent = kColumns + 1;
  for (int c = start; c <= kColumns; ++c) {
    if (!send[Index(c)]) continue;
    ++erased;
    firstSent = std::min(firstSent, c);
  }
  return erased > kSequenceCost ? firstSent : kNone;
}

void AnsiDisplay::SendShifts(int row) {
  for (const Shift& shift : pendingShifts_) {
    if (row != 0 && shift.row != row) continue;
    const int terminalRow = TerminalRow(shift.row);
    if (!Visible(terminalRow)) continue;
    if (columns_ > kColumns && !known_.marginsSet) {
      out_ += "\x1b[?69h";   // left and right margins on
      out_ += "\x1b[1;80s";  // left and right margins: columns 1 to 80 (homes the cursor)
      known_.marginsSet = true;
      known_.ForgetCursor();
    }
    MoveTo(terminalRow, shift.column);
    // The blanks the terminal brings in take the pen's background where it erases in colour.
    if (features_.backColourErase && (!known_.pen || known_.pen->background != shift.blank.background)) {
      SetPen(shift.blank.foreground, shift.blank.background);
    }
    const int by = std::abs(shift.count);
    // Insert or delete characters; the count is left out where it is 1.
    out_ += "\x1b[" + (by > 1 ? Number(by) : std::string()) + (shift.count > 0 ? "@" : "P");
  }
  if (row == 0) {
    pendingShifts_.clear();
  } else {
    std::erase_if(pendingShifts_, [row](const Shift& shift) { return shift.row == row; });
  }
}

void AnsiDisplay::EmitCell(int terminalRow, int column, const console::Cell& cell) {
  // After a glyph in the last column the next glyph wraps by itself onto the row below.
  if (!WrapsTo(terminalRow, column)) MoveTo(terminalRow, column);
  SetPen(cell.foreground, cell.background);
  EmitGlyph(cell.character);
  AfterGlyph(terminalRow, column);
  const int row = terminalRow - top_ + 1;
  if (row >= 1 && row <= console::kRows) sent_[Index(row)].set(Index(column));
}

void AnsiDisplay::AfterGlyph(int terminalRow, int column) {
  known_.row = terminalRow;
  known_.wrapPending = column == columns_;
  known_.column = known_.wrapPending ? 0 : column + 1;
  // At the right margin some terminals wait to wrap and others write on beyond it.
  if (known_.marginsSet && column == kColumns) known_.column = 0;
  NoteCursor();
}

bool AnsiDisplay::WrapsTo(int terminalRow, int column) const {
  return known_.wrapPending && features_.autoWrap && column == 1 && terminalRow == known_.row + 1 &&
         known_.row < rows_ && !known_.regionSet;
}

void AnsiDisplay::MoveTo(int terminalRow, int column) {
  out_ += MoveBytes(terminalRow, column);
  known_.CursorAt(terminalRow, column);
  NoteCursor();
}

void AnsiDisplay::NoteCursor() {
  if (flushTarget_ && known_.StandsAt(flushTarget_->row, flushTarget_->column)) {
    savePoint_ = SavePoint{out_.size(), known_.pen};
  }
}

std::string AnsiDisplay::MoveBytes(int terminalRow, int column) const {
  if (known_.StandsAt(terminalRow, column)) return "";
  std::string absolute = features_.cursorAddress.empty()
                             ? "\x1b[" + Number(terminalRow) + ";" + Number(column) + "H"  // cursor position
                             : ExpandTerminfo(features_.cursorAddress, terminalRow - 1, column - 1);
  // From a known place a relative move is often shorter; the absolute one is always right.
  std::string relative;
  if (WrapsTo(terminalRow, column)) {
    // The cell below is written again, which wraps onto it, and the cursor steps back.
    std::string glyph = KnownCellsBetween(terminalRow, 1, 2);
    if (!glyph.empty()) relative = glyph + "\b";
  } else if (!known_.wrapPending && known_.column != 0) {
    const int from = known_.column;
    if (terminalRow == known_.row + 1 && column == 1 && known_.row < rows_ && !known_.regionSet) {
      // The next row; short of the bottom a line feed does not scroll.
      relative = lineFeedReturns_ ? "\n" : "\r\n";
    } else if (terminalRow <= known_.row && known_.row - terminalRow <= 1) {
      if (terminalRow < known_.row) relative = "\x1b[A";  // cursor up
      if (column == 1) {
        relative += "\r";
      } else if (column < from && from - column <= 4) {
        relative.append(static_cast<std::size_t>(from - column), '\b');
      } else if (column < from) {
        relative += "\x1b[" + Number(from - column) + "D";  // cursor back
      } else if (column > from) {
        std::string over = terminalRow == known_.row ? KnownCellsBetween(terminalRow, from, column) : "";
        // Cursor forward, unless writing the cells passed over again is shorter.
        relative += !over.empty() ? over : "\x1b[" + Number(column - from) + "C";
      }
    }
  }
  return !relative.empty() && relative.size() < absolute.size() ? relative : absolute;
}

std::string AnsiDisplay::KnownCellsBetween(int terminalRow, int from, int to) const {
  // Writing the cells again moves the cursor over them; it only works where the terminal is known
  // to show them, in the colours the pen already has.
  const int row = terminalRow - top_ + 1;
  const std::optional<Pen>& pen = known_.pen;
  if (screen_ == nullptr || row < 1 || row > console::kRows || !pen || to - from > 4) return "";
  // The model has already moved the cells of a row whose move the terminal has not seen yet.
  if (std::any_of(pendingShifts_.begin(), pendingShifts_.end(),
                  [row](const Shift& shift) { return shift.row == row; })) {
    return "";
  }
  const std::size_t r = Index(row);
  std::string glyphs;
  for (int c = from; c < to; ++c) {
    const std::size_t i = Index(c);
    const console::Cell& cell = screen_->At(row, c);
    const bool shown = screen_->Written(row, c) && !plain_.WroteInRow(row)[i] && !stale_[r][i] &&
                       (!screen_->Changed(row, c) || sent_[r][i]);
    const Cp437Glyphs::Glyph& glyph = glyphs_[cell.character];
    if (!shown || cell.background != pen->background ||
        (cell.character != ' ' && cell.foreground != pen->foreground) ||
        (glyphs_.UsesLineDrawing() && known_.lineDrawing != glyph.lineDrawing)) {
      return "";
    }
    glyphs += glyph.bytes;
  }
  return glyphs;
}

void AnsiDisplay::SetPen(std::uint8_t foreground, std::uint8_t background) {
  const Pen wanted{foreground, static_cast<std::uint8_t>(background & 7)};
  std::optional<Pen>& pen = known_.pen;
  if (pen == wanted) return;
  // A terminal of fewer than 8 colours gets the text without any.
  if (features_.colours < 8) {
    pen = wanted;
    return;
  }
  const Rendition next = RenditionOf(wanted.foreground, wanted.background, features_.colours);
  std::string sgr;
  auto add = [&sgr](int value) {
    if (!sgr.empty()) sgr += ";";
    sgr += Number(value);
  };
  const Rendition previous = pen ? RenditionOf(pen->foreground, pen->background, features_.colours) : next;
  // Both colours are always given: the terminal's default colours are never used.
  if (!pen || (previous.bold && !next.bold) || (previous.blink && !next.blink)) {
    add(0);
    if (next.bold) add(1);
    if (next.blink) add(5);
    add(next.foreground);
    add(next.background);
  } else {
    if (next.bold && !previous.bold) add(1);
    if (next.blink && !previous.blink) add(5);
    if (next.foreground != previous.foreground) add(next.foreground);
    if (next.background != previous.background) add(next.background);
  }
  if (!sgr.empty()) out_ += "\x1b[" + sgr + "m";  // select graphic rendition
  pen = wanted;
}

void AnsiDisplay::ResetScrollRegion() {
  if (features_.scrollRegion.empty()) {
    out_ += "\x1b[r";  // scroll region: the whole terminal
  } else {
    out_ += ExpandTerminfo(features_.scrollRegion, 0, rows_ - 1);
  }
  known_.regionSet = false;
  known_.ForgetCursor();  // the cursor went home
}

void AnsiDisplay::ResetMargins() {
  out_ += "\x1b[?69l";  // left and right margins off
  known_.marginsSet = false;
  known_.ForgetCursor();  // the cursor went home
}

void AnsiDisplay::EmitCursorStyle(console::CursorStyle style) {
  if (style == console::CursorStyle::Hidden) {
    out_ += features_.hideCursor;
  } else {
    if (!known_.cursorStyle || *known_.cursorStyle == console::CursorStyle::Hidden) out_ += features_.showCursor;
    const bool underline = style == console::CursorStyle::Underline;
    // Hiding the cursor keeps its shape, so a shape already shown is not sent again; the Linux
    // console's cursor sizes are reset by showing it.
    if (!features_.linuxConsole && known_.cursorShape == style) {
      known_.cursorStyle = style;
      return;
    }
    known_.cursorShape = style;
    if (features_.linuxConsole) {
      out_ += underline ? "\x1b[?2c" : "\x1b[?4c";  // cursor size: underline, lower half
    } else if (features_.cursorShape.empty()) {
      out_ += underline ? "\x1b[4 q" : "\x1b[2 q";  // steady underline, steady block
    } else {
      out_ += ExpandTerminfo(features_.cursorShape, underline ? 4 : 2);
    }
    shapeChanged_ = true;
  }
  known_.cursorStyle = style;
}

void AnsiDisplay::EmitGlyph(std::uint8_t code) {
  const Cp437Glyphs::Glyph& glyph = glyphs_[code];
  SetLineDrawing(glyph.lineDrawing);
  out_ += glyph.bytes;
}

void AnsiDisplay::SetLineDrawing(bool on) {
  if (!glyphs_.UsesLineDrawing() || known_.lineDrawing == on) return;
  if (on && !known_.lineDrawingNamed) {
    out_ += features_.enableLineDrawing;  // some terminals name their line-drawing set first
    known_.lineDrawingNamed = true;
  }
  out_ += on ? features_.enterLineDrawing : features_.exitLineDrawing;
  known_.lineDrawing = on;
}

void AnsiDisplay::Send() {
  if (out_.empty()) return;
  sink_(out_);
  out_.clear();
}

}  // namespace host
