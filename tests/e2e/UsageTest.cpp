// Started without a form name: the beep and the usage text below the shell's own lines.
#include <gtest/gtest.h>

#include "E2eSupport.h"

namespace e2e {
namespace {

// Starts the program with no argument and with an argument of blanks, and expects the same result
// from both: a bell, the usage text, exit status 0 and nothing printed. The wrapper shell prints
// lines before and after the program, which shows that the program begins below existing text and
// leaves the cursor where the shell can go on.
TEST(Usage, BeepsAndShowsTheUsageBelowTheShellText) {
  const std::vector<std::vector<std::string>> argumentLists = {{}, {"   "}};
  for (const auto& arguments : argumentLists) {
    SCOPED_TRACE(arguments.empty() ? "no argument" : "blanks only");
    Workspace workspace;
    TerminalOptions options = workspace.Options(arguments);
    options.textBefore = "line1\\r\\nline2\\r\\n";
    options.textAfter = "after\\r\\n";
    VirtualTerminal vt(options);
    ASSERT_EQ(vt.WaitForExit(), 0) << vt.ScreenText();

    EXPECT_GE(vt.Bells(), 1);
    // Entry i is compared with terminal row i + 1, so the message starts on row 4 and the
    // returning line is on row 8.
    const std::vector<std::string> expected = {
        "line1",
        "line2",
        "",
        "No configuration filename given! Must specify configuration filename on command",
        "line when invoking Orbi-Quil, example: ORBIQUIL ORBIQUIL.CFG. For installation",
        "and operation instructions for Orbi-Quil, please read the ORBIQUIL.DOC file.",
        "",
        kReturning,
        "after",
    };
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(vt.RowText(static_cast<int>(i) + 1), expected[i]) << vt.ScreenText();
    }
    // Samples the first, a middle and the last character of the message's first line, which is 79
    // characters long.
    for (int column : {1, 40, 79}) {
      TerminalCell message = vt.CellAt(4, column);
      EXPECT_EQ(message.foreground, PcColour(12)) << Describe(message.foreground);
      EXPECT_EQ(message.background, PcColour(0)) << Describe(message.background);
    }
    TerminalCell returning = vt.CellAt(8, 1);
    EXPECT_EQ(returning.foreground, PcColour(7)) << Describe(returning.foreground);
    EXPECT_EQ(returning.background, PcColour(0)) << Describe(returning.background);
    EXPECT_TRUE(vt.CursorVisible());
    EXPECT_TRUE(workspace.Printed().empty());
  }
}

}  // namespace
}  // namespace e2e
