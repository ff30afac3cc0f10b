// Error and break ends in a terminal: the report line below the screen's last text, the key prompt
// and the exit status.
#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <thread>

#include "E2eSupport.h"

namespace e2e {
namespace {

// Drives the program to an error or break end and checks which terminal rows the last texts land
// on and the exit status. Each test runs its cases side by side, each with its own workspace and
// terminal, and checks the rows above the key prompt first, then hands over to
// ExpectKeyPromptEnds, which ends the program. Reports are matched against the whole row with any
// hexadecimal address, and the message goes into the pattern unescaped, so it must hold no regex
// characters.
std::string ReportPattern(const std::string& message) {
  return message + " in module ORBIQUIL at address [0-9A-F]{4}:[0-9A-F]{4}";
}

// The key prompt waits for a key pressed after its pause; one pressed during the pause is dropped.
void ExpectKeyPromptEnds(VirtualTerminal& vt, int status) {
  // A fatal failure here returns from this helper only, so the caller's later checks still run.
  ASSERT_TRUE(vt.WaitForText(kKeyPrompt)) << vt.ScreenText();
  vt.SendKeys("y");
  // Blocking for input again shows that the "y" was dropped and the pause is over; an "x" sent
  // sooner could be dropped as well.
  EXPECT_TRUE(Eventually([&] { return !vt.Running() || WaitsForKey(vt.ProgramPid()); }, 10s));
  EXPECT_TRUE(vt.Running()) << "a key pressed during the prompt's pause ended the wait";
  vt.SendKeys("x");
  ASSERT_EQ(vt.WaitForExit(), status) << vt.ScreenText();
  EXPECT_TRUE(vt.CursorVisible());
}

TEST(ErrorEnd, DefinitionFileFailuresAreReportedBelowTheReadingLine) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    // Both the error's number and the exit status expected after the key.
    int number;
    const char* message;
  };
  const Case cases[] = {
      {"missing file", {"MISSING.CFG"}, 53, "File not found"},
      {"empty file", {"empty.cfg"}, 62, "Input past end of file"},
      {"two names", {"a.cfg", "b.cfg"}, 64, "Bad file name"},
      {"missing directory", {"nodir/form.cfg"}, 76, "Path not found"},
  };
  ForEachSideBySide(cases, [](const Case& c) {
    SCOPED_TRACE(c.name);
    Workspace workspace;
    // Named in capitals while the case asks for empty.cfg: 62 instead of 53 shows that the program
    // found it all the same.
    workspace.WriteFile("EMPTY.CFG", "");
    VirtualTerminal vt(workspace.Options(c.arguments));
    ASSERT_TRUE(vt.WaitForText(" in module ORBIQUIL at address ", 3s, 3)) << vt.ScreenText();
    EXPECT_EQ(vt.RowText(1), kReading);
    EXPECT_EQ(vt.RowText(2), "");
    EXPECT_TRUE(std::regex_match(vt.RowText(3), std::regex(ReportPattern(c.message)))) << vt.RowText(3);
    ASSERT_TRUE(vt.WaitForText(kKeyPrompt, 3s, 5)) << vt.ScreenText();
    EXPECT_EQ(vt.RowText(4), "");
    EXPECT_EQ(vt.RowText(5), kKeyPrompt);
    ExpectKeyPromptEnds(vt, c.number);
    EXPECT_EQ(vt.RowText(5), kKeyPrompt) << "the key is not shown";
    EXPECT_TRUE(workspace.Printed().empty());
  });
}

TEST(ErrorEnd, PrinterFailuresAreReportedBelowTheWaitMessage) {
  struct Case {
    const char* name;
    // The first path cannot be opened; /dev/full opens, but each write to it fails for lack of
    // space.
    const char* printer;
    int number;
    const char* message;
  };
  const Case cases[] = {
      {"no printer", "/nonexistent-dir/p", 68, "Device unavailable"},
      {"out of paper", "/dev/full", 27, "Out of paper"},
  };
  ForEachSideBySide(cases, [](const Case& c) {
    SCOPED_TRACE(c.name);
    Workspace workspace;
    OneFieldRun vt(workspace, {{"ORBIQUIL_PRINTER", c.printer}});
    ASSERT_TRUE(vt.AsksTheField());
    vt.SendKeys("x\r");
    ASSERT_TRUE(vt.WaitForText(" in module ORBIQUIL at address ", 5s, 14)) << vt.ScreenText();
    EXPECT_EQ(vt.RowText(12), std::string(19, ' ') + kWait);
    // The 19 spaces put the message's first letter in column 20.
    TerminalCell wait = vt.CellAt(12, 20);
    // PC colour 12 is 4 + 8: entry 4 of the table gives 1, plus 8 makes palette index 9, bright
    // red.
    EXPECT_EQ(wait.foreground, PcColour(12)) << Describe(wait.foreground);
    EXPECT_EQ(wait.background, PcColour(0)) << Describe(wait.background);
    EXPECT_EQ(vt.RowText(13), "");
    EXPECT_TRUE(std::regex_match(vt.RowText(14), std::regex(ReportPattern(c.message)))) << vt.RowText(14);
    ASSERT_TRUE(vt.WaitForText(kKeyPrompt, 3s, 16)) << vt.ScreenText();
    EXPECT_EQ(vt.RowText(15), "");
    ExpectKeyPromptEnds(vt, c.number);
  });
}

TEST(ErrorEnd, BreakInAFieldAndAtTheMenu) {
  struct Case {
    const char* name;
    bool atMenu;
    bool bySignal;  // SIGINT from outside stands for Ctrl-Break
    int breakRow;
    std::string breakRowText;
  };
  const Case cases[] = {
      {"Ctrl-C in a field", false, false, 6, FieldRow("Name", "abc*Break*")},
      {"SIGINT in a field", false, true, 6, FieldRow("Name", "abc*Break*")},
      {"Ctrl-C at the menu", true, false, 12, std::string(14, ' ') + kMenu + "*Break*"},
  };
  ForEachSideBySide(cases, [](const Case& c) {
    SCOPED_TRACE(c.name);
    Workspace workspace;
    OneFieldRun vt(workspace);
    ASSERT_TRUE(vt.AsksTheField());
    if (c.atMenu) {
      vt.SendKeys("x\r");
      ASSERT_TRUE(WaitForMenu(vt)) << vt.ScreenText();
    } else {
      vt.SendKeys("abc");
      // The break must not overtake keys still unread, or the row would lack part of "abc".
      ASSERT_TRUE(WaitForField(vt, 6, "Name", "abc")) << vt.ScreenText();
    }
    if (c.bySignal) {
      vt.Kill(SIGINT);
    } else {
      vt.SendKeys(keys::kCtrlC);
    }
    // A break leaves no empty row before the prompt, unlike an error report.
    ASSERT_TRUE(vt.WaitForText(kKeyPrompt, 3s, c.breakRow + 1)) << vt.ScreenText();
    EXPECT_EQ(vt.RowText(c.breakRow), c.breakRowText);
    EXPECT_EQ(vt.RowText(c.breakRow + 1), kKeyPrompt);
    // 130 is 128 + SIGINT (2), expected for the typed key too.
    ExpectKeyPromptEnds(vt, 130);
    // At the menu the form is already printed: 7 lines of heading, the field and its blank line, 3
    // blank lines, the "Generated by" line and the form feed make 14.
    EXPECT_EQ(PrintedLines(workspace.Printed()).size(), c.atMenu ? 14u : 0u);
  });
}

}  // namespace
}  // namespace e2e
