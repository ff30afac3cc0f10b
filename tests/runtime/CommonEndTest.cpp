// The common end: the order of its steps and which of them each kind of end takes.
#include "runtime/CommonEnd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace runtime {
namespace {

// Stands in for the real end steps and logs each call in order, so a test can compare the whole
// sequence CommonEnd takes for one kind of end. The two flags steer the run: one allows or forbids
// the key prompt, the other makes a signal arrive while the key is awaited. CommonEnd returns the
// exit status, normally the one the ProgramEnd was built with.
class RecordingSteps final : public EndSteps {
 public:
  std::vector<std::string> log;
  bool promptPossible = true;
  bool signalDuringKeyWait = false;

  void FlushScreen() override { log.push_back("flush"); }
  void WriteConsole(std::string_view text) override { log.push_back("write " + std::string(text)); }
  void CloseFiles() override { log.push_back("close"); }
  bool KeyPromptPossible() override { return promptPossible; }
  void ShortPause() override { log.push_back("pause"); }
  void DiscardTypeAhead() override { log.push_back("discard"); }
  void WaitForKey() override {
    // Logged before the signal, so the log shows that the wait had begun.
    log.push_back("key");
    if (signalDuringKeyWait) EndBySignal(15);
  }
  void RestoreScreen() override { log.push_back("screen"); }
  void RestoreTerminal() override { log.push_back("terminal"); }
  void TellRefusal(std::string_view lines) override { log.push_back("tell " + std::string(lines)); }
};

using Log = std::vector<std::string>;

// The files are closed before the prompt, so they are not held open while the user is away. The
// discard follows the pause, so keys typed during it cannot answer the prompt.
TEST(CommonEnd, ErrorReportThenFilesThenKeyPrompt) {
  RecordingSteps steps;
  ProgramEnd end(EndKind::Error, 53, "\r\nFile not found in module ORBIQUIL at address 0000:0000\r\n");
  EXPECT_EQ(CommonEnd(end, steps), 53);
  EXPECT_EQ(steps.log, (Log{"flush", "write " + end.ConsoleText(), "close",
                            "write \r\nHit any key to return to system", "flush", "pause", "discard",
                            "key", "write \r\n", "screen", "terminal"}));
}

TEST(CommonEnd, NoKeyPromptUnlessBothStreamsAreTheConsole) {
  RecordingSteps steps;
  steps.promptPossible = false;
  EXPECT_EQ(CommonEnd(ProgramEnd(EndKind::Break, 130, "*Break*"), steps), 130);
  EXPECT_EQ(steps.log, (Log{"flush", "write *Break*", "close", "screen", "terminal"}));
}

// With nothing to show there is no write step at all, and no prompt although promptPossible is
// true.
TEST(CommonEnd, NormalAndSignalEndsShowNothing) {
  for (EndKind kind : {EndKind::Normal, EndKind::Signal}) {
    RecordingSteps steps;
    CommonEnd(ProgramEnd(kind, kind == EndKind::Normal ? 0 : 143, ""), steps);
    EXPECT_EQ(steps.log, (Log{"flush", "close", "screen", "terminal"}));
  }
}

// This kind skips the prompt even where one is possible, and leaves out the screen step too.
TEST(CommonEnd, UnaddressedFailureOnlyClosesFiles) {
  RecordingSteps steps;
  EXPECT_EQ(CommonEnd(ProgramEnd(EndKind::Unaddressed, 255, "\r\nOut of memory\r\n"), steps), 255);
  EXPECT_EQ(steps.log, (Log{"flush", "write \r\nOut of memory\r\n", "close", "terminal"}));
}

// The text goes through TellRefusal alone, never WriteConsole, as its last place in the log shows.
TEST(CommonEnd, RefusalIsToldAfterTheTerminalIsPutBack) {
  RecordingSteps steps;
  EXPECT_EQ(CommonEnd(ProgramEnd(EndKind::Refused, 65, "d.csv:2:1: x\n"), steps), 65);
  EXPECT_EQ(steps.log, (Log{"flush", "close", "screen", "terminal", "tell d.csv:2:1: x\n"}));
}

// The signal replaces the error's status 62 with 128 + 15 = 143.
TEST(CommonEnd, SignalDuringKeyPromptStillPutsTheTerminalBack) {
  RecordingSteps steps;
  steps.signalDuringKeyWait = true;
  EXPECT_EQ(CommonEnd(ProgramEnd(EndKind::Error, 62, "x"), steps), 143);
  EXPECT_EQ(steps.log.back(), "terminal");
}

}  // namespace
}  // namespace runtime
