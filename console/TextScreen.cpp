// TextScreen: the screen model and its write rules; the Display reads the cells at each flush.
#include "console/TextScreen.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "runtime/ProgramEnd.h"

namespace console {

namespace {

constexpr std::uint8_t kBell = 7;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kHome = 11;
constexpr std::uint8_t kFormFeed = 12;
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kCursorRight = 28;
constexpr std::uint8_t kCursorLeft = 29;
constexpr std::uint8_t kCursorUp = 30;
constexpr std::uint8_t kCursorDown = 31;

constexpr int kLastForeground = 31;
constexpr int kLastColour = 15;
constexpr int kOmitted = -1;
// Every column past the row's end counts alike on a plain output; the cap keeps a long run of
// output from overflowing the count.
constexpr int kPlainColumnCap = 1 << 20;

// TAB stops are columns 9, 17, ..., 73 and 81.
bool AtTabStop(int column) { return (column - 1) % 8 == 0; }
int NextTabStop(int column) { return (column - 1) / 8 * 8 + 9; }

// The column on a plain output after one byte: TAB to the next stop, 10 to 13 back to column 1,
// every other byte one on. There is no row width on a plain output, so the count does not wrap.
int PlainColumnAfter(int column, std::uint8_t byte) {
  if (byte >= kLineFeed && byte <= kCarriageReturn) return 1;
  if (column >= kPlainColumnCap) return column;
  return byte == kTab ? NextTabStop(column) : column + 1;
}

bool ValidColour(int value, int last) { return value == kOmitted || (value >= 0 && value <= last); }

// The columns (counted from 0) for which `holds` is true, gathered a word of the mask at a time.
template <typename Holds>
ScreenCells::RowMask ColumnsWhere(Holds holds) {
  auto word = [&](std::size_t from, std::size_t to) {
    std::uint64_t bits = 0;
    for (std::size_t c = to; c-- > from;) bits = bits << 1 | std::uint64_t{holds(c)};
    return ScreenCells::RowMask(bits) << from;
  };
  constexpr std::size_t kWordBits = 64;
  return word(0, kWordBits) | word(kWordBits, kColumns);
}

}  // namespace

TextScreen::TextScreen(Display& display, PlainOutput* redirected, int startRow, int startColumn)
    : display_(display), redirected_(redirected) {
  for (auto& row : cells_.cells_) row.fill(Blank());
  cursor_.row = std::clamp(startRow, 1, kRows);
  cursor_.column = std::clamp(startColumn, 1, kColumns);
  // Row 25 does not scroll, so a shell prompt left there would be written over: start on row 24
  // with rows 1 to 24 moved up to make room.
  if (cursor_.row == kRows) {
    cursor_.row = kScrollRows;
    ScrollUp();
  }
}

void TextScreen::ClearScreen() {
  for (int row = 1; row <= kScrollRows; ++row) ClearRow(row);
  DrawKeyLabelRow();
  cursor_ = {1, 1};
}

void TextScreen::SetColour(int foreground, int background, int border, std::source_location caller) {
  const bool anyGiven = foreground != kOmitted || background != kOmitted || border != kOmitted;
  if (!anyGiven || !ValidColour(foreground, kLastForeground) || !ValidColour(background, kLastColour) ||
      !ValidColour(border, kLastColour)) {
    runtime::RaiseError(runtime::ErrorNumber::IllegalFunctionCall, caller);
  }
  if (foreground != kOmitted) foreground_ = foreground;
  if (background != kOmitted) background_ = background;
  if (border != kOmitted) {
    border_ = border;
    display_.SetBorder(border_);
  }
}

void TextScreen::MoveCursor(int row, int column, std::source_location caller) {
  // Row 25 belongs to the key labels while they are shown.
  const int lastRow = keyLabelLine_ ? kScrollRows : kRows;
  if (row < 1 || row > lastRow || column < 1 || column > kColumns) {
    runtime::RaiseError(runtime::ErrorNumber::IllegalFunctionCall, caller);
  }
  cursor_ = {row, column};
}

void TextScreen::WriteText(const runtime::Text& text) {
  if (redirected_ != nullptr) {
    WritePlainText(text, true);
    return;
  }
  // The fit rule: a text that does not fit on the rest of the row starts on a fresh one, unless
  // the cursor already stands at column 1.
  const auto length = text.size();
  const auto room = static_cast<std::size_t>(kColumns + 1 - cursor_.column);
  if (length > room && cursor_.column != 1) NewLine();
  for (char character : text) WriteCharacter(static_cast<std::uint8_t>(character));
}

void TextScreen::WriteLine(const runtime::Text& text) {
  WriteText(text);
  if (redirected_ != nullptr) {
    SendPlain("\r\n");
  } else {
    NewLine();
  }
}

void TextScreen::Beep() {
  if (redirected_ != nullptr) {
    // The bell is a byte like any other on a plain output, so it counts one column.
    SendPlain(std::string_view("\a", 1));
  } else {
    display_.Bell();
  }
}

void TextScreen::NewLine() {
  if (cursor_.row >= kScrollRows) {
    ScrollUp();
    cursor_ = {kScrollRows, 1};
  } else {
    cursor_ = {cursor_.row + 1, 1};
  }
}

void TextScreen::WriteRunOn(const runtime::Text& text) {
  if (redirected_ != nullptr) {
    WritePlainText(text, false);
    return;
  }
  for (char character : text) WriteCharacter(static_cast<std::uint8_t>(character));
}

void TextScreen::PutGlyph(std::uint8_t character) {
  if (cursor_.column > kColumns) NewLine();
  Store(character);
}

void TextScreen::CursorBack() {
  if (cursor_.column > 1) {
    --cursor_.column;
  } else if (cursor_.row > 1) {
    cursor_ = {cursor_.row - 1, kColumns};
  }
}

void TextScreen::ShiftRun(CursorPosition from, int length, int count) {
  if (length <= 0 || count == 0) return;
  // The run's cells counted along the rows from the top left; the moved cells reach `count`
  // further on for an insert.
  const int first = (from.row - 1) * kColumns + (from.column - 1);
  const int last = first + length - 1 + std::max(count, 0);
  for (int row = std::max(first / kColumns + 1, 1); row <= std::min(last / kColumns + 1, kScrollRows); ++row) {
    ShiftRow(row, row == from.row ? from.column : 1, count);
  }
}

void TextScreen::SetCursorStyle(CursorStyle style) {
  // A cursor that becomes visible must already stand where the model has it.
  SyncCursor();
  display_.SetCursorStyle(style);
}

void TextScreen::SetKeyLabelLine(bool on) {
  keyLabelLine_ = on;
  DrawKeyLabelRow();
}

void TextScreen::Flush() {
  SyncCursor();
  display_.Flush(cells_);
  for (auto& row : cells_.changed_) row.reset();
  if (redirected_ != nullptr) redirected_->Flush();
}

void TextScreen::WriteConsole(std::string_view text) {
  if (redirected_ != nullptr) {
    SendPlain(text);
    redirected_->Flush();
    return;
  }
  Flush();
  display_.WritePlain(text);
  display_.Flush(cells_);
  // The teletype output moved the terminal's cursor where the model cannot follow.
  shownCursor_ = {0, 0};
}

void TextScreen::WriteRedirected(std::string_view bytes) {
  if (redirected_ != nullptr) SendPlain(bytes);
}

const Cell& TextScreen::CellAt(int row, int column) const {
  if (row < 1 || row > kRows || column < 1 || column > kColumns) throw std::out_of_range("TextScreen::CellAt");
  return cells_.At(row, column);
}

void TextScreen::WriteCharacter(std::uint8_t character) {
  switch (character) {
    case kBell:
      display_.Bell();
      return;
    case kTab:
      // Each blank goes by the character rule: a TAB met at column 81 starts on the next row.
      PutGlyph(' ');
      while (!AtTabStop(cursor_.column)) PutGlyph(' ');
      return;
    case kLineFeed:
    case kCarriageReturn:
      NewLine();
      return;
    case kHome:
      cursor_ = {1, 1};
      return;
    case kFormFeed:
      ClearScreen();
      return;
    case kCursorRight:
      if (cursor_.column < kColumns) {
        ++cursor_.column;
      } else if (cursor_.row < kScrollRows) {
        cursor_ = {cursor_.row + 1, 1};
      }
      return;
    case kCursorLeft:
      if (cursor_.column > 1) {
        --cursor_.column;
      } else if (cursor_.row != 1 && cursor_.row != kRows) {
        cursor_ = {cursor_.row - 1, kColumns};
      }
      return;
    case kCursorUp:
      if (cursor_.row != 1 && cursor_.row != kRows) --cursor_.row;
      return;
    case kCursorDown:
      if (cursor_.row < kScrollRows) ++cursor_.row;
      return;
    default:
      PutGlyph(character);
      return;
  }
}

void TextScreen::Store(std::uint8_t character) {
  Put(cursor_.row, cursor_.column,
      Cell{character, static_cast<std::uint8_t>(foreground_), static_cast<std::uint8_t>(background_ % 8)});
  ++cursor_.column;
}

void TextScreen::Put(int row, int column, Cell cell) {
  const auto r = static_cast<std::size_t>(row - 1);
  const auto c = static_cast<std::size_t>(column - 1);
  Cell& stored = RowToWrite(r)[c];
  // A cell the program writes for the first time is sent even when the model holds the same: the
  // terminal may still show the shell's text there.
  if (!cells_.written_[r][c] || !LooksSame(stored, cell)) cells_.changed_[r].set(c);
  cells_.written_[r].set(c);
  stored = cell;
}

void TextScreen::PutRow(int row, const Row& cells) {
  const auto r = static_cast<std::size_t>(row - 1);
  Row& stored = RowToWrite(r);
  // Put's marks for the whole row in one pass: each column whose look changes, and every column
  // the program had not written yet.
  cells_.changed_[r] |=
      ColumnsWhere([&](std::size_t c) { return !LooksSame(stored[c], cells[c]); }) | ~cells_.written_[r];
  cells_.written_[r].set();
  stored = cells;
}

void TextScreen::ClearRow(int row) {
  const auto r = static_cast<std::size_t>(row - 1);
  const Cell blank = Blank();
  std::optional<Cell>& wasBlank = cells_.blankRows_[r];
  // The marks Put would give each cell. A row that is all one blank changes its look only with
  // the background; any other row is compared cell by cell, and none of its cells is written.
  ScreenCells::RowMask changed = ~cells_.written_[r];
  if (wasBlank) {
    if (wasBlank->background != blank.background) changed.set();
  } else {
    const Row& stored = cells_.cells_[r];
    changed |= ColumnsWhere([&](std::size_t c) { return !LooksSame(stored[c], blank); });
  }
  cells_.changed_[r] |= changed;
  cells_.written_[r].set();
  wasBlank = blank;
}

TextScreen::Row& TextScreen::RowToWrite(std::size_t r) {
  std::optional<Cell>& blank = cells_.blankRows_[r];
  if (blank) {
    cells_.cells_[r].fill(*blank);
    blank.reset();
  }
  return cells_.cells_[r];
}

void TextScreen::ShiftRow(int row, int column, int count) {
  const auto r = static_cast<std::size_t>(row - 1);
  const auto from = static_cast<std::size_t>(column - 1);
  const auto width = static_cast<std::size_t>(kColumns);
  const auto by = static_cast<std::size_t>(std::abs(count));
  if (by >= width - from) return;  // nothing would move: the rewrite covers it all
  // The shell's text must not move: only a row the program wrote from there to its end moves.
  for (std::size_t c = from; c < width; ++c) {
    if (!cells_.written_[r][c]) return;
  }
  const Cell blank = Blank();
  auto& cells = RowToWrite(r);
  Row moved = cells;
  ScreenCells::RowMask changed = cells_.changed_[r];
  ScreenCells::RowMask comingIn;
  if (count > 0) {
    for (std::size_t c = width; c-- > from + by;) {
      moved[c] = cells[c - by];
      changed[c] = changed[c - by];
    }
    for (std::size_t c = from; c < from + by; ++c) comingIn.set(c);
  } else {
    for (std::size_t c = from; c + by < width; ++c) {
      moved[c] = cells[c + by];
      changed[c] = changed[c + by];
    }
    for (std::size_t c = width - by; c < width; ++c) comingIn.set(c);
  }
  for (std::size_t c = 0; c < width; ++c) {
    if (comingIn[c]) {
      moved[c] = blank;
      changed.reset(c);
    }
  }
  if (display_.ShiftCells(cells_, row, column, count, blank)) {
    cells = moved;
    cells_.changed_[r] = changed;
    return;
  }
  for (std::size_t c = from; c < width; ++c) Put(row, static_cast<int>(c) + 1, moved[c]);
}

void TextScreen::ScrollUp() {
  const Cell blank = Blank();
  auto& cells = cells_.cells_;
  std::move(cells.begin() + 1, cells.begin() + kScrollRows, cells.begin());
  std::move(cells_.written_.begin() + 1, cells_.written_.begin() + kScrollRows, cells_.written_.begin());
  std::move(cells_.changed_.begin() + 1, cells_.changed_.begin() + kScrollRows, cells_.changed_.begin());
  std::move(cells_.blankRows_.begin() + 1, cells_.blankRows_.begin() + kScrollRows, cells_.blankRows_.begin());
  // The new row is the program's own blank row; the display shows it as part of the scroll.
  cells_.blankRows_[kScrollRows - 1] = blank;
  cells_.written_[kScrollRows - 1].set();
  cells_.changed_[kScrollRows - 1].reset();
  display_.ScrollUp(blank);
}

void TextScreen::DrawKeyLabelRow() {
  if (!keyLabelLine_) {
    ClearRow(kRows);
    return;
  }
  Row cells;
  cells.fill(Blank());
  // The numbers of F1 to F10, each at the start of its 8-column cell: 1 in column 1, 9 in 65.
  for (std::size_t key = 1; key <= 9; ++key) cells[(key - 1) * 8].character = static_cast<std::uint8_t>('0' + key);
  cells[72].character = '1';
  cells[73].character = '0';
  PutRow(kRows, cells);
}

Cell TextScreen::Blank() const {
  return Cell{' ', static_cast<std::uint8_t>(foreground_), static_cast<std::uint8_t>(background_ % 8)};
}

void TextScreen::SyncCursor() {
  if (cursor_ == shownCursor_) return;
  display_.SetCursor(cursor_.row, cursor_.column);
  shownCursor_ = cursor_;
}

void TextScreen::WritePlainText(const runtime::Text& text, bool fitRule) {
  // The fit rule, counted on the plain output.
  if (fitRule && !text.empty() && static_cast<long long>(text.size()) > kColumns + 1 - plainColumn_ &&
      plainColumn_ != 1) {
    SendPlain("\r\n");
  }
  // Each LF goes out as CR LF. A CR, VT or form feed goes out as the byte itself: a plain output has
  // no screen to home or clear, and the byte reaches whatever reads it unchanged. The column count
  // goes back to 1 for all of them.
  runtime::Text bytes;
  bytes.reserve(text.size());
  for (char character : text) {
    if (static_cast<std::uint8_t>(character) == kLineFeed) {
      bytes += "\r\n";
    } else {
      bytes += character;
    }
  }
  SendPlain(bytes);
}

void TextScreen::SendPlain(std::string_view bytes) {
  if (bytes.empty()) return;
  redirected_->Write(bytes);
  for (char byte : bytes) plainColumn_ = PlainColumnAfter(plainColumn_, static_cast<std::uint8_t>(byte));
}

}  // namespace console
