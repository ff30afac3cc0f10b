// The program on a terminal wider than its screen that has left and right margins: inserts are
// kept to columns 1 to 80 and sent as the terminal's insert, not as the rewritten line.
#include <gtest/gtest.h>

#include <string>

#include "E2eSupport.h"

namespace e2e {
namespace {

TEST(WideTerminal, InsertingKeepsToColumnsOneToEighty) {
  Workspace workspace;
  workspace.WriteFile("ONE.CFG", DefinitionFile({"ONE", "Name"}));
  VirtualTerminal vt(workspace.Options({"one.cfg"}, 60, 200));
  ASSERT_TRUE(WaitForField(vt, 6, "Name")) << vt.ScreenText();
  std::string line;
  for (int i = 0; i < 100; ++i) line += static_cast<char>('a' + i % 26);
  for (std::size_t at = 0; at < line.size(); at += 10) vt.SendKeys(line.substr(at, 10));
  ASSERT_TRUE(vt.WaitUntil([&] { return vt.CursorPositionLocked() == Position{7, 50}; }, 2s)) << vt.ScreenText();
  vt.SendKeys("\x1b[H\x1b[2~");  // Home, Insert
  ASSERT_TRUE(vt.WaitUntil([&] { return vt.CursorPositionLocked() == Position{6, 30}; }, 2s)) << vt.ScreenText();
  const std::size_t before = vt.Output().size();
  vt.SendKeys("X");
  ASSERT_TRUE(vt.WaitUntil([&] { return vt.CursorPositionLocked() == Position{6, 31}; }, 2s)) << vt.ScreenText();
  const std::string sent = vt.Output().substr(before);
  EXPECT_NE(sent.find("\x1b[@"), std::string::npos) << testing::PrintToString(sent);
  EXPECT_LT(sent.size(), 40u) << testing::PrintToString(sent);
  EXPECT_EQ(vt.RowText(6), FieldRow("Name", "X" + line.substr(0, 50)));
  EXPECT_EQ(vt.RowText(7), line.substr(50));
  vt.SendKeys(keys::kEnter);
  ASSERT_TRUE(WaitForMenu(vt)) << vt.ScreenText();
  vt.SendKeys("e\r");
  EXPECT_EQ(vt.WaitForExit(), 0);
}

}  // namespace
}  // namespace e2e
