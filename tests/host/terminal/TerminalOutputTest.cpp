// TerminalOutput: a terminal that takes no output holds neither a termination nor the end up, and
// loses nothing the program may still send; the shell's open file of it stays blocking.
#include "host/terminal/TerminalOutput.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "host/os/Descriptor.h"
#include "host/os/Signals.h"
#include "host/os/Wait.h"
#include "tests/fakes/CheckOrExit.h"

namespace host {
namespace {

// A pseudo-terminal whose output the test stops and starts, as a terminal's flow control does.
// The slave is raw, so what arrives at the master is what was written.
struct Pty {
  Pty() {
    int m = -1, s = -1;
    if (openpty(&m, &s, nullptr, nullptr, nullptr) == 0) {
      master = Descriptor(m);
      slave = Descriptor(s);
      termios modes{};
      tcgetattr(s, &modes);
      cfmakeraw(&modes);
      tcsetattr(s, TCSANOW, &modes);
    }
  }
  void Stop() const { tcflow(slave.Get(), TCOOFF); }
  void Resume() const { tcflow(slave.Get(), TCOON); }
  // What reaches the master until `expected` has come whole or nothing came for a few seconds.
  std::string Read(std::size_t expected) const {
    std::string bytes;
    char buffer[256];
    while (bytes.size() < expected) {
      pollfd ready{master.Get(), POLLIN, 0};
      if (poll(&ready, 1, 5000) <= 0) break;
      ssize_t count = read(master.Get(), buffer, sizeof buffer);
      if (count <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return bytes;
  }
  Descriptor master, slave;
};

TEST(TerminalOutput, ATerminationEndsTheWaitAndWhatWasNotSentGoesAtTheEnd) {
  auto run = [] {
    SignalHandlers handlers;
    Pty pty;
    CHECK_OR_EXIT(pty.slave.Valid(), 2);
    TerminalOutput output(pty.slave.Get());
    pty.Stop();
    raise(SIGTERM);  // held back until the write waits for room
    auto start = WaitClock::now();
    output.Write("screen ");
    CHECK_OR_EXIT(TerminationPending(), 3);
    output.Write("more ");  // no wait now: kept after the rest
    CHECK_OR_EXIT(WaitClock::now() - start < std::chrono::seconds(3), 4);
    CHECK_OR_EXIT(!WriteAll(pty.slave.Get(), "lost"), 5);  // the other writes give up too
    pty.Resume();
    output.StartEnd(std::chrono::seconds(5));
    output.Write("end");
    output.AwaitSent();
    CHECK_OR_EXIT(pty.Read(15) == "screen more end", 7);
    std::_Exit(0);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

TEST(TerminalOutput, TheShellsOpenFileStaysBlockingAndATerminationStillEndsTheWait) {
  auto run = [] {
    SignalHandlers handlers;
    Pty pty;
    CHECK_OR_EXIT(pty.slave.Valid(), 2);
    const int flags = fcntl(pty.slave.Get(), F_GETFL);
    TerminalOutput output(pty.slave.Get(), TerminalOutput::OpenFile::Shared);
    output.Write("screen ");
    CHECK_OR_EXIT(pty.Read(7) == "screen ", 3);
    pty.Stop();
    raise(SIGTERM);  // held back until the write waits for room
    output.Write("more ");
    CHECK_OR_EXIT(TerminationPending(), 4);
    CHECK_OR_EXIT(fcntl(pty.slave.Get(), F_GETFL) == flags, 5);
    pty.Resume();
    output.StartEnd(std::chrono::seconds(5));
    output.Write("end");
    output.AwaitSent();
    CHECK_OR_EXIT(pty.Read(8) == "more end", 6);
    CHECK_OR_EXIT(fcntl(pty.slave.Get(), F_GETFL) == flags, 7);
    std::_Exit(0);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

TEST(TerminalOutput, TheEndIsGivenUpWhenTheTerminalTakesNothing) {
  using namespace std::chrono_literals;
  Pty pty;
  ASSERT_TRUE(pty.slave.Valid());
  TerminalOutput output(pty.slave.Get());
  pty.Stop();
  output.StartEnd(1s);
  auto start = WaitClock::now();
  output.Write("cursor shown");
  auto waited = WaitClock::now() - start;
  EXPECT_GE(waited, 1s);
  EXPECT_LT(waited, 10s);
  // Given up: what follows is not waited for again.
  start = WaitClock::now();
  output.Write("line end");
  output.AwaitSent();
  EXPECT_LT(WaitClock::now() - start, 1s);
  pty.Resume();
}

}  // namespace
}  // namespace host
