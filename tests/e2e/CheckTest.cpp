// --check: a definition read as a run reads it and told on standard output, without a terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "E2eSupport.h"

namespace e2e {
namespace {

// The most memory a check of a definition may hold at once: a few megabytes for the program, its
// libraries and its reading, more under the sanitizers' shadow memory.
#ifdef ORBIQUIL_SANITIZED
constexpr long kMostKilobytes = 64 * 1024;
#else
constexpr long kMostKilobytes = 12 * 1024;
#endif

struct Checked {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `orbiquil --check` with `arguments` in the workspace, without a terminal, standard input
// empty, with the environment changed by `settings`.
Checked RunCheck(const Workspace& workspace, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& settings = {}, long* peakKilobytes = nullptr) {
  std::vector<std::string> words = {"--check"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  Checked checked;
  checked.status = RunWithoutTerminal(workspace, words, "", settings, -1, peakKilobytes);
  checked.out = ReadFile(workspace.Path() / "stdout.txt");
  checked.err = ReadFile(workspace.Path() / "stderr.txt");
  return checked;
}

TEST(Check, TellsTheFieldsOfADefinition) {
  Workspace workspace;
  Checked checked = RunCheck(workspace, {"orbiquil.cfg"});
  ASSERT_EQ(checked.status, 0) << checked.err;
  EXPECT_EQ(checked.out, "File:   " + (workspace.Path() / "ORBIQUIL.CFG").string() + "\n" +
                             "Title:  EMPLOYEE ADDRESS CARD\n"
                             "Field  Page  Label\n"
                             "    1     1  Name\n"
                             "    2     1  Street\n"
                             "    3     1  City\n"
                             "    4     1  State\n"
                             "    5     1  Phone (home, work)\n"
                             "    6     1  Date of birth\n"
                             "6 fields\n");
  EXPECT_EQ(checked.err, "");
  EXPECT_TRUE(workspace.Printed().empty());
}

TEST(Check, NamesTheTrapOfAFileWithUnixLineEnds) {
  Workspace workspace;
  workspace.WriteFile("unix.cfg", "EMPLOYEE ADDRESS CARD\nName\nStreet\n");
  Checked checked = RunCheck(workspace, {"unix.cfg"});
  ASSERT_EQ(checked.status, 0) << checked.err;
  for (const char* text : {"Title:  EMPLOYEE ADDRESS CARDNameStreet\n0 fields\n", "the lines end in LF alone",
                           "sed 's/$/\\r/' FILE > NEW.CFG"}) {
    EXPECT_NE(checked.out.find(text), std::string::npos) << text << " in\n" << checked.out;
  }
}

// A sparse file of 2 GB is NULs, which the item rules drop, so its title never ends: the check
// reads it only as far as its bound and says so, holding a few megabytes, where gathering the
// item whole held the whole file.
TEST(Check, ReadsAHugeFileOnlyAsFarAsItsBound) {
  Workspace workspace;
  workspace.WriteFile("sparse.cfg", "");
  std::filesystem::resize_file(workspace.Path() / "sparse.cfg", std::uintmax_t{2} << 30);
  long peakKilobytes = 0;
  Checked checked = RunCheck(workspace, {"sparse.cfg"}, {}, &peakKilobytes);
  ASSERT_EQ(checked.status, 0) << checked.err;
  EXPECT_NE(checked.out.find("Title:  \n0 fields\n"
                             "Note: only the first 1048576 bytes were looked at, up to line 1.\n"
                             "      That is before the end of the title: a run reads on, so its title and fields\n"
                             "      may differ from these.\n"),
            std::string::npos)
      << checked.out;
  EXPECT_LT(peakKilobytes, kMostKilobytes) << peakKilobytes << " KB";
}

// What cannot be opened or read ends the check with the error's number, told on standard error,
// and nothing on standard output. A short form that two names share is ambiguous.
TEST(Check, FailsWithTheRunTimeErrorsNumber) {
  const struct {
    std::vector<std::string> arguments;
    int status;
    const char* message;
  } cases[] = {
      {{"nosuch.cfg"}, 53, "orbiquil: File not found\n"},
      {{"nosuch/form.cfg"}, 76, "orbiquil: Path not found\n"},
      {{"INVOICES.202"}, 53, "orbiquil: File not found\n"},
      {{"empty.cfg"}, 62, "orbiquil: Input past end of file\n"},
      {{"a.cfg", "b.cfg"}, 64, "orbiquil: Bad file name\n"},
      {{}, 52, "orbiquil: Bad file name or number\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    Workspace workspace;
    workspace.WriteFile("empty.cfg", "");
    workspace.WriteFile("invoices2024", DefinitionFile({"2024", "Amount"}));
    workspace.WriteFile("invoices2025", DefinitionFile({"2025", "Amount"}));
    Checked checked = RunCheck(workspace, c.arguments);
    EXPECT_EQ(checked.status, c.status);
    EXPECT_EQ(checked.err, c.message);
    EXPECT_EQ(checked.out, "");
  }
}

// The long name opens its own file beside a sibling of the same short form.
TEST(Check, FindsTheLongNameAsGiven) {
  Workspace workspace;
  workspace.WriteFile("invoices2024", DefinitionFile({"2024", "Amount"}));
  workspace.WriteFile("invoices2025", DefinitionFile({"2025", "Amount"}));
  workspace.WriteFile("notes.backup.cfg", DefinitionFile({"BACKUP", "Note"}));
  const std::pair<const char*, const char*> rows[] = {{"invoices2025", "Title:  2025\n"},
                                                      {"Invoices2024", "Title:  2024\n"},
                                                      {"notes.backup.cfg", "Title:  BACKUP\n"}};
  for (const auto& [name, title] : rows) {
    SCOPED_TRACE(name);
    Checked checked = RunCheck(workspace, {name});
    ASSERT_EQ(checked.status, 0) << checked.err;
    EXPECT_NE(checked.out.find(title), std::string::npos) << checked.out;
  }
}

// Every code of the file is told as the screen shows it, in the locale's set: no byte of the
// file reaches the reader's terminal as a control.
TEST(Check, WritesInTheLocalesCharacterSetWithoutControls) {
  Workspace workspace;
  workspace.WriteFile("codes.cfg", DefinitionFile({"R\x82SUM\x82", "Caf\x82\x1b[31m", "Bell\x07"}));
  const struct {
    const char* locale;
    const char* title;
    const char* label;
  } cases[] = {
      {"C.UTF-8", "Title:  R\xc3\xa9SUM\xc3\xa9\n", "Caf\xc3\xa9\xe2\x86\x90[31m"},  // é, and ESC as its arrow
      {"C", "Title:  ReSUMe\n", "Cafe"},  // ASCII look-alikes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    Checked checked = RunCheck(workspace, {"codes.cfg"}, {{"LC_ALL", c.locale}});
    ASSERT_EQ(checked.status, 0) << checked.err;
    EXPECT_NE(checked.out.find(c.title), std::string::npos) << checked.out;
    EXPECT_NE(checked.out.find(c.label), std::string::npos) << checked.out;
    const bool ascii = std::string(c.locale) == "C";
    EXPECT_TRUE(std::none_of(checked.out.begin(), checked.out.end(), [ascii](char byte) {
      auto code = static_cast<unsigned char>(byte);
      return (code < 0x20 && byte != '\n') || code == 0x7f || (ascii && code >= 0x80);
    })) << checked.out;
  }
}

// In a terminal, the report is text alone: no query, no mode, no colour, no bell, no key prompt.
TEST(Check, TouchesNothingOfATerminal) {
  Workspace workspace;
  VirtualTerminal vt(workspace.Options({"--check", "orbiquil.cfg"}));
  ASSERT_EQ(vt.WaitForExit(), 0) << vt.ScreenText();
  std::string output = vt.Output();
  EXPECT_EQ(output.find('\x1b'), std::string::npos) << output;
  EXPECT_NE(output.find("6 fields\r\n"), std::string::npos) << output;
  EXPECT_EQ(vt.Bells(), 0);
}

}  // namespace
}  // namespace e2e
