// The command line in a terminal: --help and --version, the argument in the locale's character
// set, and a misspelt printer setting.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "E2eSupport.h"

namespace e2e {
namespace {

// Runs `shell` (sh -c, with $0 the program) in a terminal in the workspace.
TerminalOptions ShellOptions(const Workspace& workspace, const std::string& shell) {
  TerminalOptions options = workspace.Options({});
  options.command = {"sh", "-c", shell, ProgramPath()};
  return options;
}

TEST(CommandLine, HelpAndVersionAnswerWithoutTouchingTheTerminal) {
  const struct {
    std::vector<std::string> arguments;
    const char* pattern;
  } cases[] = {
      {{"--help"},
       "Usage: orbiquil FILE\r\n[^]*ORBIQUIL_PRINTER[^]*LPDEST[^]*Device unavailable[^]*--check FILE[^]*man "
       "orbiquil[^]*ORBIQUIL\\.DOC[^]*\\.\r\n"},
      {{"-h"}, "Usage: orbiquil FILE\r\n[^]*"},
      {{"--version"}, "orbiquil [0-9]+\\.[0-9]+\\.[0-9]+\r\n"},
      {{"form.cfg", "--version"}, "orbiquil [0-9]+\\.[0-9]+\\.[0-9]+\r\n"},
  };
  ForEachSideBySide(cases, [](const auto& c) {
    SCOPED_TRACE(c.arguments.back());
    Workspace workspace;
    VirtualTerminal vt(workspace.Options(c.arguments));
    ASSERT_EQ(vt.WaitForExit(), 0) << vt.ScreenText();
    // Only the text: no query, no mode, no colour, no bell.
    std::string output = vt.Output();
    EXPECT_TRUE(std::regex_match(output, std::regex(c.pattern))) << output;
    EXPECT_EQ(vt.Bells(), 0);
    EXPECT_TRUE(workspace.Printed().empty());
  });
}

TEST(CommandLine, HelpOrVersionThatCannotBeWrittenFails) {
  const struct {
    const char* shell;
    const char* report;
  } cases[] = {
      {"\"$0\" --help >/dev/full", "orbiquil: write error: No space left on device"},
      {"\"$0\" --version >&-", "orbiquil: write error: Bad file descriptor"},
  };
  ForEachSideBySide(cases, [](const auto& c) {
    SCOPED_TRACE(c.shell);
    Workspace workspace;
    VirtualTerminal vt(ShellOptions(workspace, c.shell));
    ASSERT_EQ(vt.WaitForExit(), 1) << vt.ScreenText();
    EXPECT_TRUE(vt.WaitForText(c.report, 1s, 1)) << vt.ScreenText();
  });
}

// The name is typed in the locale's character set and taken as PC characters: é is one
// character, found as the file's own name; a character the PC set lacks makes a bad name.
TEST(CommandLine, ArgumentIsTakenInTheLocalesCharacterSet) {
  const struct {
    const char* locale;
    const char* name;
    int status;
    const char* shown;
  } cases[] = {
      {"C.UTF-8", "form\xc3\xa9.cfg", 0, kThanks},
      {"C.UTF-8", "FORM\xc3\xa9.CFG", 0, kThanks},
      {"C.UTF-8", "form\xe2\x82\xac.cfg", 64, "Bad file name in module ORBIQUIL"},
      // The C locale's set is ASCII: é is no character of it.
      {"C", "form\xc3\xa9.cfg", 64, "Bad file name in module ORBIQUIL"},
  };
  ForEachSideBySide(cases, [](const auto& c) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.name);
    Workspace workspace;
    workspace.WriteFile("form\xc3\xa9.cfg", DefinitionFile({"ACCENTED", "Nom"}));
    workspace.WriteFile("form\xe2\x82\xac.cfg", DefinitionFile({"EURO", "Nom"}));
    workspace.WriteFile("answers.txt", "Jon\r\ne\r\n");
    TerminalOptions options = ShellOptions(workspace, std::string("exec \"$0\" '") + c.name + "' <answers.txt");
    options.environment["LC_ALL"] = c.locale;
    VirtualTerminal vt(options);
    ASSERT_EQ(vt.WaitForExit(), c.status) << vt.ScreenText();
    EXPECT_TRUE(vt.WaitForText(c.shown, 1s)) << vt.ScreenText();
    EXPECT_EQ(workspace.Printed().find("Nom: Jon") != std::string::npos, c.status == 0);
  });
}

TEST(CommandLine, MisspeltPrinterIsUnavailableAndMakesNoFile) {
  const char* const settings[] = {"lp0", "cup:office", "cupsraw:office"};
  ForEachSideBySide(settings, [](const char* setting) {
    SCOPED_TRACE(setting);
    Workspace workspace;
    workspace.WriteFile("answers.txt", "Jon\r\nMain Street\r\nSpringfield\r\nIL\r\n555\r\n1970\r\ne\r\n");
    TerminalOptions options = ShellOptions(workspace, "exec \"$0\" orbiquil.cfg <answers.txt");
    options.environment["ORBIQUIL_PRINTER"] = setting;
    VirtualTerminal vt(options);
    ASSERT_EQ(vt.WaitForExit(), 68) << vt.ScreenText();
    EXPECT_TRUE(vt.WaitForText("Device unavailable in module ORBIQUIL", 1s)) << vt.ScreenText();
    EXPECT_FALSE(std::filesystem::exists(workspace.Path() / setting));
  });
}

}  // namespace
}  // namespace e2e
