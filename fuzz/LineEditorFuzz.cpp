// LineEditorFuzz: random key streams into ReadLine, checking that the line, the edit position and
// the echo stay sound whatever is typed.
//
// Input layout: byte 0 picks the streams (bit 0 input redirected, bit 1 output redirected) and
// the prompt (bits 2-3); byte 1 the start row (1 to 25) and byte 2 the start column (1 to 80).
// Then one key per byte: 0xFF takes the next byte as an extended key (and the one after as its
// number), 0xFE switches between keys typed ahead and keys that arrive after a wait; every other
// byte is the character key of that code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/Display.h"
#include "console/Key.h"
#include "console/KeySource.h"
#include "console/LineEditor.h"
#include "console/TextScreen.h"
#include "runtime/ProgramEnd.h"

namespace {

using console::ExtendedKey;
using console::Key;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// A display that accepts only calls inside the 25 by 80 screen, and checks that no flush finds a
// changed cell the program never wrote.
class CheckingDisplay : public console::Display {
 public:
  void ScrollUp(console::Cell) override {}
  bool ShiftCells(const console::ScreenCells&, int row, int column, int count, console::Cell) override {
    Check(row >= 1 && row <= console::kScrollRows && column >= 1 && column <= console::kColumns);
    Check(count != 0 && count >= -console::kColumns && count <= console::kColumns);
    // Both answers must leave the model sound.
    accept_ = !accept_;
    return accept_;
  }
  void SetCursor(int row, int column) override {
    Check(row >= 1 && row <= console::kRows && column >= 1 && column <= console::kColumns + 1);
  }
  void SetCursorStyle(console::CursorStyle) override {}
  void SetBorder(int) override {}
  void Bell() override {}
  void Flush(const console::ScreenCells& screen) override {
    for (int row = 1; row <= console::kRows; ++row) {
      Check((screen.ChangedInRow(row) & ~screen.WrittenInRow(row)).none());
    }
  }
  void WritePlain(std::string_view) override {}

 private:
  bool accept_ = false;
};

class NullOutput : public console::PlainOutput {
 public:
  void Write(std::string_view) override {}
};

struct ScriptedKey {
  Key key;
  bool afterWait;
};

// Plays the decoded keys and, each time the editor asks for one, checks its state against the
// screen.
class CheckingKeys : public console::KeySource {
 public:
  CheckingKeys(std::vector<ScriptedKey> keys, bool redirected, const console::TextScreen& screen)
      : keys_(std::move(keys)), redirected_(redirected), screen_(screen) {}

  void Watch(const console::LineEditor* editor, bool echoChecked) {
    editor_ = editor;
    echoChecked_ = echoChecked;
  }

  std::optional<Key> NextKey() override {
    CheckEditor();
    if (next_ >= keys_.size()) return std::nullopt;
    return keys_[next_++].key;
  }
  bool KeyWaiting() override {
    if (next_ >= keys_.size()) return false;
    return redirected_ || !keys_[next_].afterWait;
  }
  void DiscardTypeAhead() override {
    while (!redirected_ && next_ < keys_.size() && !keys_[next_].afterWait) ++next_;
  }
  bool Redirected() const override { return redirected_; }
  bool Done() const { return next_ >= keys_.size(); }

 private:
  void CheckEditor() const {
    const runtime::Text& line = editor_->EditLine();
    const int position = editor_->EditPosition();
    Check(line.size() <= static_cast<std::size_t>(console::kMaxLineLength));
    Check(position >= 0 && position <= static_cast<int>(line.size()));
    Check(line.find('\0') == runtime::Text::npos);
    const console::CursorPosition cursor = screen_.Cursor();
    Check(cursor.row >= 1 && cursor.row <= console::kRows);
    Check(cursor.column >= 1 && cursor.column <= console::kColumns);
    if (!echoChecked_) return;
    // The cursor stands on the edit position's cell, so the line shows from `position` cells
    // before it.
    const int at = (cursor.row - 1) * console::kColumns + (cursor.column - 1);
    const int origin = at - position;
    Check(origin >= 0);
    for (std::size_t i = 0; i < line.size(); ++i) {
      const int cell = origin + static_cast<int>(i);
      if (cell / console::kColumns >= console::kScrollRows) break;
      const auto shown = screen_.CellAt(cell / console::kColumns + 1, cell % console::kColumns + 1).character;
      Check(shown == static_cast<std::uint8_t>(line[i]));
    }
  }

  std::vector<ScriptedKey> keys_;
  std::size_t next_ = 0;
  bool redirected_;
  const console::TextScreen& screen_;
  const console::LineEditor* editor_ = nullptr;
  bool echoChecked_ = false;
};

constexpr ExtendedKey kExtended[] = {
    ExtendedKey::Up,         ExtendedKey::Down,        ExtendedKey::Left,         ExtendedKey::Right,
    ExtendedKey::Home,       ExtendedKey::End,         ExtendedKey::PageUp,       ExtendedKey::PageDown,
    ExtendedKey::Insert,     ExtendedKey::Delete,      ExtendedKey::CtrlLeft,     ExtendedKey::CtrlRight,
    ExtendedKey::CtrlHome,   ExtendedKey::CtrlEnd,     ExtendedKey::CtrlPageUp,   ExtendedKey::CtrlPageDown,
    ExtendedKey::ShiftTab,   ExtendedKey::CtrlPrtSc,   ExtendedKey::Ctrl2,        ExtendedKey::Function,
    ExtendedKey::ModifiedFunction, ExtendedKey::Alt,   ExtendedKey::CtrlBreak,    ExtendedKey::Untypable,
    ExtendedKey::Other,
};

const runtime::Text kPrompts[] = {
    "",
    "? ",
    "Generate [C]arbon copy, [N]ew form or [E]xit to DOS? ",
    runtime::Text(100, '>') + "\t\r\n\x07",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const bool inputRedirected = (data[0] & 1) != 0;
  const bool outputRedirected = (data[0] & 2) != 0;
  const runtime::Text& prompt = kPrompts[(data[0] >> 2) & 3];
  const int startRow = data[1] % console::kRows + 1;
  const int startColumn = data[2] % console::kColumns + 1;

  std::vector<ScriptedKey> keys;
  bool afterWait = true;
  for (std::size_t i = 3; i < size; ++i) {
    if (data[i] == 0xFE) {
      afterWait = !afterWait;
    } else if (data[i] == 0xFF && i + 1 < size) {
      const ExtendedKey key = kExtended[data[i + 1] % std::size(kExtended)];
      const std::uint8_t number = i + 2 < size ? data[i + 2] % 13 : 0;
      i += 2;
      keys.push_back({Key::Ext(key, number), afterWait});
    } else {
      keys.push_back({Key::Char(data[i]), afterWait});
    }
  }

  CheckingDisplay display;
  NullOutput output;
  console::TextScreen screen(display, outputRedirected ? &output : nullptr, startRow, startColumn);
  CheckingKeys source(std::move(keys), inputRedirected, screen);
  console::LineEditor editor(screen, source);
  // On row 25 the line's continuation scrolls above its start, and with both streams redirected
  // nothing is drawn: the echo is checked only where it is expected to match.
  const bool echoChecked = !(inputRedirected && outputRedirected) && screen.Cursor().row < console::kRows;
  source.Watch(&editor, echoChecked);
  try {
    for (int entry = 0; entry < 64 && !source.Done(); ++entry) {
      const runtime::Text line = editor.ReadLine(prompt);
      Check(line.size() <= static_cast<std::size_t>(console::kMaxLineLength));
      Check(line == editor.EditLine());
    }
  } catch (const runtime::ProgramEnd& end) {
    Check(end.Kind() == runtime::EndKind::Break || end.ExitStatus() == 62);
  }
  return 0;
}
