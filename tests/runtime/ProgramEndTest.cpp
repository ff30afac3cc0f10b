// The ends of the program: report lines, addresses and exit statuses.
#include "runtime/ProgramEnd.h"

#include <gtest/gtest.h>

#include <regex>
#include <source_location>

namespace runtime {
namespace {

// Provokes each way the program can end and checks the exception that carries it: its kind, exit
// status, console text and whether it asks for a key. The raising functions do not return but
// throw, so the tests hand them over as captureless lambdas and inspect a copy of what was caught.
// An exception of another type passes through and fails the test.
ProgramEnd Caught(void (*raise)()) {
  try {
    raise();
  } catch (const ProgramEnd& end) {
    return end;
  }
  ADD_FAILURE() << "nothing was thrown";
  // The failure above does not stop the test, so a value is still needed; no case expects status
  // -1.
  return ProgramEnd(EndKind::Normal, -1, "");
}

// The pattern is tied to the end of the report, so the address must be the last thing before the
// closing CR LF. Without a match the result is empty and the failure is already recorded.
std::string AddressIn(const std::string& report) {
  std::smatch m;
  EXPECT_TRUE(std::regex_search(report, m, std::regex("at address ([0-9A-F]{4}:[0-9A-F]{4})\r\n$")))
      << report;
  return m.size() > 1 ? m[1].str() : "";
}

// An error's number is also its exit status, and a number without a message of its own still gets
// a full report line, with its number kept as the status.
TEST(ProgramEnd, ReportLineForEachKindOfMessage) {
  struct Case {
    void (*raise)();
    const char* message;
    int status;
  } cases[] = {
      {[] { RaiseError(ErrorNumber::FileNotFound); }, "File not found", 53},
      {[] { RaiseError(ErrorNumber::InputPastEndOfFile); }, "Input past end of file", 62},
      {[] { RaiseError(ErrorNumber::PathFileAccessError); }, "Path/File access error", 75},
      {[] { RaiseError(static_cast<ErrorNumber>(1)); }, "Unprintable error", 1},
      {[] { RaiseError(static_cast<ErrorNumber>(12)); }, "Unprintable error", 12},
      {[] { RaiseError(static_cast<ErrorNumber>(255)); }, "Unprintable error", 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ProgramEnd end = Caught(c.raise);
    EXPECT_EQ(end.Kind(), EndKind::Error);
    EXPECT_EQ(end.ExitStatus(), c.status);
    EXPECT_TRUE(end.ShowsKeyPrompt());
    const std::string expectedStart = std::string("\r\n") + c.message + " in module ORBIQUIL at address ";
    EXPECT_EQ(end.ConsoleText().substr(0, expectedStart.size()), expectedStart);
    // The address itself may change with the source, so its length is checked: 9 characters for
    // four digits, a colon and four digits, then 2 for CR LF.
    EXPECT_EQ(end.ConsoleText().size(), expectedStart.size() + 9 + 2);
    // Called for the check inside it; the address returned is not needed.
    AddressIn(end.ConsoleText());
  }
}

TEST(ProgramEnd, TheOtherEnds) {
  ProgramEnd normal = Caught([] { EndProgram(); });
  EXPECT_EQ(normal.Kind(), EndKind::Normal);
  EXPECT_EQ(normal.ExitStatus(), 0);
  EXPECT_EQ(normal.ConsoleText(), "");
  EXPECT_FALSE(normal.ShowsKeyPrompt());

  ProgramEnd broken = Caught([] { BreakProgram(); });
  // A break ends as an interrupt signal would: 128 + 2 = 130. The signal below follows the same
  // rule, 128 + 15 = 143.
  EXPECT_EQ(broken.ExitStatus(), 130);
  EXPECT_EQ(broken.ConsoleText(), "*Break*");
  EXPECT_TRUE(broken.ShowsKeyPrompt());

  ProgramEnd terminated = Caught([] { EndBySignal(15); });
  EXPECT_EQ(terminated.ExitStatus(), 143);
  EXPECT_FALSE(terminated.ShowsKeyPrompt());

  ProgramEnd unaddressed = Caught([] { FailWithoutAddress("Error during run-time initialization"); });
  EXPECT_EQ(unaddressed.ExitStatus(), 255);
  EXPECT_EQ(unaddressed.ConsoleText(), "\r\nError during run-time initialization\r\n");
  EXPECT_FALSE(unaddressed.ShowsKeyPrompt());
}

// The location is taken inside each body, so it names this function and not its caller. The two
// must stay separate functions on separate lines for their addresses to differ.
std::source_location PlaceA() { return std::source_location::current(); }
std::source_location PlaceB() { return std::source_location::current(); }

TEST(ProgramEnd, AddressNamesTheCallingPlace) {
  // The same place must give the same address on every call, so that a reported address can be
  // traced back.
  EXPECT_EQ(CallingAddress(PlaceA()), CallingAddress(PlaceA()));
  EXPECT_NE(CallingAddress(PlaceA()), CallingAddress(PlaceB()));
  EXPECT_TRUE(std::regex_match(CallingAddress(PlaceA()), std::regex("[0-9A-F]{4}:[0-9A-F]{4}")));
}

}  // namespace
}  // namespace runtime
