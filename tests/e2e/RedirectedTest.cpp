// Redirected standard streams: answers from a file, the screen's text into a file, and a run with
// no terminal at all.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "E2eSupport.h"

extern char** environ;

namespace e2e {
namespace {

// The answers for the example form, then "e" at the menu. Input bytes act as keys: the
// backspace (8) takes back the x.
const std::string kAnswers =
    "Jon Smithx\b\r\nMain Street\r\nSpringfield\r\nIL\r\n555 1234\r\n01-02-1970\r\ne\r\n";

// Runs the program without a terminal: its own session (no controlling terminal), standard input
// from `input`, standard output and error into files in the workspace. Gives the exit status.
int RunWithoutTerminal(const Workspace& workspace, const std::vector<std::string>& arguments,
                       const std::string& input) {
  workspace.WriteFile("stdin.txt", input);
  std::vector<std::string> words = {ProgramPath()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind("ORBIQUIL_PRINTER=", 0) != 0) environment.push_back(*e);
  }
  environment.push_back("ORBIQUIL_PRINTER=" + workspace.PrinterPath());
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::string directory = workspace.Path().string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "stdin.txt", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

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

}  // namespace
}  // namespace e2e
