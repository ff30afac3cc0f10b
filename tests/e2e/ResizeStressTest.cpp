// Window size changes at random moments of the start: before, during and after the cursor-position
// query, while the first screen is drawn and around the first entry. Every run must end the way
// the user asked, never by a signal.
//
// Each test runs a few runs with fixed seeds, so that the test command draws the same schedules
// every time and a failure there fails again. A hunt runs many more, with fresh seeds:
//   ORBIQUIL_RESIZE_RUNS=200 e2e_tests --gtest_filter='*ResizeStress*'
// Every run prints its seed; ORBIQUIL_RESIZE_SEED=<seed> repeats that run's schedule.
#include <gtest/gtest.h>
#include <termios.h>

#include <csignal>
#include <functional>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "E2eSupport.h"

namespace e2e {
namespace {

struct Size {
  int rows;
  int columns;
};

// The sizes a pane goes through: a status line switched on or off, a split, a zoom, a window made
// too small for the screen for a moment.
constexpr Size kSizes[] = {{30, 100}, {31, 100}, {29, 100}, {25, 80}, {24, 80},
                           {50, 132}, {60, 200}, {25, 79},  {20, 100}, {8, 40}};
// Where a run starts: every one of them holds the screen.
constexpr Size kStartSizes[] = {{30, 100}, {31, 100}, {25, 80}, {24, 80}, {50, 132}};

// The moments a run changes the size or presses Enter, measured from the program's start.
struct Step {
  std::chrono::milliseconds at;
  enum class Kind { Resize, Enter } kind;
  Size size{};
};

struct Schedule {
  Size start;
  std::optional<Size> atQuery;  // a resize between the cursor-position query and its answer
  std::vector<Step> steps;
  Size last;  // the size the run settles on, one that holds the screen
};

Schedule MakeSchedule(std::mt19937& random) {
  auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
  auto moment = [&](int upTo) {
    return std::chrono::milliseconds(std::uniform_int_distribution<int>(0, upTo)(random));
  };
  Schedule schedule;
  schedule.start = kStartSizes[pick(std::size(kStartSizes))];
  if (pick(2) == 0) schedule.atQuery = kSizes[pick(std::size(kSizes))];
  int resizes = 1 + pick(6);
  // Most resizes fall in the first 250 ms, where the query and the first screen are; a few later,
  // around the Enter that leaves the reading screen's pause.
  for (int i = 0; i < resizes; ++i) {
    schedule.steps.push_back({moment(i % 3 == 2 ? 1200 : 250), Step::Kind::Resize, kSizes[pick(std::size(kSizes))]});
  }
  // Enter at field 1: typed ahead, before the screen exists, or once the field is there.
  schedule.steps.push_back({moment(900), Step::Kind::Enter});
  std::sort(schedule.steps.begin(), schedule.steps.end(),
            [](const Step& a, const Step& b) { return a.at < b.at; });
  schedule.last = kStartSizes[pick(std::size(kStartSizes))];
  return schedule;
}

std::string Describe(const Schedule& schedule) {
  auto size = [](Size s) { return std::to_string(s.columns) + "x" + std::to_string(s.rows); };
  std::string text = "start " + size(schedule.start);
  if (schedule.atQuery) text += ", at the query " + size(*schedule.atQuery);
  for (const Step& step : schedule.steps) {
    text += ", " + std::to_string(step.at.count()) + " ms ";
    text += step.kind == Step::Kind::Enter ? "Enter" : size(step.size);
  }
  return text + ", then " + size(schedule.last);
}

// Columns 1 to 80 of a terminal row, the program's part of it, trailing blanks removed. What lies
// beyond is the shell's, and after a window too narrow for the screen may hold anything.
std::string ScreenPart(VirtualTerminal& vt, int row) {
  std::string text = vt.RowText(row).substr(0, 80);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The row that holds `text` on the terminal, or 0.
int RowHolding(VirtualTerminal& vt, const std::string& text) {
  for (int row = 1; row <= vt.Rows(); ++row) {
    if (ScreenPart(vt, row).find(text) != std::string::npos) return row;
  }
  return 0;
}

bool TooSmall(Size size) { return size.columns < 80 || size.rows < 24; }

bool SomeTimeTooSmall(const Schedule& schedule) {
  if (schedule.atQuery && TooSmall(*schedule.atQuery)) return true;
  return std::any_of(schedule.steps.begin(), schedule.steps.end(),
                     [](const Step& step) { return step.kind == Step::Kind::Resize && TooSmall(step.size); });
}

std::string Tail(const std::string& output) {
  return output.substr(output.size() > 2000 ? output.size() - 2000 : 0);
}

void RunOnce(unsigned seed) {
  std::mt19937 random(seed);
  Schedule schedule = MakeSchedule(random);
  std::printf("resize schedule, seed %u: %s\n", seed, Describe(schedule).c_str());
  std::fflush(stdout);
  SCOPED_TRACE("seed " + std::to_string(seed) + ": " + Describe(schedule));

  Workspace workspace;
  TerminalOptions options = workspace.Options({"orbiquil.cfg"}, schedule.start.rows, schedule.start.columns);
  if (schedule.atQuery) options.resizeAtCursorQuery = std::pair{schedule.atQuery->rows, schedule.atQuery->columns};
  VirtualTerminal vt(options);
  auto begun = std::chrono::steady_clock::now();
  for (const Step& step : schedule.steps) {
    std::this_thread::sleep_until(begun + step.at);
    if (step.kind == Step::Kind::Enter) {
      // Typed before the program takes raw mode, the line discipline would turn it into a line
      // feed: type it ahead of the screen, but not ahead of the program.
      Eventually([&] { return (vt.TermiosNow().c_lflag & ICANON) == 0 || !vt.Running(); }, 3s);
      vt.SendKeys(keys::kEnter);
    } else {
      vt.Resize(step.size.rows, step.size.columns);
    }
  }
  vt.Resize(schedule.last.rows, schedule.last.columns);

  // The Enter took the entry to field 2, wherever the screen landed. A terminal that was too small
  // at the moment the program measured it is refused, which is an end as good as any.
  // The screen may still be moving to its last place: wait for both rows together.
  // What the wait saw is kept: a look after it may meet the screen in the middle of a redraw.
  int street = 0;
  bool fieldsShown = false;
  Eventually(
      [&] {
        street = RowHolding(vt, FieldRow("Street"));
        fieldsShown = street > 2 && ScreenPart(vt, street - 2) == FieldRow("Name");
        return fieldsShown || !vt.Running();
      },
      10s);
  if (street == 0 && !vt.Running() && SomeTimeTooSmall(schedule)) {
    EXPECT_EQ(vt.WaitForExit(), 255);
    EXPECT_GT(RowHolding(vt, "Error during run-time initialization"), 0) << vt.ScreenText();
    return;
  }
  ASSERT_TRUE(fieldsShown)
      << vt.ScreenText() << "\nexit: " << vt.WaitForExit(0ms).value_or(-1) << "\noutput: " << Tail(vt.Output());

  vt.SendKeys(keys::kCtrlC);
  ASSERT_TRUE(AnswerKeyPrompt(vt, 5s)) << vt.ScreenText() << "\noutput: " << Tail(vt.Output());
  std::optional<int> status = vt.WaitForExit(5s);
  EXPECT_EQ(status, 130) << vt.ScreenText() << "\noutput: " << Tail(vt.Output());
}

// The runs a test makes: ORBIQUIL_RESIZE_RUNS, or a few when it is not set.
std::optional<unsigned> HuntRuns() {
  const char* runs = std::getenv("ORBIQUIL_RESIZE_RUNS");
  int count = runs != nullptr ? std::atoi(runs) : 0;
  if (count <= 0) return std::nullopt;
  return static_cast<unsigned>(count);
}
constexpr unsigned kFixedRuns = 3;

// The window changes its size between the program's cursor-position query and the terminal's
// answer, whose row counts rows of the new size: the screen is placed, from the first flush on,
// as on a terminal that had the new size from the start.
TEST(Resize, AtTheCursorQueryTheScreenIsPlacedForTheNewSize) {
  struct Case {
    const char* name;
    Size start;
    Size atQuery;
    int heading;        // the terminal row of screen row 1
    const char* above;  // the shell's line left on the row above it
  };
  const Case cases[] = {
      // The shell's 30 lines fill the terminal; the cursor stands on its last row.
      {"grown: the screen fits below the shell's text", {25, 80}, {50, 80}, 25, "line30"},
      {"shrunk: the bottom 25 rows", {50, 80}, {25, 80}, 1, nullptr},
      {"shrunk by a status line", {31, 100}, {30, 100}, 6, "line6"},
  };
  ForEachSideBySide(cases, [](const Case& c) {
    SCOPED_TRACE(c.name);
    Workspace workspace;
    TerminalOptions options = workspace.Options({"orbiquil.cfg"}, c.start.rows, c.start.columns);
    for (int line = 1; line <= 30; ++line) options.textBefore += "line" + std::to_string(line) + "\\r\\n";
    options.resizeAtCursorQuery = std::pair{c.atQuery.rows, c.atQuery.columns};
    VirtualTerminal vt(options);
    ASSERT_TRUE(WaitForField(vt, c.heading + 5, "Name")) << vt.ScreenText();
    EXPECT_EQ(vt.RowText(c.heading), kHeading);
    if (c.above != nullptr) {
      EXPECT_EQ(vt.RowText(c.heading - 1), c.above) << vt.ScreenText();
    }
    vt.SendKeys(keys::kCtrlC);
    ASSERT_TRUE(AnswerKeyPrompt(vt)) << vt.ScreenText();
    EXPECT_EQ(vt.WaitForExit(), 130);
  });
}

// The report, "*Break*" and the key prompt are not the screen model's; when the program draws the
// screen again, after a stop in which something else cleared the terminal or after a resize, it
// draws them again with the rest.
TEST(Resize, TheBreakAndTheKeyPromptAreDrawnAgain) {
  struct Case {
    const char* name;
    std::function<void(VirtualTerminal&)> disturb;
  };
  const Case cases[] = {
      {"stopped, the terminal cleared, continued",
       [](VirtualTerminal& vt) {
         vt.Kill(SIGSTOP);
         vt.WriteFromOutside("\x1b[H\x1b[2J");
         vt.Kill(SIGCONT);
       }},
      {"resized", [](VirtualTerminal& vt) { vt.Resize(30, 100); }},
  };
  ForEachSideBySide(cases, [](const Case& c) {
    SCOPED_TRACE(c.name);
    Workspace workspace;
    VirtualTerminal vt(workspace.Options({"orbiquil.cfg"}));
    ASSERT_TRUE(WaitForField(vt, 6, "Name")) << vt.ScreenText();
    vt.SendKeys("Jon");
    vt.SendKeys(keys::kCtrlC);
    ASSERT_TRUE(vt.WaitForText(kKeyPrompt, 3s, 7)) << vt.ScreenText();
    c.disturb(vt);
    EXPECT_TRUE(Eventually(
        [&] {
          return vt.RowText(1) == kHeading && vt.RowText(6) == FieldRow("Name", "Jon") + "*Break*" &&
                 vt.RowText(7) == kKeyPrompt;
        },
        3s))
        << vt.ScreenText();
    ASSERT_TRUE(AnswerKeyPrompt(vt)) << vt.ScreenText();
    EXPECT_EQ(vt.WaitForExit(), 130);
  });
}

class ResizeStress : public ::testing::TestWithParam<int> {};

TEST_P(ResizeStress, ResizesAtRandomMomentsOfTheStartEndNormally) {
  if (const char* seed = std::getenv("ORBIQUIL_RESIZE_SEED"); seed != nullptr && *seed != '\0') {
    RunOnce(static_cast<unsigned>(std::strtoul(seed, nullptr, 10)));
    return;
  }
  if (std::optional<unsigned> runs = HuntRuns()) {
    std::random_device device;
    for (unsigned run = 0; run < *runs && !HasFatalFailure(); ++run) RunOnce(device());
    return;
  }
  // Seeds 1 to 18, three to each of the six tests, run side by side.
  std::vector<unsigned> seeds;
  for (unsigned run = 0; run < kFixedRuns; ++run) {
    seeds.push_back(static_cast<unsigned>(GetParam()) * kFixedRuns + run + 1);
  }
  ForEachSideBySide(seeds, RunOnce);
}

// Several tests, so that the test command runs them side by side.
INSTANTIATE_TEST_SUITE_P(Batch, ResizeStress, ::testing::Range(0, 6));

}  // namespace
}  // namespace e2e
