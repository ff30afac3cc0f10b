// A terminal that stops taking output (flow control, a frozen emulator, a stalled link), played by
// a pseudo-terminal whose output the test stops with tcflow: a termination or a crash still ends
// the program at once with the terminal's modes put back, and a terminal that resumes loses
// nothing. The terminal's open file is the shell's and its jobs' too: it stays blocking, so a
// background job that writes to a slow terminal loses nothing, and a killed program leaves it so;
// where the terminal cannot be opened again by its name, the shell's is used and a termination
// still ends the program.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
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

// The terminal `pid`'s standard output leads to, "" while it has none.
std::string TerminalOf(pid_t pid) {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/1", error);
  return error || path.string().rfind("/dev/pts/", 0) != 0 ? "" : path.string();
}

// A field of /proc/PID/stat after the command's name: 1 is the state, 2 the parent. "" once gone.
std::string StatField(pid_t pid, int field) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto end = text.rfind(')');
  if (end == std::string::npos) return "";
  std::istringstream fields(text.substr(end + 1));
  std::string value;
  for (int i = 0; i < field; ++i) fields >> value;
  return value;
}

// The file status flags of descriptor `fd` of process `pid`, from its fdinfo (octal); -1 when gone.
int StatusFlagsOf(pid_t pid, int fd) {
  std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd));
  std::string name;
  while (info >> name) {
    if (name == "flags:") {
      std::string octal;
      info >> octal;
      return static_cast<int>(std::stol(octal, nullptr, 8));
    }
  }
  return -1;
}

// A child of `pid` running `command` (the first, without one); 0 while it has none.
pid_t ChildOf(pid_t pid, const std::string& command = "") {
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  for (pid_t child = 0; children >> child;) {
    std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
    std::string name;
    if (command.empty() || (comm >> name && name == command)) return child;
  }
  return 0;
}

// The command line that starts `command` once the file "go" exists in the working directory.
std::vector<std::string> OnceGo(const std::string& before, std::vector<std::string> command) {
  std::vector<std::string> line = {"sh", "-c", before + "while [ ! -e go ]; do sleep 0.02; done; exec \"$0\" \"$@\""};
  line.insert(line.end(), command.begin(), command.end());
  return line;
}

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
    OneFieldRun vt(workspace);
    ASSERT_TRUE(vt.AsksTheField());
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

TEST(SharedTerminal, ABackgroundJobWritingToASlowTerminalLosesNothing) {
  constexpr int kLines = 200000;
  Workspace workspace;
  workspace.WriteFile("ONE.CFG", DefinitionFile({"ONE", "Name"}));
  TerminalOptions options = workspace.Options({});
  // The shell's job writes to the terminal they share once the form is open; seq writes each line
  // to a terminal by itself, and says so when a write fails.
  options.command = {"sh", "-c",
                     "(while [ ! -e go ]; do sleep 0.02; done; seq -f 'job %06g' " + std::to_string(kLines) +
                         "; echo $? > job.status) & exec \"$0\" \"$@\"",
                     ProgramPath(), "one.cfg"};
  VirtualTerminal vt(options);
  ASSERT_TRUE(WaitForField(vt, 6, "Name")) << vt.ScreenText();
  const pid_t job = ChildOf(vt.ProgramPid());
  ASSERT_GT(job, 0);
  workspace.WriteFile("go", "");
  const std::filesystem::path status = workspace.Path() / "job.status";
  // The terminal read slowly: it stops reading a few times until the job waits on it. (Not by
  // stopping the output with tcflow: the kernel drops the CR LF of a line end that meets the
  // stop, whoever writes it.)
  for (int stall = 0; stall < 5 && !std::filesystem::exists(status); ++stall) {
    const size_t before = vt.Output().size();
    vt.HoldOutput(true);
    ASSERT_TRUE(Eventually(
        [&] {
          const pid_t writer = ChildOf(job, "seq");
          return std::filesystem::exists(status) || (writer > 0 && StatField(writer, 1) == "S");
        },
        10s))
        << "the job never met the stalled terminal";
    vt.HoldOutput(false);
    ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(status) || vt.Output().size() > before; }, 10s));
  }
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(status); }, 60s));
  EXPECT_EQ(ReadFile(status), "0\n") << "the job's writes failed";

  // Every line whole, once the terminal has shown all it was given.
  auto linesSeen = [&] {
    const std::string output = vt.Output();
    std::vector<bool> seen(kLines + 1);
    int distinct = 0;
    for (size_t at = output.find("job "); at != std::string::npos; at = output.find("job ", at + 1)) {
      const std::string line = output.substr(at + 4, 8);
      if (line.size() < 8 || line.substr(6) != "\r\n" || line.find_first_not_of("0123456789") != 6) continue;
      const int number = std::stoi(line.substr(0, 6));
      if (number >= 1 && number <= kLines && !seen[static_cast<size_t>(number)]) {
        seen[static_cast<size_t>(number)] = true;
        ++distinct;
      }
    }
    return distinct;
  };
  int distinct = 0;
  EXPECT_TRUE(Eventually([&] { return (distinct = linesSeen()) == kLines; }, 10s))
      << distinct << " of " << kLines << " lines reached the terminal";

  // The job's lines stay where the program's screen has not changed since.
  vt.SendKeys("Ann\r");
  ASSERT_TRUE(vt.WaitForText("[E]xit to DOS?", 5s, 12)) << vt.ScreenText();
  vt.SendKeys("e\r");
  ASSERT_EQ(vt.WaitForExit(), 0) << vt.ScreenText();
  std::vector<std::string> printed = PrintedLines(workspace.Printed());
  EXPECT_NE(std::find(printed.begin(), printed.end(), "Name: Ann"), printed.end()) << workspace.Printed();
}

TEST(SharedTerminal, AKilledProgramLeavesTheShellsTerminalBlocking) {
  Workspace workspace;
  workspace.WriteFile("ONE.CFG", DefinitionFile({"ONE", "Name"}));
  TerminalOptions options = workspace.Options({"one.cfg"});
  options.shellAfter = "while [ ! -e done ]; do sleep 0.02; done";
  VirtualTerminal vt(options);
  ASSERT_TRUE(WaitForField(vt, 6, "Name")) << vt.ScreenText();
  const pid_t program = vt.ProgramPid();
  const pid_t shell = static_cast<pid_t>(std::stol(StatField(program, 2)));
  const int atStart = StatusFlagsOf(shell, 1);
  ASSERT_GE(atStart, 0);
  EXPECT_EQ(atStart & O_NONBLOCK, 0);
  EXPECT_EQ(vt.StatusFlagsNow(), vt.StatusFlagsAtStart()) << "changed while the form is open";
  vt.Kill(SIGKILL);
  ASSERT_TRUE(Eventually([&] { return StatField(program, 1).empty(); })) << "the program did not end";
  EXPECT_EQ(StatusFlagsOf(shell, 1), atStart) << "the shell's terminal was left changed";
  workspace.WriteFile("done", "");
  EXPECT_EQ(vt.WaitForExit(), 128 + SIGKILL);
}

TEST(SharedTerminal, WithoutANameToOpenATerminationStillEndsTheProgramWhileTheTerminalTakesNothing) {
  const int signals[] = {SIGTERM, SIGHUP, SIGSEGV};
  ForEachSideBySide(signals, [](int signal) {
    SCOPED_TRACE(strsignal(signal));
    Workspace workspace;
    workspace.WriteFile("ONE.CFG", DefinitionFile({"ONE", "Name"}));
    TerminalOptions options = workspace.Options({});
    // The terminal's name is made unopenable for the program: no permission for anyone, and root
    // runs it without the capability that passes over permissions.
    std::vector<std::string> program = {ProgramPath(), "one.cfg"};
    if (geteuid() == 0) {
      program.insert(program.begin(), {"setpriv", "--bounding-set=-dac_override,-dac_read_search", "--"});
    }
    options.command = OnceGo("", program);
    VirtualTerminal vt(options);
    std::string terminal;
    ASSERT_TRUE(Eventually([&] { return !(terminal = TerminalOf(vt.ProgramPid())).empty(); }));
    // The test's own open file of the terminal first: a test run without root cannot open it after.
    OutputFlow flow(vt.ProgramPid());
    ASSERT_TRUE(flow.Valid());
    ASSERT_EQ(chmod(terminal.c_str(), 0), 0);
    workspace.WriteFile("go", "");
    ASSERT_TRUE(WaitForField(vt, 6, "Name")) << vt.ScreenText();
    EXPECT_EQ(OpenCount(vt.ProgramPid(), terminal), 3) << "the terminal was opened again after all";
    EXPECT_EQ(vt.StatusFlagsNow(), vt.StatusFlagsAtStart()) << "changed while the form is open";
    flow.Stop();
    vt.SendKeys(std::string(300, 'x'));
    ASSERT_TRUE(Eventually([&] { return flow.InputQueued() < 300; })) << "the keys were not read";
    vt.Kill(signal);
    std::optional<int> status = vt.WaitForExit(4s);
    ASSERT_TRUE(status.has_value()) << "still running with the terminal stopped";
    EXPECT_EQ(*status, 128 + signal);
    EXPECT_EQ(TermiosDifference(vt.TermiosAtStart(), vt.TermiosNow()), "");
    EXPECT_EQ(vt.StatusFlagsNow(), vt.StatusFlagsAtStart()) << "the shell's terminal was made non-blocking";
  });
}

}  // namespace
}  // namespace e2e
