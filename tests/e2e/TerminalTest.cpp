// The program on terminals of other sizes and types: where the 25-row screen lands, the refusal of
// a too narrow terminal, a resize while a field waits.
#include <gtest/gtest.h>

#include "E2eSupport.h"

namespace e2e {
namespace {

// Breaks off the entry that waits and lets the key prompt end the program.
void BreakOff(VirtualTerminal& vt) {
  vt.SendKeys(keys::kCtrlC);
  // A failed ASSERT returns from this helper only, so the calling test goes on to its next
  // statement.
  ASSERT_TRUE(AnswerKeyPrompt(vt)) << vt.ScreenText();
  EXPECT_EQ(vt.WaitForExit(), 130) << vt.ScreenText();
}

TEST(Terminal, TheScreenStartsAtTheShellsCursorWhenItFits) {
  struct Case {
    const char* name;
    int rows;
    int columns;
    bool shellText;
    int top;  // the terminal row that shows screen row 1
  };
  // Two lines of shell text leave the cursor on row 3. On 50 rows the screen fits from there (rows
  // 3 to 27), so top is 3; on 25 rows it would end two rows too low, so the terminal scrolls and
  // top is 1.
  const Case cases[] = {
      {"80x24", 24, 80, false, 1},
      {"80x25", 25, 80, false, 1},
      {"80x25 below shell text: the bottom 25 rows", 25, 80, true, 1},
      {"132x50", 50, 132, false, 1},
      {"132x50 below shell text", 50, 132, true, 3},
  };
  ForEachSideBySide(cases, [](const Case& c) {
    SCOPED_TRACE(c.name);
    Workspace workspace;
    TerminalOptions options = workspace.Options({"orbiquil.cfg"}, c.rows, c.columns);
    if (c.shellText) options.textBefore = "line1\\r\\nline2\\r\\n";
    VirtualTerminal vt(options);
    // Name stands on screen row 6, which is terminal row top + 5: row 6 with top 1, row 8 with top
    // 3.
    ASSERT_TRUE(WaitForField(vt, c.top + 5, "Name")) << vt.ScreenText();
    EXPECT_EQ(vt.RowText(c.top), kHeading);
    TerminalCell heading = vt.CellAt(c.top, 20);
    EXPECT_EQ(heading.foreground, PcColour(13)) << Describe(heading.foreground);
    // With top 1 the shell's lines have either scrolled away or were never printed, so there is
    // nothing to look for.
    if (c.top > 1) {
      EXPECT_EQ(vt.RowText(1), "line1");
      EXPECT_EQ(vt.RowText(2), "line2");
    }
    vt.SendKeys("Jon\r");
    ASSERT_TRUE(WaitForField(vt, c.top + 7, "Street")) << vt.ScreenText();
    EXPECT_EQ(vt.RowText(c.top + 5), FieldRow("Name", "Jon"));
    BreakOff(vt);
  });
}

// 79 columns is one less than the screen's 80, so this checks the limit itself.
TEST(Terminal, TooNarrowATerminalIsRefusedUntouched) {
  Workspace workspace;
  TerminalOptions options = workspace.Options({"orbiquil.cfg"}, 25, 79);
  options.textBefore = "line1\\r\\n";
  VirtualTerminal vt(options);
  ASSERT_EQ(vt.WaitForExit(), 255) << vt.ScreenText();
  EXPECT_EQ(vt.RowText(1), "line1");
  bool found = false;
  // Row 1 still holds the shell's line, so the search starts below it. The message must fill its
  // row alone.
  for (int row = 2; row <= 25; ++row) found = found || vt.RowText(row) == "Error during run-time initialization";
  EXPECT_TRUE(found) << vt.ScreenText();
  EXPECT_EQ(vt.ScreenText().find(kReading), std::string::npos);
  EXPECT_EQ(TermiosDifference(vt.TermiosAtStart(), vt.TermiosNow()), "");
  EXPECT_TRUE(vt.CursorVisible());
}

// The row showing the heading, or 0.
int HeadingRow(VirtualTerminal& vt) {
  for (int row = 1; row <= vt.Rows(); ++row) {
    if (vt.RowText(row) == kHeading) return row;
  }
  return 0;
}

TEST(Terminal, AResizeDuringAnEntryDrawsTheScreenAgain) {
  Workspace workspace;
  OneFieldRun vt(workspace);
  ASSERT_TRUE(vt.AsksTheField());
  vt.SendKeys("abc");
  ASSERT_TRUE(WaitForField(vt, 6, "Name", "abc"));

  struct Size {
    int rows;
    int columns;
  };
  // The terminal first grows, then returns to the usual size, with the same unfinished entry
  // waiting through both changes.
  for (Size size : {Size{30, 100}, Size{25, 80}}) {
    SCOPED_TRACE(std::to_string(size.rows) + "x" + std::to_string(size.columns));
    vt.Resize(size.rows, size.columns);
    int top = 0;
    ASSERT_TRUE(Eventually(
        [&] {
          // The heading is looked up afresh in each poll, because a resize may move the screen to
          // another row. Text and cursor are checked in the same poll, since a redraw can be seen
          // half done. Column 33 is the field's first column, 30, plus the three letters typed.
          top = HeadingRow(vt);
          return top > 0 && vt.RowText(top + 5) == FieldRow("Name", "abc") &&
                 vt.CursorPosition() == Position{top + 5, 33};
        },
        3s))
        << vt.ScreenText();
  }
  // The letter typed after both resizes must join the earlier ones: "abcd" in print shows that the
  // entry itself survived, not just its picture.
  vt.SendKeys("d\r");
  ASSERT_TRUE(WaitForMenu(vt)) << vt.ScreenText();
  std::vector<std::string> lines = PrintedLines(workspace.Printed());
  // An ASSERT, because lines[7] below would read past the end of a shorter list.
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[7], "Name: abcd");
  vt.SendKeys("e\r");
  EXPECT_EQ(vt.WaitForExit(), 0);
}

TEST(Terminal, EachTerminalTypeShowsTheHeadingInItsColours) {
  const char* const terms[] = {"xterm-256color", "tmux-256color", "screen", "linux"};
  ForEachSideBySide(terms, [](const char* term) {
    SCOPED_TRACE(term);
    Workspace workspace;
    TerminalOptions options = workspace.Options({"orbiquil.cfg"});
    options.environment["TERM"] = term;
    // These have 8 colours in terminfo: the bright foregrounds are shown as bold.
    options.boldIsBright = std::string(term) == "linux" || std::string(term) == "screen";
    VirtualTerminal vt(options);
    ASSERT_TRUE(vt.WaitForText(kReading, 3s, 1)) << vt.ScreenText();
    // Row 1 shows the reading text first and the heading later, so the heading is checked only
    // once the field is up.
    ASSERT_TRUE(WaitForField(vt, 6, "Name")) << vt.ScreenText();
    EXPECT_EQ(vt.RowText(1), kHeading);
    TerminalCell heading = vt.CellAt(1, 20);
    // 13 is 8 + 5, a bright colour: a terminal type with 8 colours gets it as bold plus colour 5,
    // which boldIsBright turns back into 13. The label's 15 is bold plus 7 in the same way.
    EXPECT_EQ(heading.foreground, PcColour(13)) << Describe(heading.foreground);
    EXPECT_EQ(heading.background, PcColour(0)) << Describe(heading.background);
    TerminalCell label = vt.CellAt(6, 1);
    EXPECT_EQ(label.foreground, PcColour(15)) << Describe(label.foreground);
    vt.SendKeys("Jon");
    ASSERT_TRUE(WaitForField(vt, 6, "Name", "Jon")) << vt.ScreenText();
    BreakOff(vt);
    EXPECT_TRUE(vt.CursorVisible());
  });
}

}  // namespace
}  // namespace e2e
