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
#include "tests/fakes/CheckOrExit.h"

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
      if (ClaimResize()) ++serviced;
    });
    raise(SIGINT);
    CHECK_OR_EXIT(Wait(pipe.readEnd.Get(), POLLIN) == WaitEnd::Woken, 2);
    CHECK_OR_EXIT(ClaimBreak(), 3);
    raise(SIGWINCH);
    CHECK_OR_EXIT(Wait(pipe.readEnd.Get(), POLLIN, WaitClock::now() + 5s) == WaitEnd::Woken, 4);
    CHECK_OR_EXIT(serviced == 1, 5);
    // A pause is not cut short by them.
    raise(SIGINT);
    auto start = WaitClock::now();
    CHECK_OR_EXIT(!WaitUntilReady(-1, 0, start + 100ms), 6);
    CHECK_OR_EXIT(WaitClock::now() - start >= 100ms, 7);
    CHECK_OR_EXIT(ClaimBreak(), 8);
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
        // Linux's own, which the POSIX forms do not know.
        bool linuxOwn = ORBIQUIL_HOST_POSIX && (signal == SIGIO || signal == SIGPWR || signal == SIGSTKFLT);
        if (glibcOwn || neverEnds || linuxOwn || signal == SIGKILL || signal == SIGSTOP) continue;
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

// Signals from another process while a wait blocks: a break wakes it, a termination ends it.
TEST(Wait, SignalsFromOutsideEndABlockedWait) {
  auto run = [] {
    SignalHandlers handlers;
    SilentPipe pipe;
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
        CHECK_OR_EXIT(Wait(pipe.readEnd.Get(), POLLIN) == WaitEnd::Woken, 2);
        CHECK_OR_EXIT(signal == SIGINT && ClaimBreak(), 3);
      } catch (const runtime::ProgramEnd& end) {
        CHECK_OR_EXIT(signal == SIGTERM && end.ExitStatus() == 128 + SIGTERM, 4);
      }
      CHECK_OR_EXIT(WaitClock::now() - start < 2s, 5);
      waitpid(sender, nullptr, 0);
    }
    std::_Exit(0);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

// Started with SIGCHLD ignored, the kernel would reap a child before its status is read: the
// handlers give it its default action while they last, and put back only that ignore. A SIGCHLD
// the program was started with blocked stays blocked.
TEST(Wait, AChildsStatusIsReadWhateverSIGCHLDWasAtStart) {
  const struct {
    const char* name;
    bool ignored, blocked;
  } cases[] = {{"default", false, false}, {"ignored", true, false}, {"blocked", false, true},
               {"ignored and blocked", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = [&c] {
      if (c.ignored) signal(SIGCHLD, SIG_IGN);
      if (c.blocked) {
        sigset_t child;
        sigemptyset(&child);
        sigaddset(&child, SIGCHLD);
        sigprocmask(SIG_BLOCK, &child, nullptr);
      }
      {
        SignalHandlers handlers;
        CHECK_OR_EXIT(Blocked(SIGCHLD) == c.blocked, 2);
        pid_t pid = fork();
        if (pid == 0) std::_Exit(7);
        int status = 0;
        CHECK_OR_EXIT(waitpid(pid, &status, 0) == pid, 3);
        CHECK_OR_EXIT(WIFEXITED(status) && WEXITSTATUS(status) == 7, 4);
      }
      struct sigaction after {};
      sigaction(SIGCHLD, nullptr, &after);
      CHECK_OR_EXIT((after.sa_handler == SIG_IGN) == c.ignored, 5);
      CHECK_OR_EXIT(Blocked(SIGCHLD) == c.blocked, 6);
      std::_Exit(0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace host
