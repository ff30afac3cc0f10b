// Redirected standard streams: answers from a file, the screen's text into a file, and a run with
// no terminal at all.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "E2eSupport.h"
#include "GeneratedLocale.h"

namespace e2e {
namespace {

// The answers for the example form, then "e" at the menu. Input bytes act as keys: the
// backspace (8) takes back the x.
const std::string kAnswers =
    "Jon Smithx\b\r\nMain Street\r\nSpringfield\r\nIL\r\n555 1234\r\n01-02-1970\r\ne\r\n";

void ExpectPrintedAnswers(const Workspace& workspace) {
  std::vector<std::string> lines = PrintedLines(workspace.Printed());
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines[1], "EMPLOYEE ADDRESS CARD");
  EXPECT_EQ(lines[7], "Name: Jon Smith");
  EXPECT_EQ(lines[17], "Date of birth: 01-02-1970");
  EXPECT_EQ(lines[23], "\f");
}

// `texts` appear in `output` in this order.
void ExpectInOrder(const std::string& output, const std::vector<std::string>& texts) {
  size_t at = 0;
  for (const auto& text : texts) {
    size_t found = output.find(text, at);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: \"" << text << "\" in:\n" << output;
    at = found + text.size();
  }
}

TEST(Redirected, BothStreamsRedirectedNeedNoTerminal) {
  Workspace workspace;
  ASSERT_EQ(RunWithoutTerminal(workspace, {"orbiquil.cfg"}, kAnswers), 0)
      << ReadFile(workspace.Path() / "stdout.txt") << ReadFile(workspace.Path() / "stderr.txt");
  ExpectPrintedAnswers(workspace);
  std::string output = ReadFile(workspace.Path() / "stdout.txt");
  EXPECT_EQ(output.find('\x1b'), std::string::npos) << "escape sequences in the plain output";
  ExpectInOrder(output, {kReading, "\r\n", kHeading, "Name", ":", "Jon Smith\r\n", "Street", "Main Street\r\n",
                         kMenu, "e\r\n", kThanks, "\r\n", kReturning});
}

TEST(Redirected, AStandardOutputThatCannotBeWrittenIsToldAfterTheFormIsPrinted) {
  struct Case {
    const char* output;
    std::string answers;
    int status;  // the run's own, when it has one
    const char* told;
  };
  const Case cases[] = {
      {"/dev/full", kAnswers, 1, "orbiquil: write error: No space left on device\n"},
      {"a pipe whose reader has gone", kAnswers, 1, "orbiquil: write error: Broken pipe\n"},
      {"/dev/full", kAnswers.substr(0, kAnswers.size() - 3), 62, "orbiquil: write error: No space left on device\n"},
  };
  ForEachSideBySide(cases, [](const Case& c) {
    SCOPED_TRACE(std::string(c.output) + ", status " + std::to_string(c.status));
    Workspace workspace;
    int output = -1;
    if (c.output[0] == '/') {
      output = open(c.output, O_WRONLY | O_CLOEXEC);
    } else {
      int fds[2];
      ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
      close(fds[0]);
      output = fds[1];
    }
    ASSERT_GE(output, 0);
    const int status = RunWithoutTerminal(workspace, {"orbiquil.cfg"}, c.answers, {}, -1, nullptr, output);
    close(output);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(ReadFile(workspace.Path() / "stderr.txt"), c.told);
    ExpectPrintedAnswers(workspace);
  });
}

TEST(Redirected, StandardInputRunningOutEndsWithError62) {
  Workspace workspace;
  ASSERT_EQ(RunWithoutTerminal(workspace, {"orbiquil.cfg"}, "Jon Smith\r\n"), 62)
      << ReadFile(workspace.Path() / "stdout.txt");
  std::string output = ReadFile(workspace.Path() / "stdout.txt");
  EXPECT_NE(output.find("Input past end of file in module ORBIQUIL at address "), std::string::npos) << output;
  EXPECT_EQ(output.find(kKeyPrompt), std::string::npos) << "no key prompt without a terminal";
  EXPECT_TRUE(workspace.Printed().empty());
}

TEST(Redirected, AnswersFromAFileWithTheScreenOnTheTerminal) {
  Workspace workspace;
  workspace.WriteFile("answers.txt", kAnswers);
  TerminalOptions options = workspace.Options({});
  options.command = {"sh", "-c", "exec \"$0\" \"$@\" < answers.txt", ProgramPath(), "orbiquil.cfg"};
  VirtualTerminal vt(options);
  ASSERT_EQ(vt.WaitForExit(), 0) << vt.ScreenText();
  EXPECT_EQ(vt.RowText(1), kThanks);
  EXPECT_EQ(vt.RowText(3), kReturning);
  ExpectPrintedAnswers(workspace);
  EXPECT_EQ(TermiosDifference(vt.TermiosAtStart(), vt.TermiosNow()), "");
  EXPECT_TRUE(vt.CursorVisible());
}

TEST(Redirected, ScreenTextToAFileWhileTypingOnTheTerminal) {
  Workspace workspace;
  workspace.WriteFile("ONE.CFG", DefinitionFile({"ONE", "Name"}));
  TerminalOptions options = workspace.Options({});
  options.command = {"sh", "-c", "exec \"$0\" \"$@\" > out.txt", ProgramPath(), "one.cfg"};
  VirtualTerminal vt(options);
  // The written text goes to the file; the terminal shows the clearing and the typing.
  ASSERT_TRUE(vt.WaitUntil([&] { return vt.CursorPositionLocked() == Position{6, 30}; }, 3s)) << vt.ScreenText();
  EXPECT_EQ(vt.ScreenText().find("Name"), std::string::npos);
  vt.SendKeys("Jon");
  ASSERT_TRUE(vt.WaitForText(std::string(29, ' ') + "Jon", 3s, 6)) << vt.ScreenText();
  vt.SendKeys("\r");
  ASSERT_TRUE(WaitForPrinted(workspace, 14)) << vt.ScreenText();
  vt.SendKeys("e\r");
  ASSERT_EQ(vt.WaitForExit(), 0) << vt.ScreenText();
  EXPECT_EQ(PrintedLines(workspace.Printed())[7], "Name: Jon");
  std::string output = ReadFile(workspace.Path() / "out.txt");
  EXPECT_EQ(output.find('\x1b'), std::string::npos);
  ExpectInOrder(output, {kReading, kHeading, "Name", "Jon\r\n", kMenu, "e\r\n", kThanks, kReturning});
  EXPECT_EQ(TermiosDifference(vt.TermiosAtStart(), vt.TermiosNow()), "");
}

// Both streams in the locale's set, as the terminal's keys and screen are: answers typed in it print
// as typed, in code page 437, and the screen's text is sent in it. A character that code page 437
// has no place for, or bytes that are no character of the set, are refused with a beep (the bell on
// standard output) and dropped. In the C locale both streams are code page 437 bytes.
TEST(Redirected, BothStreamsInTheLocalesSet) {
  struct Case {
    const char* name;
    const GeneratedLocale* generated;  // else `locale` as it is
    const char* locale;
    std::string nameTyped;    // the first answer
    std::string otherTyped;   // the second, partly refused outside the C locale
    std::string namePrinted;  // in code page 437
    std::string otherPrinted;
    std::vector<std::string> shown;  // in standard output, in this order
  };
  const Case cases[] = {
      // The euro sign, a byte that is no UTF-8, and the square, whose code 254 a NUL types.
      {"UTF-8", nullptr, "C.UTF-8", "Jean M\xC3\xBCller", "\xE2\x82\xAC" "5\xFF\xE2\x96\xA0" "0",
       "Jean M\x81ller", "50",
       {"Jean M\xC3\xBCller\r\n", "Caf\xC3\xA9", ":", "\a\a\a50\r\n", "\xE2\x95\x94\xE2\x95\x90"}},
      {"ISO 8859-1", &Latin1Locale(), nullptr, "J\xE9r\xF4me", "\x80" "5\xA4" "0",
       "J\x82r\x93me", "50", {"J\xE9r\xF4me\r\n", "Caf\xE9", ":", "\a\a50\r\n", "+="}},
      // A script of code page 437 bytes keeps working.
      {"the C locale", nullptr, "C", "Jean M\x81ller", "\xE2\x82\xAC" "5",
       "Jean M\x81ller", "\xE2\x82\xAC" "5",
       {"Jean M\x81ller\r\n", "Caf\x82", ":", "\xE2\x82\xAC" "5\r\n", "\xC9\xCD"}},
  };
  ForEachSideBySide(cases, [](const Case& c) {
    SCOPED_TRACE(c.name);
    Workspace workspace;
    workspace.WriteFile("CAFE.CFG", DefinitionFile({"CAFE", "Name", "Caf\x82", "\xC9\xCD"}));
    std::map<std::string, std::string> settings = {
        {"LC_ALL", c.locale != nullptr ? c.locale : ""}, {"LC_CTYPE", ""}, {"LANG", ""}};
    if (c.generated != nullptr) {
      ASSERT_TRUE(c.generated->Made()) << "localedef (package locales)";
      c.generated->Choose(settings);
    }
    const std::string input = c.nameTyped + "\r\n" + c.otherTyped + "\r\n\r\ne\r\n";
    ASSERT_EQ(RunWithoutTerminal(workspace, {"cafe.cfg"}, input, settings), 0)
        << ReadFile(workspace.Path() / "stdout.txt") << ReadFile(workspace.Path() / "stderr.txt");
    const std::vector<std::string> printed = PrintedLines(workspace.Printed());
    ASSERT_GE(printed.size(), 10u);
    EXPECT_EQ(printed[7], "Name: " + c.namePrinted);
    EXPECT_EQ(printed[9], "Caf\x82: " + c.otherPrinted);
    ExpectInOrder(ReadFile(workspace.Path() / "stdout.txt"), c.shown);
  });
}

// A character split across two reads of the pipe is read whole.
TEST(Redirected, ACharacterSplitAcrossTwoReadsOfAPipe) {
  Workspace workspace;
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  std::thread writer([&] {
    for (const std::string part : {"Jean M\xC3", "\xBCller\r\n1\r\n2\r\n3\r\n4\r\n5\r\ne\r\n"}) {
      EXPECT_EQ(write(fds[1], part.data(), part.size()), static_cast<ssize_t>(part.size()));
      // The rest goes once the program has read the first part, so that it comes in a read of its own.
      Eventually([&] {
        int waiting = 0;
        return ioctl(fds[0], FIONREAD, &waiting) == 0 && waiting == 0;
      }, 30s);
    }
    close(fds[1]);
  });
  const int status = RunWithoutTerminal(workspace, {"orbiquil.cfg"}, "", {{"LC_ALL", "C.UTF-8"}}, fds[0]);
  writer.join();
  close(fds[0]);
  ASSERT_EQ(status, 0) << ReadFile(workspace.Path() / "stdout.txt");
  EXPECT_EQ(PrintedLines(workspace.Printed()).at(7), "Name: Jean M\x81ller");
}

}  // namespace
}  // namespace e2e
