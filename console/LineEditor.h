// LineEditor: ReadLine, the keyboard line entry with its editing keys.
#pragma once

#include <source_location>

#include "console/KeySource.h"
#include "console/TextScreen.h"
#include "runtime/Text.h"

namespace console {

constexpr int kMaxLineLength = 255;
constexpr int kMaxPendingGroup = 16;

class LineEditor {
 public:
  LineEditor(TextScreen& screen, KeySource& keys);

  // Writes the prompt at the cursor, lets the user type and edit one line and returns it at Enter.
  // A break ends the program (runtime::BreakProgram); the end of a redirected standard input raises
  // error 62.
  runtime::Text ReadLine(const runtime::Text& prompt, bool stayOnLine = false,
                         std::source_location caller = std::source_location::current());

 private:
  TextScreen& screen_;
  KeySource& keys_;
};

}  // namespace console
