// The program under an address-space limit (ulimit -v) around its own size. Whatever the limit, it
// ends with a message and an exit status, never by a signal, and leaves the terminal as it was:
// "Out of memory" alone (255) before the screen exists, the report of error 7 or 14 after it, or
// the whole run when the limit leaves room for it.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>
#include <thread>

#include "E2eSupport.h"

namespace e2e {
namespace {

constexpr int kLowestLimit = 2000;  // KB
constexpr int kHighestLimit = 8000;
constexpr int kStep = 100;
constexpr int kBatches = 8;

// The forms: one field, answered and printed; and one field followed, behind the empty label that
// ends the form, by labels of 30,000 characters each, whose loading needs more than a megabyte, so
// that a limit that lets the program start can still run out in the middle of the workflow. Its
// run is broken off at the field.
struct Form {
  const char* name;
  bool big;
};
constexpr Form kForms[] = {{"one.cfg", false}, {"big.cfg", true}};

bool Shows(VirtualTerminal& vt, const std::string& text) { return vt.ScreenText().find(text) != std::string::npos; }

bool ShowsReport(VirtualTerminal& vt, const std::string& message) {
  return std::regex_search(vt.ScreenText(),
                           std::regex("\\|" + message + " in module ORBIQUIL at address [0-9A-F]{4}:[0-9A-F]{4}\n"));
}

void RunUnderLimit(int kilobytes, const Form& form) {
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
  auto deadline = std::chrono::steady_clock::now() + 10s;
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
  ASSERT_TRUE(status.has_value()) << "still running\n" << vt.ScreenText();

  switch (*status) {
    case 0:
      EXPECT_TRUE(Shows(vt, kThanks)) << vt.ScreenText();
      EXPECT_EQ(PrintedLines(workspace.Printed()).size(), 14u);
      break;
    case 130:
      EXPECT_TRUE(form.big && prompted) << vt.ScreenText();
      break;
    case 7:
    case 14:
      EXPECT_TRUE(ShowsReport(vt, *status == 7 ? "Out of memory" : "Out of string space")) << vt.ScreenText();
      EXPECT_TRUE(prompted) << vt.ScreenText();
      break;
    case 127:
      // Below what the dynamic loader needs the program never runs; the loader says so.
      EXPECT_TRUE(Shows(vt, "error while loading shared libraries")) << vt.ScreenText();
      break;
    case 255:
      EXPECT_TRUE(Shows(vt, "|Out of memory\n")) << vt.ScreenText();
      EXPECT_FALSE(Shows(vt, kKeyPrompt)) << vt.ScreenText();
      break;
    default:
      ADD_FAILURE() << "ended with " << *status << "\n" << vt.ScreenText();
  }
  EXPECT_EQ(TermiosDifference(vt.TermiosAtStart(), vt.TermiosNow()), "");
  EXPECT_EQ(vt.StatusFlagsNow(), vt.StatusFlagsAtStart());
  EXPECT_TRUE(vt.CursorVisible());
}

class MemoryLimit : public ::testing::TestWithParam<int> {};

// The limits from 2,000 to 8,000 KB in steps of 100, dealt out over the batches so that each
// batch has low and high ones.
TEST_P(MemoryLimit, EveryLimitEndsWithAMessageAndAStatus) {
#ifdef ORBIQUIL_SANITIZED
  GTEST_SKIP() << "the sanitizers' shadow memory does not fit under such a limit";
#endif
  for (int kilobytes = kLowestLimit + GetParam() * kStep; kilobytes <= kHighestLimit; kilobytes += kBatches * kStep) {
    for (const Form& form : kForms) RunUnderLimit(kilobytes, form);
  }
}

INSTANTIATE_TEST_SUITE_P(Batch, MemoryLimit, ::testing::Range(0, kBatches));

}  // namespace
}  // namespace e2e
