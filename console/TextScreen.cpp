// TextScreen: the screen model and its write rules; every change is mirrored to the Display.
#include "console/TextScreen.h"

#include <algorithm>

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

}  // namespace

TextScreen::TextScreen(Display& display, PlainOutput* redirected, int startRow, int startColumn)
    : display_(display), redirected_(redirected) {
  for (auto& row : cells_) row.fill(Blank());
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
  const Cell blank = Blank();
  for (int row = 1; row <= kScrollRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      cells_[row - 1][column - 1] = blank;
      display_.PutCell(row, column, blank);
    }
  }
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
  display_.Flush();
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
  display_.Flush();
  // The teletype output moved the terminal's cursor where the model cannot follow.
  shownCursor_ = {0, 0};
}

void TextScreen::WriteRedirected(std::string_view bytes) {
  if (redirected_ != nullptr) SendPlain(bytes);
}

const Cell& TextScreen::CellAt(int row, int column) const { return cells_.at(row - 1).at(column - 1); }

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
  const Cell cell{character, static_cast<std::uint8_t>(foreground_), static_cast<std::uint8_t>(background_ % 8)};
  cells_[cursor_.row - 1][cursor_.column - 1] = cell;
  // Sent even when the model's cell is unchanged: the terminal may still show the shell's text there.
  display_.PutCell(cursor_.row, cursor_.column, cell);
  ++cursor_.column;
}

void TextScreen::ScrollUp() {
  const Cell blank = Blank();
  std::move(cells_.begin() + 1, cells_.begin() + kScrollRows, cells_.begin());
  cells_[kScrollRows - 1].fill(blank);
  display_.ScrollUp(blank);
}

void TextScreen::DrawKeyLabelRow() {
  auto& row = cells_[kRows - 1];
  row.fill(Blank());
  if (keyLabelLine_) {
    // The numbers of F1 to F10, each at the start of its 8-column cell.
    for (int key = 1; key <= 9; ++key) row[(key - 1) * 8].character = static_cast<std::uint8_t>('0' + key);
    row[72].character = '1';
    row[73].character = '0';
  }
  for (int column = 1; column <= kColumns; ++column) display_.PutCell(kRows, column, row[column - 1]);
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
  if (fitRule && !text.empty() && static_cast<long long>(text.size()) > kColumns + 1 - plainColumn_ && plainColumn_ != 1) {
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
