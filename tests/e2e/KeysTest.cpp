// Keys as the user's terminal sends them: Backspace and the terminal's erase character,
// Ctrl-Backspace where the terminal reports it as a key of its own, and typed characters in the
// locale's character set.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "E2eSupport.h"
#include "GeneratedLocale.h"

namespace e2e {
namespace {

// Field 1 shows `typed` (UTF-8) with the cursor after its `cells` cells.
bool ShowsField(VirtualTerminal& vt, const std::string& typed, int cells) {
  return vt.WaitUntil(
      [&] {
        return vt.RowTextLocked(6) == FieldRow("Name", typed) && vt.CursorPositionLocked() == Position{6, 30 + cells};
      },
      3s);
}

// Both DEL and Ctrl-H delete, whichever the terminal's erase character is (stty erase), and so does
// an erase character of the user's own (Ctrl-_ here, otherwise refused); only the modified-key
// forms of Ctrl-Backspace type the house glyph of 127.
TEST(Keys, BackspaceIsWhatTheTerminalSendsAndCtrlBackspaceTypesAHouse) {
  const char* const erases[] = {"^?", "^H", "^_"};
  ForEachSideBySide(erases, [](const char* erase) {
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
    if (std::string(erase) == "^_") {
      vt.SendKeys("\x1f");
      ASSERT_TRUE(ShowsField(vt, "abe\u2302", 4)) << vt.ScreenText();
      EXPECT_EQ(vt.Bells(), 0);
    }
    vt.SendKeys(keys::kCtrlC);
    ASSERT_TRUE(AnswerKeyPrompt(vt)) << vt.ScreenText();
    EXPECT_EQ(vt.WaitForExit(), 130) << vt.ScreenText();
  });
}

// A lone Esc empties the line once the escape wait has passed; an Esc that begins a key's sequence
// is no Esc.
TEST(Keys, LoneEscEmptiesTheLineAfterTheWait) {
  Workspace workspace;
  VirtualTerminal vt(workspace.Options({"orbiquil.cfg"}));
  ASSERT_TRUE(WaitForField(vt, 6, "Name")) << vt.ScreenText();
  vt.SendKeys("abc");
  ASSERT_TRUE(WaitForField(vt, 6, "Name", "abc")) << vt.ScreenText();
  vt.SendKeys("\x1b");
  ASSERT_TRUE(WaitForField(vt, 6, "Name")) << vt.ScreenText();
  vt.SendKeys("de" "\x1b[D" "X" "\x1b" "O" "F" "y");  // Left, then End as SS3
  ASSERT_TRUE(WaitForField(vt, 6, "Name", "dXy")) << vt.ScreenText();
  vt.SendKeys(keys::kCtrlC);
  ASSERT_TRUE(AnswerKeyPrompt(vt)) << vt.ScreenText();
  EXPECT_EQ(vt.WaitForExit(), 130) << vt.ScreenText();
}

// Typed characters are read in the locale's set: code page 437's own reach the printout as their
// codes; one that the page lacks, or bytes that are no character of the set, beep once each and
// type nothing.
TEST(Keys, TypedCharactersAreReadInTheLocalesSet) {
  const struct {
    const char* locale;
    std::string typed;
    std::string printed;
    int bells;
  } cases[] = {
      {"C.UTF-8", "J\xc3\xa9r\xc3\xb4me", "J\x82r\x93me", 0},
      {"C.UTF-8", "a\xe2\x82\xac" "\xff" "\xc3(b", "a(b", 3},  // €, a stray byte, a broken é
      {kLatin1Locale, "J\xe9r\xf4me", "J\x82r\x93me", 0},
      {kLatin1Locale, "a\xa4" "b", "ab", 1},                // ¤ has no place
      {"C", "J\xe9r\xf4me", "Jrme", 2},                         // ASCII: no such characters
  };
  Latin1Locale();  // made before the rows start side by side
  ForEachSideBySide(cases, [](const auto& c) {
    SCOPED_TRACE(std::string(c.locale) + " " + testing::PrintToString(c.typed));
    Workspace workspace;
    std::map<std::string, std::string> environment = {{"LC_ALL", c.locale}};
    if (std::string(c.locale) == kLatin1Locale) {
      ASSERT_TRUE(Latin1Locale().Made()) << "localedef (package locales)";
      Latin1Locale().Choose(environment);
    }
    OneFieldRun vt(workspace, environment);
    ASSERT_TRUE(vt.AsksTheField());
    const int bellsBefore = vt.Bells();
    vt.SendKeys(c.typed);
    vt.SendKeys(keys::kEnter);
    ASSERT_TRUE(WaitForMenu(vt)) << vt.ScreenText();
    EXPECT_EQ(vt.Bells() - bellsBefore, c.bells);
    const std::vector<std::string> lines = PrintedLines(workspace.Printed());
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_EQ(lines[7], "Name: " + c.printed);
    vt.SendKeys("e\r");
    EXPECT_EQ(vt.WaitForExit(), 0) << vt.ScreenText();
  });
}

}  // namespace
}  // namespace e2e
