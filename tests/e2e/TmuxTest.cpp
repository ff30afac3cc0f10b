// The typical run once inside tmux, read back through capture-pane.
#include <gtest/gtest.h>

#include "E2eSupport.h"
#include "Tmux.h"

namespace e2e {
namespace {

// Drives one interactive run through a real multiplexer: it waits for a screen state, checks text,
// colours and cursor, sends the next input, and at the end compares the exit status and the
// printed lines. A wait comes before each capture, because tmux draws the pane independently of
// the test.
TEST(Tmux, TypicalRunShowsItsColoursAndEndsWithStatus0) {
  Workspace workspace;
  TmuxSession tmux(80, 25, {ProgramPath(), "orbiquil.cfg"}, {{"ORBIQUIL_PRINTER", workspace.PrinterPath()}},
                   workspace.Path().string());
  ASSERT_TRUE(tmux.WaitForText(FieldRow("Name"), 5s, 6));
  PaneCapture page = tmux.Capture();
  EXPECT_EQ(page.RowText(1), kHeading);
  EXPECT_EQ(page.CellAt(1, 20).foreground, PcColour(13)) << Describe(page.CellAt(1, 20).foreground);
  EXPECT_EQ(page.CellAt(1, 20).background, PcColour(0)) << Describe(page.CellAt(1, 20).background);

  tmux.SendText("Jon Smith");
  ASSERT_TRUE(tmux.WaitForText(FieldRow("Name", "Jon Smith"), 3s, 6));
  PaneCapture typed = tmux.Capture();
  EXPECT_EQ(typed.CellAt(6, 30).foreground, PcColour(15)) << Describe(typed.CellAt(6, 30).foreground);
  EXPECT_EQ(typed.CellAt(6, 30).background, PcColour(0)) << Describe(typed.CellAt(6, 30).background);
  bool visible = false;
  // The nine characters of "Jon Smith" start at column 30, the cell checked above, so the cursor
  // stands at 30 + 9 = 39.
  EXPECT_EQ(tmux.Cursor(&visible), (Position{6, 39}));
  EXPECT_TRUE(visible);
  // Home and four Deletes remove "Jon ", then End and BSpace drop the final "h", which leaves
  // "Smit".
  tmux.SendKeys({"Home", "Delete", "Delete", "Delete", "Delete", "End", "BSpace", "Enter"});
  ASSERT_TRUE(tmux.WaitForText(FieldRow("Street"), 3s, 8));
  EXPECT_EQ(tmux.Capture().RowText(6), FieldRow("Name", "Smit"));

  for (const char* answer : {"Main Street", "Springfield", "IL", "555 1234", "01-02-1970"}) {
    tmux.SendText(answer);
    tmux.SendKeys({"Enter"});
  }
  ASSERT_TRUE(tmux.WaitForText("Generate [C]arbon copy", 5s, 12));
  tmux.SendText("e");
  tmux.SendKeys({"Enter"});
  // A timeout gives an empty optional, which also differs from 0; PaneState then tells a hang from
  // a wrong status.
  EXPECT_EQ(tmux.WaitForExit(), 0) << tmux.PaneState();
  std::vector<std::string> lines = PrintedLines(workspace.Printed());
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines[7], "Name: Smit");
  EXPECT_EQ(lines[9], "Street: Main Street");
}

}  // namespace
}  // namespace e2e
