// CommonEnd: what every end of the program does, in order, once its ProgramEnd reaches main.
#pragma once

#include <string_view>

#include "runtime/ProgramEnd.h"

namespace runtime {

// The pieces of the end that live in other layers; main supplies them.
class EndSteps {
 public:
  virtual ~EndSteps() = default;
  // Sends the screen's pending changes, so plain output starts at the screen's cursor.
  virtual void FlushScreen() = 0;
  // Plain console output: the report, "*Break*" and the key prompt.
  virtual void WriteConsole(std::string_view text) = 0;
  // Every open file and the printer channel; nothing more is sent to the printer.
  virtual void CloseFiles() = 0;
  // True when standard input and standard output are both the console.
  virtual bool KeyPromptPossible() = 0;
  virtual void ShortPause() = 0;
  virtual void DiscardTypeAhead() = 0;
  virtual void WaitForKey() = 0;
  // Row 25 blanked when the key-label line is on, the screen flushed.
  virtual void RestoreScreen() = 0;
  // Cursor, terminal modes, signal handlers: as they were at start.
  virtual void RestoreTerminal() = 0;
  // The lines of a refusal (code page 437, each ended by LF) on standard error, after the
  // terminal is put back.
  virtual void TellRefusal(std::string_view lines) = 0;
};

// Runs the end of `end` and gives the exit status. Never throws.
int CommonEnd(const ProgramEnd& end, EndSteps& steps);

}  // namespace runtime
