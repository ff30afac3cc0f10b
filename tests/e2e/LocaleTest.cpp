// The screen in a locale that is not UTF-8: the C locale, ISO 8859-1 and KOI8-R, each cell one byte
// of the locale's set and one column, never a C1 control, and a typed letter printed as its code
// page 437 code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "E2eSupport.h"
#include "GeneratedLocale.h"

namespace e2e {
namespace {

TEST(Locale, NonUtf8LocalesGetTheScreenInTheirOwnSet) {
  struct Case {
    const char* name;
    const char* lang;  // empty: the generated ISO 8859-1 locale
    bool latin1;
  };
  const Case cases[] = {
      {"the C locale", "C", false},
      {"a locale the system lacks: the C locale", "xx_XX.UTF-8", false},
      {"ISO 8859-1", "", true},
  };
  Latin1Locale();  // made before the rows start side by side
  ForEachSideBySide(cases, [](const Case& c) {
    SCOPED_TRACE(c.name);
    Workspace workspace;
    // Labels with an accented letter and with double box glyphs, in code page 437.
    workspace.WriteFile("BOX.CFG", DefinitionFile({"BOX", "Name", "Caf\x82", "\xC9\xCD\xBB"}));
    TerminalOptions options = workspace.Options({"box.cfg"});
    options.utf8 = false;
    if (c.latin1) {
      ASSERT_TRUE(Latin1Locale().Made()) << "localedef (package locales)";
      Latin1Locale().Choose(options.environment);
    } else {
      options.environment["LANG"] = c.lang;
    }
    VirtualTerminal vt(options);
    ASSERT_TRUE(WaitForField(vt, 6, "Name")) << vt.ScreenText();
    vt.SendKeys("J\xE9r\xF4me");  // Jérôme in Latin-1
    if (c.latin1) {
      ASSERT_TRUE(vt.WaitUntil([&] { return vt.CursorPositionLocked() == Position{6, 36}; }, 2s)) << vt.ScreenText();
    }
    vt.SendKeys(keys::kEnter);
    ASSERT_TRUE(vt.WaitUntil([&] { return vt.CursorPositionLocked() == Position{8, 30}; }, 2s)) << vt.ScreenText();
    vt.SendKeys(keys::kEnter);
    ASSERT_TRUE(vt.WaitUntil([&] { return vt.CursorPositionLocked() == Position{10, 30}; }, 2s)) << vt.ScreenText();

    // One column per cell: every label's colon in column 29, the box glyphs in three columns.
    for (int row : {6, 8, 10}) EXPECT_EQ(vt.CellAt(row, 29).text, ":") << "row " << row << "\n" << vt.ScreenText();
    EXPECT_EQ(vt.CellAt(10, 1).text, "\xE2\x94\x8C") << "the terminal's line-drawing corner";
    EXPECT_EQ(vt.CellAt(10, 2).text, "\xE2\x94\x80");
    EXPECT_EQ(vt.CellAt(10, 3).text, "\xE2\x94\x90");
    EXPECT_EQ(vt.CellAt(10, 4).text, " ");

    // The bytes are the set's: no UTF-8, and in Latin-1 the letters as Latin-1 bytes.
    const std::string output = vt.Output();
    EXPECT_EQ(output.find("\xC3"), std::string::npos) << "a UTF-8 letter was sent";
    EXPECT_EQ(output.find("\xE2"), std::string::npos) << "a UTF-8 box glyph was sent";
    if (c.latin1) {
      EXPECT_NE(output.find("Caf\xE9"), std::string::npos);
      EXPECT_NE(output.find("J\xE9r\xF4me"), std::string::npos);
    } else {
      for (char byte : output) ASSERT_LT(static_cast<unsigned char>(byte), 0x80) << "not ASCII";
      EXPECT_NE(output.find("Cafe"), std::string::npos) << "the look-alike of the accented letter";
    }

    vt.SendKeys(keys::kEnter);
    ASSERT_TRUE(WaitForMenu(vt)) << vt.ScreenText();
    const std::vector<std::string> lines = PrintedLines(workspace.Printed());
    ASSERT_GE(lines.size(), 8u);
    // In Latin-1 the typed letters print as their code page 437 codes; in ASCII they were refused.
    EXPECT_EQ(lines[7], c.latin1 ? "Name: J\x82r\x93me" : "Name: Jrme");
    vt.SendKeys("e\r");
    EXPECT_EQ(vt.WaitForExit(), 0);
  });
}

// KOI8-R has many of the PC's glyphs at 0x80 to 0x9F, where a terminal that honours 8-bit controls
// (libvterm outside UTF-8 does) takes the bytes as C1 controls: 0x9B as CSI, so that a label
// "\xF5" "2J" sent as KOI8-R would clear the screen. Every high code, in labels and typed, stays out
// of that range.
TEST(Locale, Koi8rScreenHoldsNoC1Control) {
  ASSERT_TRUE(Koi8rLocale().Made()) << "localedef (package locales)";
  Workspace workspace;
  std::vector<std::string> lines = {"KOI8", "\xF5" "2J"};
  for (int first = 128; first < 256; first += 16) {
    std::string label;
    for (int code = first; code < first + 16; ++code) label += static_cast<char>(code);
    lines.push_back(label);
  }
  workspace.WriteFile("KOI8.CFG", DefinitionFile(lines));
  TerminalOptions options = workspace.Options({"koi8.cfg"});
  options.utf8 = false;
  Koi8rLocale().Choose(options.environment);
  VirtualTerminal vt(options);
  ASSERT_TRUE(WaitForField(vt, 6, ")2J")) << vt.ScreenText();
  // Typed in KOI8-R: the line, the integral's lower half (CSI), the superscript two (OSC), a shade (DCS).
  vt.SendKeys("\x80\x9B\x9D\x90");
  ASSERT_TRUE(vt.WaitUntil([&] { return vt.CursorPositionLocked() == Position{6, 34}; }, 3s)) << vt.ScreenText();
  // Each label is on the terminal before the next field is asked.
  for (int row = 8; row <= 22; row += 2) {
    vt.SendKeys(keys::kEnter);
    ASSERT_TRUE(vt.WaitUntil([&] { return vt.CursorPositionLocked() == Position{row, 30}; }, 3s)) << vt.ScreenText();
  }
  vt.SendKeys(keys::kEnter);
  ASSERT_TRUE(WaitForMenu(vt)) << vt.ScreenText();
  vt.SendKeys("e\r");
  EXPECT_EQ(vt.WaitForExit(), 0);

  const std::string output = vt.Output();
  for (std::size_t i = 0; i < output.size(); ++i) {
    const auto byte = static_cast<unsigned char>(output[i]);
    ASSERT_FALSE(byte >= 0x80 && byte < 0xA0) << "a C1 control at byte " << i << " of the output";
  }
  EXPECT_NE(output.find('\xA0'), std::string::npos) << "KOI8-R's own double line, 0xA0";
  const std::vector<std::string> printed = PrintedLines(workspace.Printed());
  ASSERT_GE(printed.size(), 8u);
  EXPECT_EQ(printed[7], "\xF5" "2J: \xC4\xF5\xFD\xB0") << "the typed glyphs as their code page 437 codes";
}

}  // namespace
}  // namespace e2e
