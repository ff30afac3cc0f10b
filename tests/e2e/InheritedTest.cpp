// What the program inherits from whoever starts it: standard streams that are closed, and a
// process group that a stop signal cannot stop (the program run by a terminal itself, or under
// setsid), while stops, continues and resizes come in the middle of the typing.
//
// The stress runs a few fixed seeds by default; a hunt runs more, and a failure names its seed:
//   ORBIQUIL_STOP_RUNS=50 e2e_tests --gtest_filter='StopStress*'
//   ORBIQUIL_STOP_SEED=<seed> e2e_tests --gtest_filter='StopStress*'
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "E2eSupport.h"

namespace e2e {
namespace {

// The printed lines without the stamp line, which carries the time of printing.
std::vector<std::string> Unstamped(const std::string& printed) {
  std::vector<std::string> lines;
  for (const std::string& line : PrintedLines(printed)) {
    if (line.rfind("Form generated on: ", 0) != 0) lines.push_back(line);
  }
  return lines;
}

const std::string kOneForm = DefinitionFile({"ONE", "Name"});

// A closed standard stream is opened on /dev/null at start, so that no file the program opens
// takes its number: the printer gets the form and nothing else, the terminal shows the screen
// and nothing else, and the run ends as with the stream redirected to /dev/null.
TEST(Inherited, ClosedStandardStreamsBehaveAsRedirectedToNothing) {
  struct Case {
    const char* name;
    const char* redirections;  // for sh, in front of the program
    const char* typed;         // keys typed on the terminal; none for answers from the file
    int status;
  } cases[] = {
      {"output closed, answers from a file", "<answers.txt >&-", "", 0},
      {"output and error closed, answers from a file", "<answers.txt >&- 2>&-", "", 0},
      {"error closed, answers from a file", "<answers.txt 2>&-", "", 0},
      {"output closed, keys on the terminal", ">&-", "Jon\re\r", 0},
      {"input closed, the screen on the terminal", "<&-", "", 62},
  };
  // The form as it is printed with every stream open, made beside the rows; each row's print is
  // held against it once all have ended.
  std::vector<std::string> form;
  std::vector<std::optional<std::vector<std::string>>> printed(std::size(cases));
  RunSideBySide(std::size(cases) + 1, [&](size_t row) {
    if (row == std::size(cases)) {
      SCOPED_TRACE("every stream open");
      Workspace reference;
      reference.WriteFile("ONE.CFG", kOneForm);
      reference.WriteFile("answers.txt", "Jon\r\ne\r\n");
      TerminalOptions open = reference.Options({});
      open.command = {"sh", "-c", "exec \"$0\" \"$@\" <answers.txt >/dev/null", ProgramPath(), "one.cfg"};
      VirtualTerminal plain(open);
      ASSERT_EQ(plain.WaitForExit(), 0) << plain.ScreenText();
      form = Unstamped(reference.Printed());
      return;
    }
    const Case& c = cases[row];
    SCOPED_TRACE(c.name);
    Workspace workspace;
    workspace.WriteFile("ONE.CFG", kOneForm);
    workspace.WriteFile("answers.txt", "Jon\r\ne\r\n");
    PtyPrinter printer;
    TerminalOptions options = workspace.Options({});
    options.environment["ORBIQUIL_PRINTER"] = printer.Path();
    options.command = {"sh", "-c", std::string("exec \"$0\" \"$@\" ") + c.redirections, ProgramPath(), "one.cfg"};
    VirtualTerminal vt(options);
    if (*c.typed != '\0') {
      // The keys once the entry waits: the screen is cleared and the cursor stands at the answer.
      ASSERT_TRUE(vt.WaitUntil([&] { return vt.CursorPositionLocked() == Position{6, 30}; }, 3s)) << vt.ScreenText();
      vt.SendKeys(c.typed);
    }
    ASSERT_EQ(vt.WaitForExit(), c.status) << vt.ScreenText();
    printed[row] = Unstamped(printer.Read());
    if (c.status != 0) {
      EXPECT_TRUE(printed[row]->empty()) << testing::PrintToString(*printed[row]);
      EXPECT_TRUE(vt.WaitForText("Input past end of file in module ORBIQUIL", 1s)) << vt.ScreenText();
    }
    // What was meant for a closed standard output went nowhere, not onto the screen.
    if (const std::string shell = std::string(" ") + c.redirections; shell.find(" >&-") != std::string::npos) {
      for (const char* text : {kReading, kWait, kMenu, kThanks}) {
        EXPECT_EQ(vt.ScreenText().find(text), std::string::npos) << text << "\n" << vt.ScreenText();
      }
    }
    EXPECT_EQ(TermiosDifference(vt.TermiosAtStart(), vt.TermiosNow()), "");
  });
  ASSERT_FALSE(form.empty());
  for (size_t row = 0; row < std::size(cases); ++row) {
    if (cases[row].status == 0 && printed[row]) {
      EXPECT_EQ(*printed[row], form) << cases[row].name;
    }
  }
}

// ---- Stops ----

// The children of `parent`, and a process's state letter from /proc (T: stopped; 0: gone).
std::vector<pid_t> Children(pid_t parent) {
  std::ifstream in("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
  std::vector<pid_t> pids;
  for (pid_t pid = 0; in >> pid;) pids.push_back(pid);
  return pids;
}

char ProcessState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// The program run by a shell script that a job-control shell runs as its job: the program's own
// parent is in its process group, and the job's shell, in another group of the session, is the
// script's parent, so a stop takes effect. It stops, with the terminal given back; continued, it
// takes raw mode back and goes on. Stopped with the whole job, the job's shell may take the
// terminal back before the program has put its modes back: they still go back.
TEST(Inherited, AStopStopsWhereAShellOfTheSessionWaitsOnTheGroup) {
  const struct {
    const char* name;
    bool wholeJob;  // the job stopped, and continued by the shell's fg; else the program alone
  } cases[] = {{"the program alone", false}, {"the whole job", true}};
  ForEachSideBySide(cases, [](const auto& c) {
    SCOPED_TRACE(c.name);
    Workspace workspace;
    workspace.WriteFile("ONE.CFG", kOneForm);
    TerminalOptions options = workspace.Options({});
    options.command = {"bash", "-c",
                       "set -m; sh -c '\"$0\" \"$@\"; exit $?' \"$0\" \"$@\"; s=$?; "
                       "[ $s -lt 128 ] && exit $s; while [ ! -e go ]; do sleep 0.02; done; fg %1 >/dev/null",
                       ProgramPath(), "one.cfg"};
    VirtualTerminal vt(options);
    ASSERT_TRUE(WaitForField(vt, 6, "Name")) << vt.ScreenText();
    std::vector<pid_t> script = Children(vt.ProgramPid());
    ASSERT_EQ(script.size(), 1u);
    std::vector<pid_t> program = Children(script[0]);
    ASSERT_EQ(program.size(), 1u) << "the script ran the program in its own process";
    ASSERT_EQ(getpgid(program[0]), getpgid(script[0]));
    ASSERT_NE(getpgid(script[0]), getpgid(vt.ProgramPid()));

    kill(c.wholeJob ? -getpgid(program[0]) : program[0], SIGTSTP);
    ASSERT_TRUE(Eventually([&] { return ProcessState(program[0]) == 'T'; }, 3s)) << ProcessState(program[0]);
    EXPECT_TRUE(Eventually([&] { return TermiosDifference(vt.TermiosAtStart(), vt.TermiosNow()).empty(); }, 3s))
        << TermiosDifference(vt.TermiosAtStart(), vt.TermiosNow());
    if (c.wholeJob) {
      workspace.WriteFile("go", "");
    } else {
      kill(program[0], SIGCONT);
    }
    ASSERT_TRUE(Eventually([&] { return (vt.TermiosNow().c_lflag & ICANON) == 0; }, 3s)) << "raw mode not taken back";
    vt.SendKeys("Jon\r");
    ASSERT_TRUE(WaitForMenu(vt)) << vt.ScreenText();
    vt.SendKeys("e\r");
    ASSERT_EQ(vt.WaitForExit(), 0) << vt.ScreenText();
    EXPECT_EQ(PrintedLines(workspace.Printed())[7], "Name: Jon");
  });
}

// The example form's labels, in the order asked.
const char* const kLabels[] = {"Name", "Street", "City", "State", "Phone (home, work)", "Date of birth"};

struct Event {
  enum class Kind { Key, Stop, Continue, Resize } kind;
  char key = 0;
  int rows = 0, columns = 0;
  std::chrono::microseconds gap{};  // waited before the event
};

struct StormRun {
  std::vector<std::string> answers;
  std::vector<Event> events;
};

// Answers of random letters typed a key at a time. Most keys come a moment after a SIGTSTP, when
// a program that gave up raw mode for the stop would have the terminal in its line mode; SIGCONT
// and resizes to sizes that hold the screen come in between.
StormRun MakeStorm(unsigned seed) {
  std::mt19937 random(seed);
  auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
  auto gap = [&](int most) { return std::chrono::microseconds(pick(most)); };
  constexpr std::pair<int, int> kSizes[] = {{25, 80}, {30, 100}, {26, 90}, {40, 120}, {24, 80}};
  StormRun run;
  for (std::size_t field = 0; field < std::size(kLabels); ++field) {
    std::string answer;
    for (int length = 3 + pick(10); length > 0; --length) answer += static_cast<char>('a' + pick(26));
    run.answers.push_back(answer);
  }
  for (const std::string& answer : run.answers) {
    for (char key : answer + "\r") {
      switch (pick(6)) {
        case 0: run.events.push_back({Event::Kind::Continue, 0, 0, 0, gap(2000)}); break;
        case 1: {
          auto [rows, columns] = kSizes[pick(std::size(kSizes))];
          run.events.push_back({Event::Kind::Resize, 0, rows, columns, gap(2000)});
          break;
        }
        default: break;
      }
      const bool afterStop = pick(4) != 0;
      if (afterStop) run.events.push_back({Event::Kind::Stop, 0, 0, 0, gap(2000)});
      run.events.push_back({Event::Kind::Key, key, 0, 0, gap(afterStop ? 400 : 2000)});
    }
  }
  return run;
}

// The program runs as the session leader of its terminal, with no shell: its process group is
// orphaned, and SIGTSTP cannot stop it. Whatever comes, the terminal stays in raw mode and every
// key typed goes into its answer.
void RunStorm(unsigned seed) {
  std::printf("stop stress seed %u\n", seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  const StormRun run = MakeStorm(seed);
  Workspace workspace;
  VirtualTerminal vt(workspace.Options({"orbiquil.cfg"}));
  ASSERT_TRUE(WaitForField(vt, 6, "Name")) << vt.ScreenText();
  int lineModeSeen = 0;
  auto inLineMode = [&] { return (vt.TermiosNow().c_lflag & (ICANON | ECHO)) != 0; };
  for (const Event& event : run.events) {
    std::this_thread::sleep_for(event.gap);
    switch (event.kind) {
      case Event::Kind::Key: vt.SendKeys(std::string(1, event.key)); break;
      case Event::Kind::Stop: {
        // The program's answer to the stop takes it a moment: the modes are watched meanwhile.
        vt.Kill(SIGTSTP);
        const auto watched = std::chrono::steady_clock::now() + 1ms;
        bool seen = false;
        while (!seen && std::chrono::steady_clock::now() < watched) seen = inLineMode();
        lineModeSeen += seen ? 1 : 0;
        break;
      }
      case Event::Kind::Continue: vt.Kill(SIGCONT); break;
      case Event::Kind::Resize: vt.Resize(event.rows, event.columns); break;
    }
    if (event.kind != Event::Kind::Stop && inLineMode()) ++lineModeSeen;
  }
  EXPECT_EQ(lineModeSeen, 0) << "the terminal left raw mode while the program ran";
  ASSERT_TRUE(WaitForPrinted(workspace, 18 + std::size(kLabels), 10s)) << vt.ScreenText();
  vt.SendKeys("e\r");
  ASSERT_EQ(vt.WaitForExit(10s), 0) << vt.ScreenText();
  EXPECT_EQ(TermiosDifference(vt.TermiosAtStart(), vt.TermiosNow()), "");
  const std::vector<std::string> lines = PrintedLines(workspace.Printed());
  for (std::size_t field = 0; field < std::size(kLabels); ++field) {
    const std::string expected = std::string(kLabels[field]) + ": " + run.answers[field];
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end())
        << "missing \"" << expected << "\" in:\n" << workspace.Printed();
  }
}

// The runs a test makes: ORBIQUIL_STOP_RUNS for a hunt, or a few when it is not set.
std::optional<unsigned> HuntRuns() {
  const char* runs = std::getenv("ORBIQUIL_STOP_RUNS");
  int count = runs != nullptr ? std::atoi(runs) : 0;
  if (count <= 0) return std::nullopt;
  return static_cast<unsigned>(count);
}
constexpr unsigned kFixedRuns = 2;

class StopStress : public ::testing::TestWithParam<int> {};

TEST_P(StopStress, EveryAnswerIsRightWhileStopsThatCannotStopCome) {
  if (const char* seed = std::getenv("ORBIQUIL_STOP_SEED"); seed != nullptr && *seed != '\0') {
    RunStorm(static_cast<unsigned>(std::strtoul(seed, nullptr, 10)));
    return;
  }
  const auto seed = [&](unsigned runs, unsigned run) { return static_cast<unsigned>(GetParam()) * runs + run + 1; };
  if (std::optional<unsigned> runs = HuntRuns()) {
    for (unsigned run = 0; run < *runs && !HasFatalFailure(); ++run) RunStorm(seed(*runs, run));
    return;
  }
  // The fixed runs of a test go side by side, each with its own terminal.
  std::vector<unsigned> seeds;
  for (unsigned run = 0; run < kFixedRuns; ++run) seeds.push_back(seed(kFixedRuns, run));
  ForEachSideBySide(seeds, RunStorm);
}

// Several tests, so that the test command runs them side by side.
INSTANTIATE_TEST_SUITE_P(Batch, StopStress, ::testing::Range(0, 4));

}  // namespace
}  // namespace e2e
