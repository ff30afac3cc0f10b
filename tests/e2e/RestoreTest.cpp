// Every kind of end leaves the terminal as the shell had it: its modes and file status flags, a
// visible cursor of the usual shape, scrolling over the whole terminal, and the shell's next output
// on the row below the program's last one.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include "E2eSupport.h"

namespace e2e {
namespace {

// After the program, the shell prints "after", waits for a line, then prints 30 numbered lines.
constexpr const char* kNumberedLines =
    "read line; i=1; while [ $i -le 30 ]; do printf 's%02d\\r\\n' $i; i=$((i+1)); done";

struct EndCase {
  const char* name;
  std::vector<std::string> arguments;
  std::function<void(VirtualTerminal&)> bringToEnd;
  int status;
  int lastRow;  // the last row the program wrote
};

void WaitInField(VirtualTerminal& vt) {
  ASSERT_TRUE(WaitForField(vt, 6, "Name")) << vt.ScreenText();
  vt.SendKeys("abc");
  ASSERT_TRUE(WaitForField(vt, 6, "Name", "abc")) << vt.ScreenText();
}

std::function<void(VirtualTerminal&)> SignalInField(int signal) {
  return [signal](VirtualTerminal& vt) {
    WaitInField(vt);
    vt.Kill(signal);
  };
}

TEST(Restore, EveryEndPutsTheTerminalBack) {
  const EndCase cases[] = {
      {"normal end", {"title.cfg"},
       [](VirtualTerminal& vt) {
         ASSERT_TRUE(WaitForMenu(vt)) << vt.ScreenText();
         vt.SendKeys("e\r");
       },
       0, 3},
      {"error end", {"missing.cfg"}, [](VirtualTerminal& vt) { ASSERT_TRUE(AnswerKeyPrompt(vt)) << vt.ScreenText(); },
       53, 5},
      {"break end", {"one.cfg"},
       [](VirtualTerminal& vt) {
         WaitInField(vt);
         vt.SendKeys(keys::kCtrlC);
         ASSERT_TRUE(AnswerKeyPrompt(vt)) << vt.ScreenText();
       },
       130, 7},
      {"SIGTERM", {"one.cfg"}, SignalInField(SIGTERM), 128 + SIGTERM, 6},
      {"SIGSEGV from outside", {"one.cfg"}, SignalInField(SIGSEGV), 128 + SIGSEGV, 6},
      // With the terminal still there (a kill from elsewhere), the end is written as for SIGTERM.
      {"SIGHUP", {"one.cfg"}, SignalInField(SIGHUP), 128 + SIGHUP, 6},
      // Signals the program has no use for still put the terminal back before they kill it.
      {"SIGUSR1", {"one.cfg"}, SignalInField(SIGUSR1), 128 + SIGUSR1, 6},
      {"SIGALRM", {"one.cfg"}, SignalInField(SIGALRM), 128 + SIGALRM, 6},
      {"a real-time signal", {"one.cfg"}, SignalInField(SIGRTMIN + 2), 128 + SIGRTMIN + 2, 6},
  };
  ForEachSideBySide(cases, [](const EndCase& c) {
    SCOPED_TRACE(c.name);
    Workspace workspace;
    workspace.WriteFile("ONE.CFG", DefinitionFile({"ONE", "Name"}));
    workspace.WriteFile("TITLE.CFG", DefinitionFile({"ONLY A TITLE"}));
    TerminalOptions options = workspace.Options(c.arguments);
    // The shell leaves its cursor on the bottom row, so the program scrolls before it draws.
    for (int line = 1; line <= 24; ++line) {
      options.textBefore += 'b';
      options.textBefore += std::to_string(line);
      options.textBefore += "\\r\\n";
    }
    options.textAfter = "after\\r\\n";
    options.shellAfter = kNumberedLines;
    VirtualTerminal vt(options);
    c.bringToEnd(vt);
    ASSERT_TRUE(vt.WaitForText("after", 5s)) << vt.ScreenText();

    EXPECT_EQ(TermiosDifference(vt.TermiosAtStart(), vt.TermiosNow()), "");
    EXPECT_EQ(vt.StatusFlagsNow(), vt.StatusFlagsAtStart());
    EXPECT_TRUE(vt.CursorVisible());
    EXPECT_EQ(vt.Shape(), CursorShape::Block);
    // The shell's own report of a signal may come first, then its text.
    EXPECT_NE(vt.RowText(c.lastRow), "") << vt.ScreenText();
    int afterRow = 0;
    for (int row = 1; row <= 25; ++row) {
      if (vt.RowText(row) == "after") afterRow = row;
    }
    EXPECT_TRUE(afterRow == c.lastRow + 1 || (afterRow == c.lastRow + 2 && vt.RowText(c.lastRow + 1) != ""))
        << "the shell's text is on row " << afterRow << "\n"
        << vt.ScreenText();
    if (afterRow > 0) {
      EXPECT_EQ(vt.CellAt(afterRow, 1).foreground, Colour{}) << "the program's colours were left set";
      EXPECT_EQ(vt.CellAt(afterRow, 1).background, Colour{});
    }

    vt.SendKeys("\n");
    ASSERT_EQ(vt.WaitForExit(), c.status) << vt.ScreenText();
    // No scroll region left: the numbered lines scroll the whole terminal.
    std::string expected;
    std::string shown;
    for (int row = 1; row <= 24; ++row) {
      char line[8];
      std::snprintf(line, sizeof line, "s%02d\n", row + 6);
      expected += line;
      shown += vt.RowText(row) + "\n";
    }
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(vt.CursorPosition(), (Position{25, 1}));
  });
}

}  // namespace
}  // namespace e2e
