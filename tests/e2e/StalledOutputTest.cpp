// A terminal that stops taking output (flow control, a frozen emulator, a stalled link), played by
// a pseudo-terminal whose output the test stops with tcflow: a termination or a crash still ends
// the program at once with the terminal's modes put back, and a terminal that resumes loses
// nothing.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "E2eSupport.h"

namespace e2e {
namespace {

// The program's terminal opened from the test's side, to stop and restart its output as a
// terminal's flow control (Ctrl-S, Ctrl-Q) would.
class OutputFlow {
 public:
  // Opens the terminal on `program`'s standard output, once it has one.
  explicit OutputFlow(pid_t program) {
    Eventually([&] {
      std::error_code error;
      auto path = std::filesystem::read_symlink("/proc/" + std::to_string(program) + "/fd/1", error);
      if (error || path.string().rfind("/dev/pts/", 0) != 0) return false;
      fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      return fd_ >= 0;
    });
  }
  ~OutputFlow() {
    if (fd_ >= 0) {
      Resume();
      close(fd_);
    }
  }
  OutputFlow(const OutputFlow&) = delete;
  OutputFlow& operator=(const OutputFlow&) = delete;

  bool Valid() const { return fd_ >= 0; }
  void Stop() { tcflow(fd_, TCOOFF); }
  void Resume() { tcflow(fd_, TCOON); }
  // The typed bytes the program has not read yet.
  int InputQueued() const {
    int queued = -1;
    ioctl(fd_, FIONREAD, &queued);
    return queued;
  }

 private:
  int fd_ = -1;
};

// Printable keys of a pattern that shows which one went missing.
std::string Answer(char first, size_t length) {
  std::string answer;
  for (size_t i = 0; i < length; ++i) answer += i % 10 == 9 ? first : static_cast<char>('0' + i % 10);
  return answer;
}

TEST(StalledOutput, ATerminationOrACrashEndsTheProgramWhileTheTerminalTakesNothing) {
  const int signals[] = {SIGTERM, SIGHUP, SIGSEGV};
  ForEachSideBySide(signals, [](int signal) {
    SCOPED_TRACE(strsignal(signal));
    Workspace workspace;
    workspace.WriteFile("ONE.CFG", DefinitionFile({"ONE", "Name"}));
    VirtualTerminal vt(workspace.Options({"one.cfg"}));
    ASSERT_TRUE(WaitForField(vt, 6, "Name")) << vt.ScreenText();
    OutputFlow flow(vt.ProgramPid());
    ASSERT_TRUE(flow.Valid());
    flow.Stop();
    // Every key is echoed: the first echo finds the terminal taking nothing.
    vt.SendKeys(std::string(300, 'x'));
    ASSERT_TRUE(Eventually([&] { return flow.InputQueued() < 300; })) << "the keys were not read";
    vt.Kill(signal);
    // The end's last bytes are given up after about a second; the rest is margin for a loaded
    // machine (a program that waits for the terminal never ends at all).
    std::optional<int> status = vt.WaitForExit(4s);
    ASSERT_TRUE(status.has_value()) << "still running with the terminal stopped";
    EXPECT_EQ(*status, 128 + signal);
    EXPECT_EQ(TermiosDifference(vt.TermiosAtStart(), vt.TermiosNow()), "");
    EXPECT_EQ(vt.StatusFlagsNow(), vt.StatusFlagsAtStart()) << "a descriptor was left non-blocking";
  });
}

TEST(StalledOutput, ATerminalStoppedBeforeTheStartHoldsNoTerminationOff) {
  // The program's first output, the question of where the cursor stands, meets the stop.
  Workspace workspace;
  workspace.WriteFile("ONE.CFG", DefinitionFile({"ONE", "Name"}));
  TerminalOptions options = workspace.Options({});
  options.command = {"sh", "-c", "while [ ! -e go ]; do sleep 0.02; done; exec \"$0\" \"$@\"", ProgramPath(),
                     "one.cfg"};
  VirtualTerminal vt(options);
  OutputFlow flow(vt.ProgramPid());
  ASSERT_TRUE(flow.Valid());
  flow.Stop();
  workspace.WriteFile("go", "");
  ASSERT_TRUE(Eventually([&] { return !TermiosDifference(vt.TermiosAtStart(), vt.TermiosNow()).empty(); }))
      << "raw mode was never taken";
  vt.Kill(SIGTERM);
  std::optional<int> status = vt.WaitForExit(4s);
  ASSERT_TRUE(status.has_value()) << "still running with the terminal stopped";
  EXPECT_EQ(*status, 128 + SIGTERM);
  EXPECT_EQ(TermiosDifference(vt.TermiosAtStart(), vt.TermiosNow()), "");
  EXPECT_EQ(vt.StatusFlagsNow(), vt.StatusFlagsAtStart());
}

TEST(StalledOutput, ATerminalThatStopsAndResumesLosesNothing) {
  const std::vector<std::string> labels = {"First", "Second", "Third", "Fourth", "Fifth", "Sixth"};
  Workspace workspace;
  std::vector<std::string> definition = {"STALLED"};
  definition.insert(definition.end(), labels.begin(), labels.end());
  workspace.WriteFile("SIX.CFG", DefinitionFile(definition));
  VirtualTerminal vt(workspace.Options({"six.cfg"}));
  ASSERT_TRUE(WaitForField(vt, 6, labels[0])) << vt.ScreenText();
  OutputFlow flow(vt.ProgramPid());
  ASSERT_TRUE(flow.Valid());

  // Five answers of 50 keys, typed while the terminal takes nothing.
  std::vector<std::string> answers;
  for (size_t i = 0; i < labels.size(); ++i) answers.push_back(Answer(static_cast<char>('A' + i), 50));
  flow.Stop();
  for (size_t i = 0; i + 1 < labels.size(); ++i) vt.SendKeys(answers[i] + keys::kEnter);
  // The stall lasts longer than any wait of the program for its terminal has a bound.
  for (auto until = std::chrono::steady_clock::now() + 1500ms; std::chrono::steady_clock::now() < until;) {
    ASSERT_TRUE(vt.Running()) << "ended while the terminal was stopped";
    std::this_thread::sleep_for(50ms);
  }
  flow.Resume();

  ASSERT_TRUE(WaitForField(vt, 16, labels[5], "", 5s)) << vt.ScreenText();
  for (size_t i = 0; i + 1 < labels.size(); ++i) {
    EXPECT_EQ(vt.RowText(6 + 2 * static_cast<int>(i)), FieldRow(labels[i], answers[i])) << vt.ScreenText();
  }
  vt.SendKeys(answers[5] + keys::kEnter);
  ASSERT_TRUE(WaitForMenu(vt)) << vt.ScreenText();
  vt.SendKeys("e\r");
  ASSERT_EQ(vt.WaitForExit(), 0) << vt.ScreenText();
  std::vector<std::string> printed = PrintedLines(workspace.Printed());
  for (size_t i = 0; i < labels.size(); ++i) {
    std::string line = labels[i] + ": " + answers[i];
    EXPECT_NE(std::find(printed.begin(), printed.end(), line), printed.end()) << line << "\n" << workspace.Printed();
  }
  EXPECT_EQ(TermiosDifference(vt.TermiosAtStart(), vt.TermiosNow()), "");
  EXPECT_TRUE(vt.CursorVisible());
}

}  // namespace
}  // namespace e2e
