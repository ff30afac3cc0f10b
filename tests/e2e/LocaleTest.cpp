// The screen in a locale that is not UTF-8: the C locale and ISO 8859-1, each cell one byte of
// the locale's set and one column, and a typed Latin-1 letter printed as its code page 437 code.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "E2eSupport.h"

namespace e2e {
namespace {

// An ISO 8859-1 locale, generated for the run into a directory of its own (given as LOCPATH), so
// the test needs none installed.
struct Latin1Locale {
  Latin1Locale() {
    directory = std::filesystem::temp_directory_path() / ("orbiquil-locale-" + std::to_string(getpid()));
    if (MakeLatin1Locale(directory)) name = kLatin1Locale;
  }
  ~Latin1Locale() {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
  Latin1Locale(const Latin1Locale&) = delete;
  Latin1Locale& operator=(const Latin1Locale&) = delete;

  std::string name;  // empty when localedef could not make it
  std::filesystem::path directory;  // given as LOCPATH
};

const Latin1Locale& FindLatin1Locale() {
  static const Latin1Locale locale;
  return locale;
}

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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace workspace;
    // Labels with an accented letter and with double box glyphs, in code page 437.
    workspace.WriteFile("BOX.CFG", DefinitionFile({"BOX", "Name", "Caf\x82", "\xC9\xCD\xBB"}));
    TerminalOptions options = workspace.Options({"box.cfg"});
    options.utf8 = false;
    if (c.latin1) {
      const Latin1Locale& locale = FindLatin1Locale();
      if (locale.name.empty()) GTEST_SKIP() << "no ISO 8859-1 locale, and localedef could not make one";
      options.environment["LANG"] = locale.name;
      options.environment["LOCPATH"] = locale.directory.string();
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
  }
}

}  // namespace
}  // namespace e2e
