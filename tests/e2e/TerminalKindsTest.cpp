// The program on kinds of terminal: one wider than its screen with left and right margins (inserts
// kept to columns 1 to 80), one that cannot address its cursor (refused), one without colours.
#include <gtest/gtest.h>

#include <string>

#include "E2eSupport.h"

namespace e2e {
namespace {

// The field starts at column 30 and its first row ends at column 80, although the terminal has 200
// columns. An insert must push the last letter of that row to the start of row 7, not on into
// column 81.
TEST(TerminalKinds, AWideTerminalWithMarginsInsertsWithinColumnsOneToEighty) {
  Workspace workspace;
  workspace.WriteFile("ONE.CFG", DefinitionFile({"ONE", "Name"}));
  VirtualTerminal vt(workspace.Options({"one.cfg"}, 60, 200));
  ASSERT_TRUE(WaitForField(vt, 6, "Name")) << vt.ScreenText();
  std::string line;
  for (int i = 0; i < 100; ++i) line += static_cast<char>('a' + i % 26);
  for (std::size_t at = 0; at < line.size(); at += 10) vt.SendKeys(line.substr(at, 10));
  // Row 6 takes 51 letters (columns 30 to 80) and row 7 the other 49, so the cursor rests at
  // column 50.
  ASSERT_TRUE(vt.WaitUntil([&] { return vt.CursorPositionLocked() == Position{7, 50}; }, 2s)) << vt.ScreenText();
  vt.SendKeys("\x1b[H\x1b[2~");  // Home, Insert
  ASSERT_TRUE(vt.WaitUntil([&] { return vt.CursorPositionLocked() == Position{6, 30}; }, 2s)) << vt.ScreenText();
  // Marked only after Home has moved the cursor, so that `sent` leaves out the drawing of the
  // hundred letters.
  const std::size_t before = vt.Output().size();
  vt.SendKeys("X");
  ASSERT_TRUE(vt.WaitUntil([&] { return vt.CursorPositionLocked() == Position{6, 31}; }, 2s)) << vt.ScreenText();
  const std::string sent = vt.Output().substr(before);
  // ESC [ @ inserts one blank at the cursor. Writing the 50 shifted letters of row 6 again would
  // alone take more than the 40 bytes allowed below.
  EXPECT_NE(sent.find("\x1b[@"), std::string::npos) << testing::PrintToString(sent);
  EXPECT_LT(sent.size(), 40u) << testing::PrintToString(sent);
  // X and letters 0 to 49 fill the row's 51 columns; letter 50, a 'y', moves from column 80 to
  // column 1 of row 7.
  EXPECT_EQ(vt.RowText(6), FieldRow("Name", "X" + line.substr(0, 50)));
  EXPECT_EQ(vt.RowText(7), line.substr(50));
  vt.SendKeys(keys::kEnter);
  ASSERT_TRUE(WaitForMenu(vt)) << vt.ScreenText();
  vt.SendKeys("e\r");
  EXPECT_EQ(vt.WaitForExit(), 0);
}

TEST(TerminalKinds, ATerminalThatCannotAddressItsCursorIsRefusedUntouched) {
  struct Case {
    const char* term;  // empty: TERM unset
    // True expects status 255 and a message without one escape byte; false expects the heading,
    // after which Ctrl-C ends the run with 130.
    bool refused;
  };
  // A terminal terminfo does not know, or no TERM at all, is taken for an ANSI one.
  const Case cases[] = {{"dumb", true}, {"no-such-terminal", false}, {"", false}};
  ForEachSideBySide(cases, [](const Case& c) {
    SCOPED_TRACE(*c.term != '\0' ? c.term : "TERM unset");
    Workspace workspace;
    TerminalOptions options = workspace.Options({"orbiquil.cfg"});
    options.environment["TERM"] = c.term;
    options.textBefore = "line1\\r\\n";
    VirtualTerminal vt(options);
    if (!c.refused) {
      ASSERT_TRUE(vt.WaitForText(kHeading)) << vt.ScreenText();
      vt.SendKeys(keys::kCtrlC);
      ASSERT_TRUE(AnswerKeyPrompt(vt)) << vt.ScreenText();
      EXPECT_EQ(vt.WaitForExit(), 130) << vt.ScreenText();
      return;
    }
    ASSERT_EQ(vt.WaitForExit(), 255) << vt.ScreenText();
    EXPECT_EQ(vt.RowText(1), "line1");
    EXPECT_NE(vt.ScreenText().find("Error during run-time initialization"), std::string::npos) << vt.ScreenText();
    EXPECT_EQ(vt.Output().find('\x1b'), std::string::npos) << "nothing but the message was sent";
    EXPECT_EQ(TermiosDifference(vt.TermiosAtStart(), vt.TermiosNow()), "");
  });
}

TEST(TerminalKinds, ATerminalWithoutColoursGetsTheScreenWithoutColourSequences) {
  Workspace workspace;
  OneFieldRun vt(workspace, {{"TERM", "vt100"}});
  ASSERT_TRUE(vt.AsksTheField());
  vt.SendKeys("Ann");
  ASSERT_TRUE(WaitForField(vt, 6, "Name", "Ann")) << vt.ScreenText();
  // A default Colour means that the label was drawn in the terminal's own foreground.
  EXPECT_EQ(vt.CellAt(6, 1).foreground, Colour{}) << Describe(vt.CellAt(6, 1).foreground);
  vt.SendKeys(keys::kEnter);
  ASSERT_TRUE(WaitForMenu(vt)) << vt.ScreenText();
  vt.SendKeys("e\r");
  EXPECT_EQ(vt.WaitForExit(), 0);
  // No select-graphic-rendition with a colour: only the attribute reset at the end.
  const std::string output = vt.Output();
  for (std::size_t at = output.find("\x1b["); at != std::string::npos; at = output.find("\x1b[", at + 1)) {
    const std::size_t end = output.find_first_not_of("0123456789;", at + 2);
    ASSERT_NE(end, std::string::npos);
    // `end` is the first byte after the digits and semicolons. ESC [ ? 25 h stops at '?' and is
    // passed over; ESC [ 0 m gives "0" and passes; ESC [ 1;31 m gives "1;31" and fails, as would
    // bold alone.
    if (output[end] != 'm') continue;
    const std::string parameters = output.substr(at + 2, end - at - 2);
    EXPECT_TRUE(parameters.empty() || parameters == "0") << testing::PrintToString(parameters);
  }
}

}  // namespace
}  // namespace e2e
