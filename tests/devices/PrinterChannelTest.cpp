// PrinterChannel: the byte rule, the item rule, the line end, opening and failures, against a
// string port.
#include "devices/PrinterChannel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fakes/ExpectRaises.h"
#include "fakes/StringPort.h"

namespace {

using devices::PortCondition;
using devices::PrinterChannel;
using runtime::ErrorNumber;

// What PrintLine sends after its text, and what the channel sends by itself when the column
// reaches 80.
const std::string kCrLf = "\r\n";

// Yields n printable bytes, each worth one column, so a text's length is also its width. The
// letters wrap after 26: Letters(28) ends in "zab". With 'A' as the first letter the result stays
// in upper case, which tells a second text apart from a first one.
std::string Letters(std::size_t n, char first = 'a') {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += static_cast<char>(first + static_cast<char>(i % 26));
  return text;
}

struct Call {
  bool line;  // PrintLine rather than PrintText
  std::string text;
};

// One sequence of calls on a fresh channel, with the exact bytes the port must hold afterwards and
// the column the channel must report.
struct ChannelCase {
  const char* name;
  std::vector<Call> calls;
  std::string expected;
  int columnAfter;
};

// Two rules interact here. An item that does not fit in the rest of a line already begun moves to
// a new line first: 9 + 75 = 84 is over 80, so a line end precedes it, while 9 + 71 = 80 still
// fits. Reaching column 80 sends a line end at once, so PrintLine's own line end then leaves an
// empty line. An item longer than 80 that starts at column 0 gets no line end before it and is
// only broken every 80 bytes.
TEST(PrinterChannelTest, SendsBytesByTheLineRules) {
  const std::string a79 = Letters(79), a80 = Letters(80), a161 = Letters(161);
  const std::string nine = "Address: ", a75 = Letters(75, 'A'), a71 = Letters(71, 'A');
  // CR goes out as CR LF and returns the column to 0, and an LF given after it is still sent,
  // hence "\r\n\n". LF alone, TAB and form feed leave the column as it is. Backspace takes one off
  // but stops at 0. In the last case 79 letters and a backspace give column 78, so x makes 79 and
  // y makes 80, which triggers the break.
  const ChannelCase cases[] = {
      {"empty line", {{true, ""}}, kCrLf, 0},
      {"79 bytes", {{true, a79}}, a79 + kCrLf, 0},
      {"80 bytes leave an empty line", {{true, a80}}, a80 + kCrLf + kCrLf, 0},
      {"161 bytes", {{true, a161}},
       a161.substr(0, 80) + kCrLf + a161.substr(80, 80) + kCrLf + a161.substr(160) + kCrLf, 0},
      {"9 then 75: new line first", {{false, nine}, {true, a75}}, nine + kCrLf + a75 + kCrLf, 0},
      {"9 then 71: exactly full", {{false, nine}, {true, a71}}, nine + a71 + kCrLf + kCrLf, 0},
      {"9 then empty", {{false, nine}, {true, ""}}, nine + kCrLf, 0},
      {"column carried across texts", {{false, nine}, {false, "ab"}}, nine + "ab", 11},
      {"form feed", {{true, "\f"}}, "\f\r\n", 0},
      {"form feed keeps the column", {{false, "ab\f"}}, "ab\f", 2},
      {"CR inside a text", {{false, "ab\rcd"}}, "ab\r\ncd", 2},
      {"CR LF inside a text", {{false, "ab\r\ncd"}}, "ab\r\n\ncd", 2},
      {"LF alone", {{false, "ab\ncd"}}, "ab\ncd", 4},
      {"TAB not expanded", {{false, "ab\tcd"}}, "ab\tcd", 4},
      {"backspace", {{false, "abc\b"}}, "abc\b", 2},
      {"backspace at column 0", {{false, "\b\ba"}}, "\b\ba", 1},
      {"Ctrl-Z sent like any byte", {{false, "a\x1a"}}, "a\x1a", 1},
      {"bytes 128-255 count", {{false, std::string(3, '\xB0')}}, std::string(3, '\xB0'), 3},
      // Control bytes count towards the item rule's length but not towards the column.
      {"control bytes in the item length", {{false, Letters(70)}, {false, std::string(11, '\t')}},
       Letters(70) + kCrLf + std::string(11, '\t'), 0},
      {"backspace moves the 80-column break on", {{false, Letters(79) + "\bxy"}},
       Letters(79) + "\bxy" + kCrLf, 0},
  };
  for (const ChannelCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new port and channel for each case, because the column and the count of openings would
    // otherwise carry over.
    fakes::StringPort port;
    PrinterChannel channel(port);
    for (const Call& call : c.calls) {
      if (call.line) {
        channel.PrintLine(call.text);
      } else {
        channel.PrintText(call.text);
      }
    }
    EXPECT_EQ(port.bytes, c.expected);
    EXPECT_EQ(channel.Column(), c.columnAfter);
    // Each case sends at least one byte, and several calls on one channel must still share a
    // single opening.
    EXPECT_EQ(port.opens, 1);
  }
}

TEST(PrinterChannelTest, OpensAtTheFirstByteOnlyAndStaysOpen) {
  fakes::StringPort port;
  PrinterChannel channel(port);
  // An empty PrintText has no byte to send, so it must not open the port.
  channel.PrintText("");
  EXPECT_FALSE(channel.IsOpen());
  EXPECT_EQ(port.opens, 0);
  channel.EndOfJob();  // nothing opened, nothing to end
  EXPECT_TRUE(port.jobs.empty());

  // An empty PrintLine does open it, since its line end is sent; the second line then uses the
  // same opening.
  channel.PrintLine("");
  channel.PrintLine("x");
  EXPECT_TRUE(channel.IsOpen());
  EXPECT_EQ(port.opens, 1);
}

TEST(PrinterChannelTest, NoPrinterRaisesDeviceUnavailableBeforeAnyByte) {
  fakes::StringPort port;
  port.present = false;
  PrinterChannel channel(port);
  // The text is empty, so the CR of the line end is the first byte and the one that has to open
  // the port.
  ExpectRaises(ErrorNumber::DeviceUnavailable, channel.PrintLine(""));
  EXPECT_EQ(port.bytes, "");
  EXPECT_FALSE(channel.IsOpen());
  channel.Close();
  EXPECT_EQ(port.closes, 0);  // never opened, so not closed
}

TEST(PrinterChannelTest, ConditionsBecomeTheirErrors) {
  const struct {
    PortCondition condition;
    ErrorNumber error;
  } cases[] = {
      {PortCondition::NotReady, ErrorNumber::DeviceTimeout},
      {PortCondition::OutOfPaper, ErrorNumber::OutOfPaper},
      {PortCondition::WriteFault, ErrorNumber::DeviceFault},
      {PortCondition::NoUnit, ErrorNumber::DeviceUnavailable},
      {PortCondition::Refused, ErrorNumber::PermissionDenied},
      {PortCondition::Other, ErrorNumber::DeviceIOError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.error));
    fakes::StringPort port;
    // failAt is the number of bytes the port takes before it fails: "abcde" goes through and the f
    // meets the condition. The text must stay longer than failAt, or no failure would occur.
    port.failAt = 5;
    port.failure = c.condition;
    PrinterChannel channel(port);
    ExpectRaises(c.error, channel.PrintLine("abcdefgh"));
  }
}

TEST(PrinterChannelTest, FailureKeepsEarlierBytesAndSendsNothingAfter) {
  // The failing byte is each of: a printable byte, the LF after a CR, the automatic line end.
  const struct {
    const char* name;
    std::size_t failAt;
    std::string sentBefore;
  } cases[] = {
      {"printable byte", 3, "a\r\n"},
      {"LF that follows a CR", 2, "a\r"},
      {"CR of the automatic line end", 80, Letters(80)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::StringPort port;
    port.failAt = c.failAt;
    port.failure = PortCondition::OutOfPaper;
    PrinterChannel channel(port);
    // "a\rbcdef" goes out as a, CR, LF, b and so on, so after 3 bytes the b fails and after 2 the
    // LF. The 85 letters fill the line with bytes 0 to 79, which makes byte 80 the CR of the
    // automatic line end.
    const std::string text = c.failAt == 80 ? Letters(85) : "a\rbcdef";
    ExpectRaises(ErrorNumber::OutOfPaper, channel.PrintLine(text));
    EXPECT_EQ(port.bytes, c.sentBefore);
    // Closing at the end sends nothing more.
    channel.Close();
    EXPECT_EQ(port.bytes, c.sentBefore);
    // A failed write leaves the port open, so Close still has to close it.
    EXPECT_EQ(port.closes, 1);
  }
}

TEST(PrinterChannelTest, JobsEndAtEndOfJobAndAtClose) {
  fakes::StringPort port;
  PrinterChannel channel(port);
  channel.PrintLine("one");
  channel.EndOfJob();
  channel.EndOfJob();  // an empty job is not one
  channel.PrintText("tw");
  // Close ends the job still under way, and adds no line end to the unfinished "tw". The second
  // Close changes nothing, so there are still two jobs and one closing.
  channel.Close();
  channel.Close();
  ASSERT_EQ(port.jobs.size(), 2u);
  EXPECT_EQ(port.jobs[0], "one\r\n");
  EXPECT_EQ(port.jobs[1], "tw");
  EXPECT_EQ(port.closes, 1);
  // Nothing is printed once the end has closed the channel.
  ExpectRaises(ErrorNumber::DeviceUnavailable, channel.PrintLine("late"));
  // The late line must not open the port again.
  EXPECT_EQ(port.opens, 1);
  EXPECT_EQ(port.bytes, "one\r\ntw");
}

TEST(PrinterChannelTest, RefusedJobRaisesItsError) {
  fakes::StringPort port;
  port.jobResult = PortCondition::NoUnit;
  PrinterChannel channel(port);
  channel.EndOfRun();  // nothing opened: the port is not asked
  EXPECT_EQ(port.runEnds, 0);
  // The port takes the bytes, so printing succeeds and the refusal shows only when the job is
  // ended.
  channel.PrintLine("x");
  ExpectRaises(ErrorNumber::DeviceUnavailable, channel.EndOfJob());
  // The first error does not use up the refusal: ending the run raises it again.
  ExpectRaises(ErrorNumber::DeviceUnavailable, channel.EndOfRun());
}

TEST(PrinterChannelTest, ErrorNamesTheCallersPlace) {
  fakes::StringPort port;
  port.present = false;
  PrinterChannel channel(port);
  // Passed explicitly to PrintLine, so that the expected report can be built from the very same
  // location.
  const auto here = std::source_location::current();
  try {
    channel.PrintLine("x", here);
    // Reached only if PrintLine returns, which would otherwise let the test pass without checking
    // anything.
    FAIL() << "no error";
  } catch (const runtime::ProgramEnd& end) {
    EXPECT_EQ(end.ConsoleText(), runtime::ErrorReport("Device unavailable", here));
  }
}

}  // namespace
