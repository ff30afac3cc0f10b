// Wait and the signal handlers: the program's signals are held back outside a wait and taken by
// the next one, so none is missed; each kind ends or wakes the wait as it should; everything is as
// it was once the handlers go.
#include "host/os/Wait.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iterator>

#include "host/os/Descriptor.h"
#include "host/os/Signals.h"
#include "runtime/ProgramEnd.h"

namespace host {
namespace {

using namespace std::chrono_literals;

bool Blocked(int signal) {
  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, signal) == 1;
}

// A descriptor that never becomes readable while the test holds the other end.
struct SilentPipe {
  SilentPipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
      readEnd = Descriptor(fds[0]);
      writeEnd = Descriptor(fds[1]);
    }
  }
  Descriptor readEnd, writeEnd;
};

// Each check runs in a child of its own: handlers, the mask and the noted signals are process-wide.
// The child exits 0 when every expectation held, else with the number of the first that failed.
#define CHECK_OR_EXIT(condition, code) \
  if (!(condition)) std::_Exit(code)

TEST(Wait, ASignalThatCameBeforeTheWaitEndsItAtOnce) {
  auto run = [] {
    SignalHandlers handlers;
    SilentPipe pipe;
    raise(SIGTERM);
    CHECK_OR_EXIT(!TerminationPending(), 2);  // held back while the program works
    auto start = WaitClock::now();
    try {
      Wait(pipe.readEnd.Get(), POLLIN);
    } catch (const runtime::ProgramEnd& end) {
      CHECK_OR_EXIT(end.ExitStatus() == 128 + SIGTERM, 3);
      CHECK_OR_EXIT(WaitClock::now() - start < 1s, 4);
      std::_Exit(0);
    }
    std::_Exit(5);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

TEST(Wait, SignalsThatDoNotEndTheProgramWakeTheWait) {
  auto run = [] {
    SignalHandlers handlers;
    SilentPipe pipe;
    int serviced = 0;
    WaitService service([&] {
      if (TakeResize()) ++serviced;
    });
    raise(SIGINT);
    CHECK_OR_EXIT(Wait(pipe.readEnd.Get(), POLLIN) == WaitEnd::Woken, 2);
    CHECK_OR_EXIT(TakeBreak(), 3);
    raise(SIGWINCH);
    CHECK_OR_EXIT(Wait(pipe.readEnd.Get(), POLLIN, WaitClock::now() + 5s) == WaitEnd::Woken, 4);
    CHECK_OR_EXIT(serviced == 1, 5);
    // A pause is not cut short by them.
    raise(SIGINT);
    auto start = WaitClock::now();
    CHECK_OR_EXIT(!WaitUntilReady(-1, 0, start + 100ms), 6);
    CHECK_OR_EXIT(WaitClock::now() - start >= 100ms, 7);
    CHECK_OR_EXIT(TakeBreak(), 8);
    std::_Exit(0);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

// The screen's own writes wait for room without ending the program in the middle of a flush.
TEST(Wait, WaitingForRoomGivesUpOnATerminationWithoutThrowing) {
  auto run = [] {
    SignalHandlers handlers;
    SilentPipe pipe;
    fcntl(pipe.writeEnd.Get(), F_SETFL, O_NONBLOCK);
    char block[4096] = {};
    while (write(pipe.writeEnd.Get(), block, sizeof block) > 0) {
    }  // full, and nobody reads it
    raise(SIGQUIT);
    auto start = WaitClock::now();
    CHECK_OR_EXIT(!WaitForRoom(pipe.writeEnd.Get(), start + 5s), 2);
    CHECK_OR_EXIT(!WriteAll(pipe.writeEnd.Get(), "more"), 3);
    CHECK_OR_EXIT(WaitClock::now() - start < 500ms, 4);
    CHECK_OR_EXIT(TerminationSignal() == SIGQUIT, 5);
    std::_Exit(0);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

TEST(Wait, TheHandlersAndTheMaskGoBackAsTheyWere) {
  auto run = [] {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGUSR2, &ignore, nullptr);
    const int checked[] = {SIGTERM, SIGINT, SIGTSTP, SIGUSR1, SIGSEGV, SIGPIPE, SIGRTMIN};
    struct sigaction before[std::size(checked)] = {};
    for (std::size_t i = 0; i < std::size(checked); ++i) sigaction(checked[i], nullptr, &before[i]);
    {
      SignalHandlers handlers;
      CHECK_OR_EXIT(Blocked(SIGTERM) && Blocked(SIGINT) && Blocked(SIGWINCH), 2);
      CHECK_OR_EXIT(!Blocked(SIGUSR1) && !Blocked(SIGSEGV), 3);  // they kill at once, terminal put back
      struct sigaction current {};
      sigaction(SIGUSR2, nullptr, &current);
      CHECK_OR_EXIT(current.sa_handler == SIG_IGN, 4);  // ignored at start, so ignored still
      // No signal whose default action ends the process is left to it.
      for (int signal = 1; signal <= SIGRTMAX; ++signal) {
        bool glibcOwn = signal > SIGSYS && signal < SIGRTMIN;
        bool neverEnds = signal == SIGCHLD || signal == SIGURG || signal == SIGWINCH ||
                         signal == SIGTTIN || signal == SIGTTOU;
        if (glibcOwn || neverEnds || signal == SIGKILL || signal == SIGSTOP) continue;
        sigaction(signal, nullptr, &current);
        CHECK_OR_EXIT(current.sa_handler != SIG_DFL, 100 + signal);
      }
      raise(SIGINT);  // pending when the handlers go: taken by the program's own handler
    }
    CHECK_OR_EXIT(!Blocked(SIGTERM) && !Blocked(SIGINT), 5);
    for (std::size_t i = 0; i < std::size(checked); ++i) {
      struct sigaction current {};
      sigaction(checked[i], nullptr, &current);
      CHECK_OR_EXIT(current.sa_handler == before[i].sa_handler, 6);
    }
    std::_Exit(0);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

// The wait for keys blocks in its read. A signal that comes before the read, or during it, ends
// it as a wait ends; the descriptor is blocking again afterwards, and data is simply read.
TEST(Wait, AReadThatWaitsIsWokenBySignalsAsAWaitIs) {
  auto run = [] {
    SignalHandlers handlers;
    SilentPipe pipe;
    const int fd = pipe.readEnd.Get();
    const int flags = fcntl(fd, F_GETFL);
    SetWakeDescriptor(fd, flags);
    char buffer[16];
    int serviced = 0;
    WaitService service([&] {
      if (TakeResize()) ++serviced;
    });

    // Held back while the program works, taken as the read begins.
    raise(SIGWINCH);
    CHECK_OR_EXIT(!ReadAsWait(fd, flags, buffer).has_value(), 2);
    CHECK_OR_EXIT(serviced == 1, 3);
    CHECK_OR_EXIT(fcntl(fd, F_GETFL) == flags, 4);

    // Once let in, a signal that comes before the read has begun leaves the descriptor
    // non-blocking, so that the read cannot block.
    LetSignalsIn();
    raise(SIGINT);
    CHECK_OR_EXIT((fcntl(fd, F_GETFL) & O_NONBLOCK) != 0, 5);
    CHECK_OR_EXIT(!ReadAsWait(fd, flags, buffer).has_value(), 6);
    CHECK_OR_EXIT(TakeBreak(), 7);
    CHECK_OR_EXIT(fcntl(fd, F_GETFL) == flags, 8);

    // Data is read as it is.
    CHECK_OR_EXIT(write(pipe.writeEnd.Get(), "ab", 2) == 2, 9);
    auto count = ReadAsWait(fd, flags, buffer);
    CHECK_OR_EXIT(count && *count == 2 && buffer[0] == 'a', 10);

    // Every other wait holds the signals back again.
    CHECK_OR_EXIT(!Blocked(SIGINT), 15);
    Wait(-1, 0, WaitClock::now());
    CHECK_OR_EXIT(Blocked(SIGINT), 16);

    // Signals from outside while the read blocks: a break wakes it, a termination ends it.
    const pid_t self = getpid();
    for (int signal : {SIGINT, SIGTERM}) {
      pid_t sender = fork();
      if (sender == 0) {
        usleep(100000);
        kill(self, signal);
        std::_Exit(0);
      }
      auto start = WaitClock::now();
      try {
        CHECK_OR_EXIT(!ReadAsWait(fd, flags, buffer).has_value(), 11);
        CHECK_OR_EXIT(signal == SIGINT && TakeBreak(), 12);
      } catch (const runtime::ProgramEnd& end) {
        CHECK_OR_EXIT(signal == SIGTERM && end.ExitStatus() == 128 + SIGTERM, 13);
      }
      CHECK_OR_EXIT(WaitClock::now() - start < 2s, 14);
      waitpid(sender, nullptr, 0);
    }
    std::_Exit(0);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace host
