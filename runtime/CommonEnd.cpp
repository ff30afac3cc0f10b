// CommonEnd: the report, the closing of files, the key prompt and the terminal put back.
#include "runtime/CommonEnd.h"

#include <exception>

namespace runtime {

namespace {

// A step of the end must not stop the rest of it. An end raised inside a step (a SIGTERM during
// the key prompt) cuts that step short and takes over the exit status.
template <typename Step>
void Guarded(int& status, Step step) {
  try {
    step();
  } catch (const ProgramEnd& later) {
    if (later.Kind() == EndKind::Signal) status = later.ExitStatus();
  } catch (...) {
  }
}

}  // namespace

int CommonEnd(const ProgramEnd& end, EndSteps& steps) {
  int status = end.ExitStatus();
  bool unaddressed = end.Kind() == EndKind::Unaddressed;
  bool refused = end.Kind() == EndKind::Refused;

  Guarded(status, [&] {
    steps.FlushScreen();
    if (!refused && !end.ConsoleText().empty()) steps.WriteConsole(end.ConsoleText());
  });
  Guarded(status, [&] { steps.CloseFiles(); });

  if (end.ShowsKeyPrompt() && status == end.ExitStatus()) {
    Guarded(status, [&] {
      if (!steps.KeyPromptPossible()) return;
      steps.WriteConsole("\r\nHit any key to return to system");
      steps.FlushScreen();
      steps.ShortPause();
      steps.DiscardTypeAhead();
      steps.WaitForKey();
      steps.WriteConsole("\r\n");
    });
  }

  if (!unaddressed) Guarded(status, [&] { steps.RestoreScreen(); });
  Guarded(status, [&] { steps.RestoreTerminal(); });
  if (refused) Guarded(status, [&] { steps.TellRefusal(end.ConsoleText()); });
  return status;
}

}  // namespace runtime
