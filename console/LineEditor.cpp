// LineEditor: the line entry's key table, the pending group of typed characters and the echo.
#include "console/LineEditor.h"

#include <algorithm>
#include <iterator>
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

using Ext = ExtendedKey;

// What a key does once the pending group is placed, and what it does to insert mode first.
enum class Action : std::uint8_t {
  EndEntry, EmptyLine, DeleteBefore, DeleteAt, Left, Right, Home, End, WordLeft, WordRight,
  DeleteToEnd, Tab, SwitchKeyLabels, Break,
  Type,     // a typed character: into the pending group
  Refuse,   // Beep, nothing else
  Nothing,  // no sound either
};
enum class InsertMode : std::uint8_t { Unchanged, Off, Switched };

struct KeyAction {
  Key key;  // a function key's row stands for all twelve
  Action action;
  InsertMode insert;
};

constexpr Key Char(std::uint8_t code) { return Key::Char(code); }
constexpr Key X(ExtendedKey key) { return Key::Ext(key); }

// The key table. Keys that produce a character from 32 to 255 (Ctrl-Backspace's 127 among them)
// are typed and have no row; any other key without a row is ignored.
constexpr KeyAction kKeyTable[] = {
    // Key                     Action                   Insert mode              Same as
    {Char(13),                 Action::EndEntry,        InsertMode::Off},        // Enter, Ctrl-M
    {Char(27),                 Action::EmptyLine,       InsertMode::Off},        // Esc, Ctrl-[
    {Char(21),                 Action::EmptyLine,       InsertMode::Off},        // Ctrl-U
    {Char(8),                  Action::DeleteBefore,    InsertMode::Unchanged},  // Backspace, Ctrl-H
    {X(Ext::Delete),           Action::DeleteAt,        InsertMode::Unchanged},
    {X(Ext::Left),             Action::Left,            InsertMode::Off},
    {Char(29),                 Action::Left,            InsertMode::Off},        // Ctrl-]
    {X(Ext::Right),            Action::Right,           InsertMode::Off},
    {Char(28),                 Action::Right,           InsertMode::Off},        // Ctrl-backslash
    {X(Ext::Home),             Action::Home,            InsertMode::Off},
    {Char(11),                 Action::Home,            InsertMode::Off},        // Ctrl-K
    {X(Ext::End),              Action::End,             InsertMode::Off},
    {Char(14),                 Action::End,             InsertMode::Off},        // Ctrl-N
    {X(Ext::CtrlLeft),         Action::WordLeft,        InsertMode::Off},
    {Char(2),                  Action::WordLeft,        InsertMode::Off},        // Ctrl-B
    {X(Ext::CtrlRight),        Action::WordRight,       InsertMode::Off},
    {Char(6),                  Action::WordRight,       InsertMode::Off},        // Ctrl-F
    {X(Ext::CtrlEnd),          Action::DeleteToEnd,     InsertMode::Off},
    {Char(5),                  Action::DeleteToEnd,     InsertMode::Off},        // Ctrl-E
    {X(Ext::Insert),           Action::Nothing,         InsertMode::Switched},
    {Char(18),                 Action::Nothing,         InsertMode::Switched},   // Ctrl-R
    {Char(9),                  Action::Tab,             InsertMode::Unchanged},  // Tab, Ctrl-I
    {Char(20),                 Action::SwitchKeyLabels, InsertMode::Unchanged},  // Ctrl-T
    {Char(3),                  Action::Break,           InsertMode::Unchanged},  // Ctrl-C
    {X(Ext::CtrlBreak),        Action::Break,           InsertMode::Unchanged},
    {Char(10),                 Action::Nothing,         InsertMode::Off},        // Ctrl-J, Ctrl-Enter
    {X(Ext::Function),         Action::Nothing,         InsertMode::Unchanged},  // F1 to F12
    {X(Ext::Up),               Action::Refuse,          InsertMode::Unchanged},
    {X(Ext::Down),             Action::Refuse,          InsertMode::Unchanged},
    {X(Ext::PageUp),           Action::Refuse,          InsertMode::Unchanged},
    {X(Ext::PageDown),         Action::Refuse,          InsertMode::Unchanged},
    {X(Ext::CtrlHome),         Action::Refuse,          InsertMode::Unchanged},
    {X(Ext::CtrlPageUp),       Action::Refuse,          InsertMode::Unchanged},
    {X(Ext::CtrlPageDown),     Action::Refuse,          InsertMode::Unchanged},
    {X(Ext::ShiftTab),         Action::Refuse,          InsertMode::Unchanged},
    {X(Ext::CtrlPrtSc),        Action::Refuse,          InsertMode::Unchanged},
    {X(Ext::Ctrl2),            Action::Refuse,          InsertMode::Unchanged},
    {Char(0),                  Action::Refuse,          InsertMode::Unchanged},  // Ctrl-2 as a NUL
    {Char(7),                  Action::Refuse,          InsertMode::Unchanged},  // Ctrl-G
    {Char(12),                 Action::Refuse,          InsertMode::Unchanged},  // Ctrl-L
    {Char(30),                 Action::Refuse,          InsertMode::Unchanged},  // Ctrl-^, Ctrl-6
    {Char(31),                 Action::Refuse,          InsertMode::Unchanged},  // Ctrl-_, Ctrl-minus
    {X(Ext::Alt),              Action::Refuse,          InsertMode::Unchanged},  // with a letter, digit, - or =
    {X(Ext::ModifiedFunction), Action::Refuse,          InsertMode::Unchanged},  // Shift, Ctrl or Alt with F1-F12
    {X(Ext::Untypable),        Action::Refuse,          InsertMode::Unchanged},  // no code page 437 character
    {Char(1),                  Action::Type,            InsertMode::Unchanged},  // Ctrl-A
    {Char(4),                  Action::Type,            InsertMode::Unchanged},  // Ctrl-D
    {Char(15),                 Action::Type,            InsertMode::Unchanged},  // Ctrl-O
    {Char(16),                 Action::Type,            InsertMode::Unchanged},  // Ctrl-P
    {Char(17),                 Action::Type,            InsertMode::Unchanged},  // Ctrl-Q
    {Char(19),                 Action::Type,            InsertMode::Unchanged},  // Ctrl-S
    {Char(22),                 Action::Type,            InsertMode::Unchanged},  // Ctrl-V
    {Char(23),                 Action::Type,            InsertMode::Unchanged},  // Ctrl-W
    {Char(24),                 Action::Type,            InsertMode::Unchanged},  // Ctrl-X
    {Char(25),                 Action::Type,            InsertMode::Unchanged},  // Ctrl-Y
    {Char(26),                 Action::Type,            InsertMode::Unchanged},  // Ctrl-Z
};

constexpr KeyAction kTyped{Char(0), Action::Type, InsertMode::Unchanged};
constexpr KeyAction kIgnored{Char(0), Action::Nothing, InsertMode::Unchanged};

// So the characters from 32 up need no search.
static_assert(std::none_of(std::begin(kKeyTable), std::end(kKeyTable), [](const KeyAction& row) {
  return row.key.extended == ExtendedKey::None && row.key.character >= 32;
}));

const KeyAction& KeyActionOf(const Key& key) {
  if (key.IsCharacter() && key.character >= 32) return kTyped;
  for (const KeyAction& row : kKeyTable) {
    if (row.key.extended == key.extended && row.key.character == key.character) return row;
  }
  return kIgnored;
}

std::uint8_t CodeAt(const runtime::Text& text, int index) {
  return static_cast<std::uint8_t>(text[static_cast<std::size_t>(index)]);
}

bool IsWordCharacter(std::uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

bool LineCanHold(std::uint8_t code) { return code != 0 && KeyActionOf(Key::Char(code)).action == Action::Type; }

LineEditor::LineEditor(TextScreen& screen, KeySource& keys) : screen_(screen), keys_(keys) {}

runtime::Text LineEditor::ReadLine(const runtime::Text& prompt, bool stayOnLine, std::source_location caller) {
  return Edit(prompt, "", stayOnLine, caller);
}

runtime::Text LineEditor::ReadLineFrom(const runtime::Text& prompt, const runtime::Text& start,
                                       std::source_location caller) {
  return Edit(prompt, start, false, caller);
}

runtime::Text LineEditor::Edit(const runtime::Text& prompt, const runtime::Text& start, bool stayOnLine,
                               const std::source_location& caller) {
  // When both streams are redirected the entry is a batch reader: nothing is drawn while it builds.
  keysRedirected_ = keys_.Redirected();
  shown_ = !(screen_.OutputRedirected() && keysRedirected_);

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
  // A line begun on row 25 runs on at row 24 after a scroll, so its cells do not follow each
  // other along the screen; elsewhere they do.
  runsAlongRows_ = screen_.Cursor().row < kRows;
  if (!start.empty()) {
    line_.assign(start, 0, std::min<std::size_t>(start.size(), kMaxLineLength));
    position_ = static_cast<int>(line_.size());
    Show(0, 0);
  }

  for (;;) {
    std::optional<Key> key = NextKey();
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
      } else if (!keysRedirected_ && !keys_.KeyWaiting()) {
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
    if (rest > 0) screen_.WriteRedirected(std::string_view(line_).substr(static_cast<std::size_t>(position_)));
    screen_.WriteRedirected(line_);
    if (!stayOnLine) screen_.WriteRedirected("\r\n");
    if (!stayOnLine && !keysRedirected_) screen_.NewLine();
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

std::optional<Key> LineEditor::NextKey() {
  if (keysRedirected_ || keys_.KeyWaiting()) return keys_.NextKey();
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
  if (keysRedirected_) {
    if (code == kRedirectedZero) return kRedirectedZeroTypes;
    if (code == kRedirectedZeroTypes) return std::nullopt;
  }
  if (KeyActionOf(key).action == Action::Type) return code;
  return std::nullopt;
}

LineEditor::Outcome LineEditor::Act(const Key& key) {
  const KeyAction& row = KeyActionOf(key);
  switch (row.insert) {
    case InsertMode::Unchanged: break;
    case InsertMode::Off: insert_ = false; break;
    case InsertMode::Switched: insert_ = !insert_; break;
  }
  switch (row.action) {
    case Action::EndEntry:
      return Outcome::Enter;
    case Action::EmptyLine:
      Empty();
      break;
    case Action::DeleteBefore:
      // At position 0 the character at the position goes instead.
      if (position_ > 0) --position_;
      DeleteAt(position_);
      break;
    case Action::DeleteAt:
      DeleteAt(position_);
      break;
    case Action::Left:
      MoveLeft();
      break;
    case Action::Right:
      MoveRight();
      break;
    case Action::Home:
      TravelTo(0);
      position_ = 0;
      break;
    case Action::End:
      TravelTo(static_cast<int>(line_.size()));
      position_ = static_cast<int>(line_.size());
      break;
    case Action::WordLeft:
      WordLeft();
      break;
    case Action::WordRight:
      WordRight();
      break;
    case Action::DeleteToEnd:
      TruncateAtPosition();
      break;
    case Action::Tab:
      Tab();
      break;
    case Action::SwitchKeyLabels:
      screen_.SetKeyLabelLine(!screen_.KeyLabelLine());
      break;
    case Action::Break:
      PositionToEnd();
      keys_.DiscardTypeAhead();
      screen_.Flush();
      runtime::BreakProgram();
    case Action::Type:  // only a redirected input's 254 comes here: it cannot be typed
    case Action::Refuse:
      Refused();
      break;
    case Action::Nothing:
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
    // The characters after the edit position move on; the screen may move their cells at once.
    ShiftShown(position_, length - position_, count);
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
  ShiftShown(index, length - index, -1);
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
  while (p < length && IsWordCharacter(CodeAt(line_, p))) ++p;
  while (p < length && !IsWordCharacter(CodeAt(line_, p))) ++p;
  position_ = p;
  TravelTo(position_);
}

void LineEditor::WordLeft() {
  int p = position_;
  while (p > 0 && !IsWordCharacter(CodeAt(line_, p - 1))) --p;
  while (p > 0 && IsWordCharacter(CodeAt(line_, p - 1))) --p;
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

void LineEditor::ShiftShown(int index, int length, int count) {
  if (!shown_ || !runsAlongRows_ || length <= 0) return;
  // Character `index` shows as many cells from the cursor as it lies from `cursorIndex_`.
  const CursorPosition cursor = screen_.Cursor();
  const int cell = (cursor.row - 1) * kColumns + (cursor.column - 1) + index - cursorIndex_;
  if (cell < 0) return;
  screen_.ShiftRun({cell / kColumns + 1, cell % kColumns + 1}, length, count);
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
  return index < static_cast<int>(line_.size()) ? CodeAt(line_, index) : kBlank;
}

}  // namespace console
