// The harness itself, against plain shell commands: if these fail, the program's tests mean nothing.
#include <gtest/gtest.h>

#include <csignal>

#include "Tmux.h"
#include "VirtualTerminal.h"

namespace e2e {
namespace {

// The script reaches sh unchanged, so printf there turns the backslash escapes into bytes. Tests
// that need another command pass an empty script and replace `command`.
TerminalOptions Shell(const std::string& script, int rows = 25, int columns = 80) {
  TerminalOptions options;
  options.rows = rows;
  options.columns = columns;
  options.command = {"sh", "-c", script};
  return options;
}

TEST(Harness, ReadsCellsColoursCursorAndBell) {
  // Writing starts at row 2, column 3. Code 95 is bright magenta, palette index 8 + (95 - 90) =
  // 13, and blinking is switched on only before the B. The last move leaves the hidden cursor at
  // 10, 20.
  VirtualTerminal vt(Shell(R"(printf '\033[2;3H\033[95;40mMAG\033[5mB\033[0m\a\033[?25l\033[4 q\033[10;20H')"));
  ASSERT_EQ(vt.WaitForExit(), 0);
  EXPECT_EQ(vt.RowText(2), "  MAGB");
  TerminalCell m = vt.CellAt(2, 3);
  EXPECT_EQ(m.text, "M");
  EXPECT_EQ(m.foreground, Colour::Indexed(13));
  EXPECT_EQ(m.background, Colour::Indexed(0));
  EXPECT_FALSE(m.blink);
  EXPECT_TRUE(vt.CellAt(2, 6).blink);
  // Column 7 lies just past the B and was never written, so it keeps the default colour.
  EXPECT_EQ(vt.CellAt(2, 7).foreground, Colour{});
  EXPECT_EQ(vt.Bells(), 1);
  EXPECT_FALSE(vt.CursorVisible());
  EXPECT_EQ(vt.Shape(), CursorShape::Underline);
  EXPECT_FALSE(vt.CursorBlink());
  EXPECT_EQ(vt.CursorPosition(), (Position{10, 20}));
}

TEST(Harness, AnswersTheCursorPositionReport) {
  TerminalOptions options = Shell("");
  // The reply ends in R with no newline, so line mode would hold it back; raw mode without echo
  // lets read take it unseen. Dropping the leading ESC leaves [7;15, which is printed inside
  // another pair of brackets. The saved modes are put back before the exit, for the termios
  // comparison.
  options.command = {
      "bash", "-c",
      R"(saved=$(stty -g); stty raw -echo; printf '\033[7;15H\033[6n'; IFS= read -r -d R a; stty "$saved"; )"
      R"(printf '\033[1;1H[%s]' "${a#?}")"};
  VirtualTerminal vt(options);
  ASSERT_EQ(vt.WaitForExit(), 0);
  EXPECT_EQ(vt.RowText(1), "[[7;15]");
  EXPECT_EQ(TermiosDifference(vt.TermiosAtStart(), vt.TermiosNow()), "");
}

TEST(Harness, ShellTextAroundTheCommandAndItsStatus) {
  TerminalOptions options = Shell("");
  options.command = {"sh", "-c", "printf 'middle\\r\\n'; exit 7"};
  options.textBefore = "line1\\r\\nline2\\r\\n";
  options.textAfter = "after\\r\\n";
  VirtualTerminal vt(options);
  ASSERT_EQ(vt.WaitForExit(), 7);
  EXPECT_EQ(vt.RowText(1), "line1");
  EXPECT_EQ(vt.RowText(3), "middle");
  EXPECT_EQ(vt.RowText(4), "after");
}

TEST(Harness, ResizeReachesTheChildAndKillTheProgramUnderSh) {
  TerminalOptions options = Shell("");
  // sh runs a trap only after the foreground command ends, so the short sleeps keep the answer to
  // a resize prompt.
  options.command = {"sh", "-c", "trap 'stty size; exit 3' WINCH; printf 'ready\\r\\n'; while :; do sleep 0.01; done"};
  options.textAfter = "after $?\\r\\n";
  VirtualTerminal vt(options);
  // The trap is set before this text is printed. A resize sent earlier could be ignored, and the
  // loop would never end.
  ASSERT_TRUE(vt.WaitForText("ready"));
  vt.Resize(30, 100);
  ASSERT_TRUE(vt.WaitForText("30 100")) << vt.ScreenText();
  ASSERT_EQ(vt.WaitForExit(), 3);

  VirtualTerminal sleeper([] {
    TerminalOptions o;
    o.command = {"sleep", "10"};
    o.textAfter = "after\\r\\n";
    return o;
  }());
  sleeper.Kill(SIGTERM);
  EXPECT_EQ(sleeper.WaitForExit(), 128 + SIGTERM);
  // sh reports the signal before its own text.
  EXPECT_EQ(sleeper.RowText(1), "Terminated");
  EXPECT_EQ(sleeper.RowText(2), "after");
}

TEST(Harness, TmuxCaptureKeepsColoursAcrossLines) {
  // The second line sets no colours before its C, so the parser must carry them over the newline.
  // The three bytes on the last line are one UTF-8 character and fill one cell, which puts x in
  // column 2.
  PaneCapture capture = PaneCapture::Parse("\x1b[95m\x1b[40mAB\nC\x1b[0m\x1b[5mD\n\xe2\x96\x91x\n");
  EXPECT_EQ(capture.RowText(1), "AB");
  EXPECT_EQ(capture.CellAt(2, 1).foreground, Colour::Indexed(13));
  EXPECT_EQ(capture.CellAt(2, 1).background, Colour::Indexed(0));
  EXPECT_EQ(capture.CellAt(2, 2).foreground, Colour{});
  EXPECT_TRUE(capture.CellAt(2, 2).blink);
  EXPECT_EQ(capture.CellAt(3, 1).text, "\xe2\x96\x91");
  EXPECT_EQ(capture.CellAt(3, 2).text, "x");

  // The read holds the pane open for the capture and cursor checks until Enter is sent.
  TmuxSession tmux(80, 25, {"sh", "-c", "printf '\\033[91mhello\\033[0m'; read x; exit 4"}, {}, "");
  ASSERT_TRUE(tmux.WaitForText("hello", 3s, 1));
  EXPECT_EQ(tmux.Capture().CellAt(1, 1).foreground, Colour::Indexed(9));
  EXPECT_EQ(tmux.Cursor(), (Position{1, 6}));
  tmux.SendKeys({"Enter"});
  EXPECT_EQ(tmux.WaitForExit(), 4);
}

}  // namespace
}  // namespace e2e
