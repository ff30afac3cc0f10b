// LineEditor: ReadLine, the keyboard line entry with its editing keys.
#pragma once

#include <optional>
#include <source_location>

#include "console/Key.h"
#include "console/KeySource.h"
#include "console/TextScreen.h"
#include "runtime/Text.h"

namespace console {

constexpr int kMaxLineLength = 255;
constexpr int kMaxPendingGroup = 16;

// Whether a line can hold the code: whether a key of the keyboard types it (32 to 255, and the
// control characters that Ctrl-A, Ctrl-D and the like type).
bool LineCanHold(std::uint8_t code);

class LineEditor {
 public:
  LineEditor(TextScreen& screen, KeySource& keys);

  // Writes the prompt at the cursor, lets the user type and edit one line and returns it at Enter.
  // A break ends the program (runtime::BreakProgram); the end of a redirected standard input raises
  // error 62.
  runtime::Text ReadLine(const runtime::Text& prompt, bool stayOnLine = false,
                         std::source_location caller = std::source_location::current());
  // The same, with the line starting as `start` (codes a line can hold, at most 255 of them):
  // shown after the prompt, the edit position at its end, editable with every key; Enter alone
  // gives it back.
  runtime::Text ReadLineFrom(const runtime::Text& prompt, const runtime::Text& start,
                             std::source_location caller = std::source_location::current());

  // The state of the entry in progress (or of the last one), for checks from a key source.
  const runtime::Text& EditLine() const { return line_; }
  int EditPosition() const { return position_; }
  bool InsertMode() const { return insert_; }

 private:
  enum class Outcome { Continue, Enter };

  runtime::Text Edit(const runtime::Text& prompt, const runtime::Text& start, bool stayOnLine,
                     const std::source_location& caller);

  void WritePrompt(const runtime::Text& prompt);
  // The next key; when none is waiting, the screen is brought up to date and shown with the cursor
  // first.
  std::optional<Key> NextKey();
  // The character a key types, if it is a typed character.
  std::optional<std::uint8_t> TypedCharacter(const Key& key) const;
  // Every key that is not a typed character acts by its row of the key table.
  Outcome Act(const Key& key);

  void PlacePending();
  void PlaceGroup(const runtime::Text& group);
  void DeleteAt(int index);
  void Empty();
  void TruncateAtPosition();
  void MoveRight();
  void MoveLeft();
  void WordRight();
  void WordLeft();
  void Tab();
  void Refused();
  // Edit position to the end of the line, the rest of the line written again.
  void PositionToEnd();

  // Screen side: the cursor stands on cell `cursorIndex_` of the line.
  void Show(int from, int oldLength);
  // Tells the screen that the `length` characters shown from `index` on are about to move `count`
  // places (right for an insert, left for a delete).
  void ShiftShown(int index, int length, int count);
  void TravelTo(int index);
  void ApplyCursorRule();
  std::uint8_t CharacterAt(int index) const;

  TextScreen& screen_;
  KeySource& keys_;

  runtime::Text line_;
  runtime::Text pending_;
  int position_ = 0;
  int cursorIndex_ = 0;
  bool insert_ = false;
  bool shown_ = true;  // false when both standard streams are redirected: nothing is drawn
  bool keysRedirected_ = false;  // the key source's, taken at the start of each line
  bool runsAlongRows_ = true;  // the line's cells follow each other along the rows
};

}  // namespace console
