// HostConsole: the Linux terminal as the program's screen and keyboard, set up at start and put
// back at every end.
#pragma once

#include <chrono>
#include <memory>

#include "console/Display.h"
#include "console/KeySource.h"
#include "console/TextScreen.h"

namespace host {

class HostConsole {
 public:
  // Decides once whether standard input and output are the terminal, finds the viewport, takes raw
  // mode and installs the signal handlers. When the screen cannot be set up (a terminal narrower
  // than 80 columns or shorter than 24 rows, or one that cannot address its cursor) it throws
  // through runtime::FailWithoutAddress with "Error during run-time initialization", having
  // changed nothing.
  HostConsole();
  // Puts everything back, as Restore does.
  ~HostConsole();
  HostConsole(const HostConsole&) = delete;
  HostConsole& operator=(const HostConsole&) = delete;

  console::Display& Display();
  // The plain output for a redirected standard output; null when standard output is the terminal.
  console::PlainOutput* RedirectedOutput();
  // The errno of a write to the redirected standard output that failed; 0 while none has (and
  // when standard output is the terminal). Known for good once Restore has written the rest.
  int RedirectedOutputError() const;
  console::KeySource& Keys();
  // Where the shell left the cursor, in screen coordinates (row 1 to 25, column 1 to 80).
  console::CursorPosition StartCursor() const;
  bool InputIsConsole() const;
  bool OutputIsConsole() const;

  // A wait that reads no key; a SIGTERM, SIGHUP or SIGQUIT during it ends the program at once
  // (runtime::EndBySignal).
  void Sleep(std::chrono::milliseconds duration);

  // The terminal as it was at start: the cursor's visibility and shape, no scroll region, the
  // terminal modes and file status flags, the signal handlers. The shell's next output starts on
  // the row below the program's last output. Safe to call more than once.
  void Restore();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace host
