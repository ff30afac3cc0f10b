// Keys as the user's terminal sends them: Backspace and the terminal's erase character, and
// Ctrl-Backspace where the terminal reports it as a key of its own.
#include <gtest/gtest.h>

#include "E2eSupport.h"

namespace e2e {
namespace {

// Field 1 shows `typed` (UTF-8) with the cursor after its `cells` cells.
bool ShowsField(VirtualTerminal& vt, const std::string& typed, int cells) {
  return vt.WaitUntil(
      [&] { return vt.RowTextLocked(6) == FieldRow("Name", typed) && vt.CursorPositionLocked() == Position{6, 30 + cells}; },
      3s);
}

// Both DEL and Ctrl-H delete, whichever the terminal's erase character is (stty erase); only the
// modified-key forms of Ctrl-Backspace type the house glyph of 127.
TEST(Keys, BackspaceIsWhatTheTerminalSendsAndCtrlBackspaceTypesAHouse) {
  for (const char* erase : {"^?", "^H"}) {
    SCOPED_TRACE(std::string("stty erase ") + erase);
    Workspace workspace;
    TerminalOptions options = workspace.Options({"orbiquil.cfg"});
    options.command.insert(options.command.begin(), {"sh", "-c", "stty erase \"$E2E_ERASE\" && exec \"$0\" \"$@\""});
    options.environment["E2E_ERASE"] = erase;
    VirtualTerminal vt(options);
    ASSERT_TRUE(WaitForField(vt, 6, "Name")) << vt.ScreenText();
    vt.SendKeys("abc\x7f" "d\b" "e");
    ASSERT_TRUE(WaitForField(vt, 6, "Name", "abe")) << vt.ScreenText();
    vt.SendKeys("\x1b[127;5u" "\x1b[8;5u" "\x1b[27;5;127~" "\x1b[27;5;8~");
    ASSERT_TRUE(ShowsField(vt, "abe\u2302\u2302\u2302\u2302", 7)) << vt.ScreenText();
    vt.SendKeys("\b\x7f");
    ASSERT_TRUE(ShowsField(vt, "abe\u2302\u2302", 5)) << vt.ScreenText();
    vt.SendKeys(keys::kCtrlC);
    ASSERT_TRUE(AnswerKeyPrompt(vt)) << vt.ScreenText();
    EXPECT_EQ(vt.WaitForExit(), 130) << vt.ScreenText();
  }
}

}  // namespace
}  // namespace e2e
