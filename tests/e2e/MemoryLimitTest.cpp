// The program under an address-space limit (ulimit -v) around its own size. Whatever the limit, it
// ends with a message and an exit status, never by a signal, and leaves the terminal as it was:
// "Out of memory" alone (255) before the screen exists, the report of error 7 or 14 after it, or
// the whole run when the limit leaves room for it.
//
// The faults live at the edges between those ends, where the memory runs out at one allocation
// or the next: the limits are swept in coarse steps, and in fine steps wherever two neighbours
// end differently.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "E2eSupport.h"

// The sanitizers' shadow memory does not fit under such a limit: that build leaves the sweep out.
#ifndef ORBIQUIL_SANITIZED

namespace e2e {
namespace {

constexpr int kLowestLimit = 2000;  // KB
constexpr int kHighestLimit = 10000;
constexpr int kCoarseStep = 500;
constexpr int kFineStep = 100;

// The forms: one field, answered and printed; and one field followed, behind the empty label that
// ends the form, by labels of 30,000 characters each, whose loading needs more than a megabyte, so
// that a limit that lets the program start can still run out in the middle of the workflow. Its
// run is broken off at the field.
struct Form {
  const char* name;
  bool big;
};

void PrintTo(const Form& form, std::ostream* out) { *out << form.name; }

// How a run ended, in the order the limit's growth passes through them.
enum class End { Loader, OutOfMemoryAtStart, ErrorInRun, WholeRun, Other };

bool Shows(VirtualTerminal& vt, const std::string& text) { return vt.ScreenText().find(text) != std::string::npos; }

bool ShowsReport(VirtualTerminal& vt, const std::string& message) {
  return std::regex_search(vt.ScreenText(),
                           std::regex("\\|" + message + " in module ORBIQUIL at address [0-9A-F]{4}:[0-9A-F]{4}\n"));
}

End RunUnderLimit(int kilobytes, const Form& form) {
  SCOPED_TRACE("ulimit -v " + std::to_string(kilobytes) + ", " + form.name);
  Workspace workspace;
  workspace.WriteFile("ONE.CFG", DefinitionFile({"ONE", "Name"}));
  std::vector<std::string> big = {"BIG", "Name", ""};
  for (int label = 3; label <= 20; ++label) big.push_back(std::string(30000, 'x'));
  workspace.WriteFile("BIG.CFG", DefinitionFile(big));
  TerminalOptions options = workspace.Options({form.name});
  // The limit is the program's alone: the shell sets it and becomes the program.
  options.command.insert(options.command.begin(),
                         {"/bin/sh", "-c", "ulimit -v " + std::to_string(kilobytes) + " && exec \"$0\" \"$@\""});
  VirtualTerminal vt(options);

  // Drives whatever the program shows to its end: an answer for the field, Exit at the menu, a key
  // at the key prompt.
  bool answered = false, exited = false, prompted = false;
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (vt.Running() && std::chrono::steady_clock::now() < deadline) {
    if (!prompted && Shows(vt, kKeyPrompt)) {
      prompted = AnswerKeyPrompt(vt);
    } else if (!exited && Shows(vt, std::string(kMenu).substr(0, 20))) {
      vt.SendKeys("e\r");
      exited = true;
    } else if (!answered && WaitForField(vt, 6, "Name", "", 0ms)) {
      vt.SendKeys(form.big ? keys::kCtrlC : "x\r");
      answered = true;
    }
    std::this_thread::sleep_for(20ms);
  }
  std::optional<int> status = vt.WaitForExit(1s);
  std::printf("ulimit -v %d, %s: %s\n", kilobytes, form.name,
              status ? ("exit status " + std::to_string(*status)).c_str() : "still running");
  std::fflush(stdout);
  if (!status) {
    ADD_FAILURE() << "still running\n" << vt.ScreenText();
    return End::Other;
  }

  End end = End::Other;
  switch (*status) {
    case 0:
      EXPECT_TRUE(Shows(vt, kThanks)) << vt.ScreenText();
      EXPECT_EQ(PrintedLines(workspace.Printed()).size(), 14u);
      end = End::WholeRun;
      break;
    case 130:
      EXPECT_TRUE(form.big && prompted) << vt.ScreenText();
      end = End::WholeRun;
      break;
    case 7:
    case 14:
      EXPECT_TRUE(ShowsReport(vt, *status == 7 ? "Out of memory" : "Out of string space")) << vt.ScreenText();
      EXPECT_TRUE(prompted) << vt.ScreenText();
      end = End::ErrorInRun;
      break;
    case 127:
      // Below what the dynamic loader needs the program never runs: the loader says why, in words
      // of its own that differ from one build to another, and nothing of the program is shown.
      EXPECT_TRUE(std::regex_search(vt.ScreenText(), std::regex("[A-Za-z]"))) << vt.ScreenText();
      EXPECT_FALSE(Shows(vt, "in module ORBIQUIL") || Shows(vt, "Reading configuration file") ||
                   Shows(vt, "|Out of memory\n"))
          << vt.ScreenText();
      end = End::Loader;
      break;
    case 255:
      EXPECT_TRUE(Shows(vt, "|Out of memory\n")) << vt.ScreenText();
      EXPECT_FALSE(Shows(vt, kKeyPrompt)) << vt.ScreenText();
      end = End::OutOfMemoryAtStart;
      break;
    default:
      ADD_FAILURE() << "ended with " << *status << "\n" << vt.ScreenText();
  }
  EXPECT_EQ(TermiosDifference(vt.TermiosAtStart(), vt.TermiosNow()), "");
  EXPECT_EQ(vt.StatusFlagsNow(), vt.StatusFlagsAtStart());
  EXPECT_TRUE(vt.CursorVisible());
  return end;
}

class MemoryLimit : public ::testing::TestWithParam<Form> {};

// Runs the program under each limit, all side by side (each has its own terminal), and notes how
// each ended.
void RunUnderLimits(const std::vector<int>& limits, const Form& form, std::map<int, End>& ends) {
  std::vector<End> runs(limits.size(), End::Other);
  RunSideBySide(limits.size(), [&](std::size_t i) { runs[i] = RunUnderLimit(limits[i], form); });
  for (std::size_t i = 0; i < limits.size(); ++i) ends[limits[i]] = runs[i];
}

TEST_P(MemoryLimit, EveryLimitEndsWithAMessageAndAStatus) {
  const Form& form = GetParam();
  std::map<int, End> ends;
  std::vector<int> coarse;
  for (int kilobytes = kLowestLimit; kilobytes <= kHighestLimit; kilobytes += kCoarseStep) coarse.push_back(kilobytes);
  RunUnderLimits(coarse, form, ends);
  std::vector<int> fine;
  for (int low = kLowestLimit; low < kHighestLimit; low += kCoarseStep) {
    if (ends.at(low) == ends.at(low + kCoarseStep)) continue;
    for (int kilobytes = low + kFineStep; kilobytes < low + kCoarseStep; kilobytes += kFineStep)
      fine.push_back(kilobytes);
  }
  RunUnderLimits(fine, form, ends);
  // The sweep spans every edge: from a limit the loader cannot start in to one with room for all.
  EXPECT_EQ(ends.begin()->second, End::Loader);
  EXPECT_EQ(ends.rbegin()->second, End::WholeRun);
}

INSTANTIATE_TEST_SUITE_P(Forms, MemoryLimit, ::testing::Values(Form{"one.cfg", false}, Form{"big.cfg", true}),
                         [](const ::testing::TestParamInfo<Form>& run) { return run.param.big ? "Big" : "One"; });

}  // namespace
}  // namespace e2e

#endif
