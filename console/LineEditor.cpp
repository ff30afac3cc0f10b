// LineEditor: the line entry's key table, the pending group of typed characters and the echo.
#include "console/LineEditor.h"

#include <algorithm>
#include <new>

#include "runtime/ProgramEnd.h"

namespace console {

namespace {

constexpr std::uint8_t kBlank = ' ';
constexpr int kTabStop = 8;

// A redirected standard input cannot carry 0 as a character (the line never holds it), so the byte
// 0 types 254 and 254 itself is refused.
constexpr std::uint8_t kRedirectedZero = 0;
constexpr std::uint8_t kRedirectedZeroTypes = 254;

// Control characters that the line takes as typed characters rather than as editing keys.
bool IsTypedControl(std::uint8_t code) {
  switch (code) {
    case 1: case 4: case 15: case 16: case 17: case 19:
    case 22: case 23: case 24: case 25: case 26:
      return true;
    default:
      return false;
  }
}

bool IsWordCharacter(std::uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

LineEditor::LineEditor(TextScreen& screen, KeySource& keys) : screen_(screen), keys_(keys) {}

runtime::Text LineEditor::ReadLine(const runtime::Text& prompt, bool stayOnLine, std::source_location caller) {
  // When both streams are redirected the entry is a batch reader: nothing is drawn while it builds.
  shown_ = !(screen_.OutputRedirected() && keys_.Redirected());

  WritePrompt(prompt);
  line_.clear();
  pending_.clear();
  try {
    line_.reserve(kMaxLineLength);
    pending_.reserve(kMaxPendingGroup);
  } catch (const std::bad_alloc&) {
    runtime::RaiseError(runtime::ErrorNumber::OutOfStringSpace, caller);
  }
  position_ = 0;
  cursorIndex_ = 0;
  insert_ = false;
  if (shown_) screen_.SetCursorStyle(CursorStyle::Hidden);
  // A prompt that ends in column 80 puts the line's first cell at column 1 of the next row.
  ApplyCursorRule();

  // Set when the keyboard was just asked and had no key waiting: no need to ask again at once.
  bool knownIdle = false;
  for (;;) {
    std::optional<Key> key = NextKey(knownIdle);
    knownIdle = false;
    if (!key) {
      PlacePending();
      PositionToEnd();
      screen_.Flush();
      runtime::RaiseError(runtime::ErrorNumber::InputPastEndOfFile, caller);
    }
    if (std::optional<std::uint8_t> typed = TypedCharacter(*key)) {
      pending_.push_back(static_cast<char>(*typed));
      // The group is placed once no key waits; a redirected input never waits, so there it grows
      // until a control byte or the group's limit.
      if (static_cast<int>(pending_.size()) >= kMaxPendingGroup) {
        PlacePending();
      } else if (!keys_.Redirected() && !keys_.KeyWaiting()) {
        knownIdle = true;
        PlacePending();
      }
      continue;
    }
    PlacePending();
    if (Act(*key) == Outcome::Enter) break;
  }

  // Enter: the rest of the line written again, the cursor back where it stood when Enter came.
  insert_ = false;
  const int rest = static_cast<int>(line_.size()) - position_;
  Show(position_, static_cast<int>(line_.size()));
  if (shown_) screen_.SetCursorStyle(CursorStyle::Hidden);

  runtime::Text result;
  try {
    result = line_;
  } catch (const std::bad_alloc&) {
    runtime::RaiseError(runtime::ErrorNumber::OutOfStringSpace, caller);
  }

  if (screen_.OutputRedirected()) {
    // The rewrite of the rest of the line is part of what the screen would show, so a redirected
    // standard output receives it in front of the line.
    if (rest > 0) screen_.WriteRedirected(std::string_view(line_).substr(position_));
    screen_.WriteRedirected(line_);
    if (!stayOnLine) screen_.WriteRedirected("\r\n");
    if (!stayOnLine && !keys_.Redirected()) screen_.NewLine();
  } else if (!stayOnLine) {
    screen_.NewLine();
  }
  // No flush here: the next wait, pause or end sends the screen, so the cursor hidden now and
  // shown again at the next entry costs nothing on the terminal.
  return result;
}

void LineEditor::WritePrompt(const runtime::Text& prompt) {
  // No fresh row is started for a prompt that does not fit: it runs on over the row's end.
  screen_.WriteRunOn(prompt);
}

std::optional<Key> LineEditor::NextKey(bool knownIdle) {
  if (keys_.Redirected()) return keys_.NextKey();
  if (!knownIdle && keys_.KeyWaiting()) return keys_.NextKey();
  // Only here does the user see the cursor, and only here is the screen brought up to date.
  screen_.SetCursorStyle(insert_ ? CursorStyle::HalfBlock : CursorStyle::Underline);
  screen_.Flush();
  std::optional<Key> key = keys_.NextKey();
  screen_.SetCursorStyle(CursorStyle::Hidden);
  return key;
}

std::optional<std::uint8_t> LineEditor::TypedCharacter(const Key& key) const {
  if (!key.IsCharacter()) return std::nullopt;
  const std::uint8_t code = key.character;
  if (keys_.Redirected()) {
    if (code == kRedirectedZero) return kRedirectedZeroTypes;
    if (code == kRedirectedZeroTypes) return std::nullopt;
  }
  if (code >= 32 || IsTypedControl(code)) return code;
  return std::nullopt;
}

LineEditor::Outcome LineEditor::Act(const Key& key) {
  if (key.IsCharacter()) return ActOnCharacter(key.character);
  return ActOnExtended(key);
}

LineEditor::Outcome LineEditor::ActOnCharacter(std::uint8_t code) {
  switch (code) {
    case 13:  // Enter, Ctrl-M
      return Outcome::Enter;
    case 21:  // Ctrl-U
    case 27:  // Esc, Ctrl-[
      insert_ = false;
      Empty();
      break;
    case 8:  // Backspace, Ctrl-H
      if (position_ > 0) {
        --position_;
        DeleteAt(position_);
      } else {
        DeleteAt(0);
      }
      break;
    case 29:  // Ctrl-]
      insert_ = false;
      MoveLeft();
      break;
    case 28:  // Ctrl-backslash
      insert_ = false;
      MoveRight();
      break;
    case 11:  // Ctrl-K
      insert_ = false;
      TravelTo(0);
      position_ = 0;
      break;
    case 14:  // Ctrl-N
      insert_ = false;
      TravelTo(static_cast<int>(line_.size()));
      position_ = static_cast<int>(line_.size());
      break;
    case 2:  // Ctrl-B
      insert_ = false;
      WordLeft();
      break;
    case 6:  // Ctrl-F
      insert_ = false;
      WordRight();
      break;
    case 5:  // Ctrl-E
      insert_ = false;
      TruncateAtPosition();
      break;
    case 18:  // Ctrl-R
      insert_ = !insert_;
      break;
    case 9:  // Tab, Ctrl-I
      Tab();
      break;
    case 20:  // Ctrl-T
      screen_.SetKeyLabelLine(!screen_.KeyLabelLine());
      break;
    case 3:  // Ctrl-C
      PositionToEnd();
      keys_.DiscardTypeAhead();
      screen_.Flush();
      runtime::BreakProgram();
    case 10:  // Ctrl-J, Ctrl-Enter
      insert_ = false;
      break;
    case 254:  // only reaches here from a redirected input
    case 0:    // Ctrl-2 from a terminal that sends it as a NUL
    case 7:    // Ctrl-G
    case 12:   // Ctrl-L
    case 30:   // Ctrl-^
    case 31:   // Ctrl-_
    default:
      Refused();
      break;
  }
  return Outcome::Continue;
}

LineEditor::Outcome LineEditor::ActOnExtended(const Key& key) {
  switch (key.extended) {
    case ExtendedKey::Left:
      return ActOnCharacter(29);
    case ExtendedKey::Right:
      return ActOnCharacter(28);
    case ExtendedKey::Home:
      return ActOnCharacter(11);
    case ExtendedKey::End:
      return ActOnCharacter(14);
    case ExtendedKey::CtrlLeft:
      return ActOnCharacter(2);
    case ExtendedKey::CtrlRight:
      return ActOnCharacter(6);
    case ExtendedKey::CtrlEnd:
      return ActOnCharacter(5);
    case ExtendedKey::Insert:
      return ActOnCharacter(18);
    case ExtendedKey::CtrlBreak:
      return ActOnCharacter(3);
    case ExtendedKey::Delete:
      DeleteAt(position_);
      break;
    case ExtendedKey::Up:
    case ExtendedKey::Down:
    case ExtendedKey::PageUp:
    case ExtendedKey::PageDown:
    case ExtendedKey::CtrlHome:
    case ExtendedKey::CtrlPageUp:
    case ExtendedKey::CtrlPageDown:
    case ExtendedKey::ShiftTab:
    case ExtendedKey::CtrlPrtSc:
    case ExtendedKey::Ctrl2:
    case ExtendedKey::ModifiedFunction:
    case ExtendedKey::Alt:
      Refused();
      break;
    case ExtendedKey::Function:  // F1 to F12: nothing, not even a sound
    case ExtendedKey::Other:
    case ExtendedKey::None:
      break;
  }
  return Outcome::Continue;
}

void LineEditor::PlacePending() {
  if (pending_.empty()) return;
  PlaceGroup(pending_);
  pending_.clear();
}

void LineEditor::PlaceGroup(const runtime::Text& group) {
  const int count = static_cast<int>(group.size());
  const int length = static_cast<int>(line_.size());
  // A group that does not fit is dropped whole, even when some of it would have fitted.
  if ((insert_ ? length : position_) + count > kMaxLineLength) {
    Refused();
    return;
  }
  const int from = position_;
  if (insert_) {
    line_.insert(static_cast<std::size_t>(position_), group);
  } else {
    line_.replace(static_cast<std::size_t>(position_), static_cast<std::size_t>(count), group);
  }
  position_ += count;
  Show(from, length);
}

void LineEditor::DeleteAt(int index) {
  const int length = static_cast<int>(line_.size());
  if (index >= length) return;
  line_.erase(static_cast<std::size_t>(index), 1);
  Show(index, length);
}

void LineEditor::Empty() {
  const int length = static_cast<int>(line_.size());
  line_.clear();
  position_ = 0;
  Show(0, length);
}

void LineEditor::TruncateAtPosition() {
  const int length = static_cast<int>(line_.size());
  line_.resize(static_cast<std::size_t>(position_));
  Show(position_, length);
}

void LineEditor::MoveRight() {
  if (position_ < static_cast<int>(line_.size())) {
    ++position_;
    TravelTo(position_);
    return;
  }
  PlaceGroup(runtime::Text(1, static_cast<char>(kBlank)));
}

void LineEditor::MoveLeft() {
  if (position_ == 0) return;
  --position_;
  TravelTo(position_);
}

void LineEditor::WordRight() {
  const int length = static_cast<int>(line_.size());
  int p = position_;
  while (p < length && IsWordCharacter(static_cast<std::uint8_t>(line_[p]))) ++p;
  while (p < length && !IsWordCharacter(static_cast<std::uint8_t>(line_[p]))) ++p;
  position_ = p;
  TravelTo(position_);
}

void LineEditor::WordLeft() {
  int p = position_;
  while (p > 0 && !IsWordCharacter(static_cast<std::uint8_t>(line_[p - 1]))) --p;
  while (p > 0 && IsWordCharacter(static_cast<std::uint8_t>(line_[p - 1]))) --p;
  position_ = p;
  TravelTo(position_);
}

void LineEditor::Tab() {
  // The stops count from the start of the line, not from the screen column.
  const int blanks = kTabStop - position_ % kTabStop;
  PlaceGroup(runtime::Text(static_cast<std::size_t>(blanks), static_cast<char>(kBlank)));
}

void LineEditor::Refused() { screen_.Beep(); }

void LineEditor::PositionToEnd() {
  position_ = static_cast<int>(line_.size());
  Show(cursorIndex_, static_cast<int>(line_.size()));
}

void LineEditor::Show(int from, int oldLength) {
  const int end = std::max(static_cast<int>(line_.size()), oldLength);
  if (!shown_) {
    cursorIndex_ = position_;
    return;
  }
  TravelTo(from);
  // The line from the first changed character, then blanks over what a shorter line left behind.
  for (; cursorIndex_ < end; ++cursorIndex_) screen_.PutGlyph(CharacterAt(cursorIndex_));
  ApplyCursorRule();
  TravelTo(position_);
}

// Moving right writes the characters under the cursor again; moving left steps back cell by cell.
void LineEditor::TravelTo(int index) {
  if (!shown_) {
    cursorIndex_ = index;
    return;
  }
  if (index < cursorIndex_) {
    for (; cursorIndex_ > index; --cursorIndex_) screen_.CursorBack();
    return;
  }
  if (index == cursorIndex_) return;
  for (; cursorIndex_ < index; ++cursorIndex_) screen_.PutGlyph(CharacterAt(cursorIndex_));
  ApplyCursorRule();
}

// The cursor never rests past column 80: the cell under it is written into column 1 of the next
// row (scrolling from row 24) and the cursor steps back onto it.
void LineEditor::ApplyCursorRule() {
  if (!shown_ || screen_.Cursor().column <= kColumns) return;
  screen_.PutGlyph(CharacterAt(cursorIndex_));
  screen_.CursorBack();
}

std::uint8_t LineEditor::CharacterAt(int index) const {
  return index < static_cast<int>(line_.size()) ? static_cast<std::uint8_t>(line_[index]) : kBlank;
}

}  // namespace console
