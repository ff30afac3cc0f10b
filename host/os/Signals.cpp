// Signals: async-signal-safe handlers that note what happened, the mask that lets them in only
// during a wait, and the rescue that puts the terminal back before a signal kills the program.
#include "host/os/Signals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "host/os/MaskedPoll.h"
#include "host/os/ProcessTable.h"
#include "host/os/SystemSignals.h"
#include "runtime/ProgramEnd.h"

namespace host {

namespace {

std::atomic<int> termination{0};
std::atomic<int> breaks{0};
std::atomic<bool> resized{false};
std::atomic<bool> continued{false};
std::atomic<bool> stopRequested{false};

// The signals the program acts on: blocked but inside a wait.
constexpr int kWaitSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGCONT, SIGTSTP};
// Those of them that end the program.
constexpr int kTerminations[] = {SIGTERM, SIGHUP, SIGQUIT};
// Faults: handled even when the program was started with them ignored, since the kernel delivers
// a fault regardless.
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
// The other signals whose default action ends the process, the system's own aside (SystemSignals).
constexpr int kUnused[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};
constexpr int kIgnored[] = {SIGPIPE, SIGXFSZ};

struct Installed {
  bool active = false;
  sigset_t startMask{};  // the mask the program was started with
  sigset_t workMask{};   // the same, with the wait signals held back
  sigset_t waitMask{};   // the same, with the wait signals let in
  sigset_t interruptMask{};  // the work mask, with the terminations let in
  struct sigaction previous[NSIG]{};
  bool replaced[NSIG]{};
} installed;

// The rescue: fixed storage filled before raw mode is taken, read only by handlers.
struct Rescue {
  std::atomic<bool> armed{false};
  int outputFd = -1;
  char bytes[256];
  std::size_t length = 0;
  int termiosFd = -1;
  termios modes{};
  FileStatusFlags::Saved flags[FileStatusFlags::kMaxDescriptors];
  std::size_t count = 0;
} rescue;

// The bytes as far as the terminal takes them without a wait. The program's own description of the
// terminal is non-blocking and takes them in one write. The shell's, which stays blocking, gets them
// a byte at a time while it has room: one byte fits wherever there is room at all.
void WriteWhileThereIsRoom(int fd, const char* bytes, std::size_t length) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) {
    [[maybe_unused]] auto ignored = write(fd, bytes, length);
    return;
  }
  for (std::size_t i = 0; i < length; ++i) {
    pollfd room{fd, POLLOUT, 0};
    if (poll(&room, 1, 0) <= 0 || (room.revents & POLLOUT) == 0 || write(fd, bytes + i, 1) != 1) return;
  }
}

// The bytes are tried where there is room, and the modes go back at once (TCSANOW): a terminal
// that takes no output (held by flow control, a frozen emulator) must not hold off the signal's
// default action. A terminal that has gone fails the write at once and harmlessly. SIGTTOU is held
// back: where the job's shell has taken the terminal already (the whole job was stopped), the
// program is in the background, and would otherwise be stopped halfway, before the modes go back.
void RescueTerminal() {
  if (!rescue.armed.load()) return;
  sigset_t backgroundStop;
  sigset_t before;
  sigemptyset(&backgroundStop);
  sigaddset(&backgroundStop, SIGTTOU);
  sigprocmask(SIG_BLOCK, &backgroundStop, &before);
  if (rescue.outputFd >= 0) WriteWhileThereIsRoom(rescue.outputFd, rescue.bytes, rescue.length);
  if (rescue.termiosFd >= 0) tcsetattr(rescue.termiosFd, TCSANOW, &rescue.modes);
  for (std::size_t i = 0; i < rescue.count; ++i) fcntl(rescue.flags[i].fd, F_SETFL, rescue.flags[i].flags);
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

// Each handler of a wait signal wakes the wait it comes in (host/os/MaskedPoll.h).
void OnBreak(int) {
  breaks.fetch_add(1);
  WakePoll();
}

void OnTermination(int signal) {
  int none = 0;
  termination.compare_exchange_strong(none, signal);
  WakePoll();
}

void OnResize(int) {
  resized.store(true);
  WakePoll();
}

void OnContinue(int) {
  continued.store(true);
  WakePoll();
}

// The stop itself is left to the wait (StopIfRequested), so that it never cuts into output.
void OnStop(int) {
  stopRequested.store(true);
  WakePoll();
}

// The handler was reset on entry (SA_RESETHAND) and does not block its signal (SA_NODEFER):
// raising it again ends the process by the signal's default action.
void OnFatal(int signal) {
  RescueTerminal();
  raise(signal);
}

void Install(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  if (sigaction(signal, &action, &installed.previous[signal]) == 0) installed.replaced[signal] = true;
}

// For a signal the program has no use for: one that it was started with ignored stays ignored,
// since it would not have ended the program. The handler goes in with the one call that tells
// the old action; the caller holds the signal blocked meanwhile, so that none comes to the
// handler before an ignore is put back.
void InstallUnlessIgnored(int signal, void (*handler)(int), int flags) {
  Install(signal, handler, flags);
  if (installed.replaced[signal] && installed.previous[signal].sa_handler == SIG_IGN) {
    sigaction(signal, &installed.previous[signal], nullptr);
    installed.replaced[signal] = false;
  }
}

// SIGCHLD ignored (as some service managers and shells leave it) would have the kernel reap the
// spooler's child before its status is read. Only an ignore is changed, and only it goes back.
void DefaultChildSignal() {
  Install(SIGCHLD, SIG_DFL, 0);
  if (installed.replaced[SIGCHLD] && installed.previous[SIGCHLD].sa_handler != SIG_IGN) {
    installed.replaced[SIGCHLD] = false;
  }
}

// Whether a SIGTSTP can stop the program. The kernel passes over a job-control stop in an orphaned
// process group: one in which no member has a parent in another group of the same session, which
// is a shell that would take the terminal back and continue the job (so not under setsid, or a
// terminal emulator that runs the program itself). Where the system does not tell the group's
// other members, the group of the session's leader is taken as orphaned (the leader's parent is
// outside the session, and the other members are its own descendants) and any other one as
// waited on.
bool StopCanTakeEffect() {
  const pid_t group = getpgrp();
  const pid_t session = getsid(0);
  auto waitedOn = [&](pid_t parent) {
    return parent > 0 && getpgid(parent) != group && getsid(parent) == session;
  };
  if (waitedOn(getppid())) return true;
  return AnyGroupMembersParent(group, waitedOn).value_or(group != session);
}

void AddSignals(sigset_t& set, std::span<const int> signals) {
  for (int signal : signals) sigaddset(&set, signal);
}

}  // namespace

SignalHandlers::SignalHandlers() {
  termination = 0;
  breaks = 0;
  resized = false;
  continued = false;
  stopRequested = false;
  // The wait signals are held back from here on; the unused ones only while their handlers go in.
  sigset_t installing;
  sigemptyset(&installing);
  AddSignals(installing, kWaitSignals);
  AddSignals(installing, kUnused);
  AddSignals(installing, SystemEndingSignals());
  sigprocmask(SIG_BLOCK, &installing, &installed.startMask);
  installed.workMask = installed.startMask;
  AddSignals(installed.workMask, kWaitSignals);
  installed.waitMask = installed.workMask;
  for (int signal : kWaitSignals) sigdelset(&installed.waitMask, signal);
  installed.interruptMask = installed.workMask;
  for (int signal : kTerminations) sigdelset(&installed.interruptMask, signal);

  // No SA_RESTART: a wait looks at what its signal noted at once.
  OpenPollWakeups();
  Install(SIGINT, OnBreak, 0);
  for (int signal : kTerminations) Install(signal, OnTermination, 0);
  Install(SIGWINCH, OnResize, 0);
  Install(SIGCONT, OnContinue, 0);
  Install(SIGTSTP, OnStop, 0);
  for (int signal : kIgnored) Install(signal, SIG_IGN, 0);
  DefaultChildSignal();
  constexpr int kFatalFlags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
  for (int signal : kFaults) Install(signal, OnFatal, kFatalFlags);
  for (int signal : kUnused) InstallUnlessIgnored(signal, OnFatal, kFatalFlags);
  for (int signal : SystemEndingSignals()) InstallUnlessIgnored(signal, OnFatal, kFatalFlags);
  sigprocmask(SIG_SETMASK, &installed.workMask, nullptr);
  installed.active = true;
}

SignalHandlers::~SignalHandlers() {
  installed.active = false;
  sigprocmask(SIG_SETMASK, &installed.startMask, nullptr);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (!installed.replaced[signal]) continue;
    sigaction(signal, &installed.previous[signal], nullptr);
    installed.replaced[signal] = false;
  }
  ClosePollWakeups();
}

const sigset_t* WaitMask() { return installed.active ? &installed.waitMask : nullptr; }

void StopIfRequested() noexcept {
  if (!stopRequested.exchange(false)) return;
  int saved = errno;
  // Raw mode is kept, and the screen as it is, unless the program really stops: keys typed while
  // the terminal was back in its line mode would be taken as lines, and echoed.
  if (!StopCanTakeEffect()) {
    errno = saved;
    return;
  }
  RescueTerminal();
  // Stop with the default action, as if the program had no handler, then take the handler back.
  struct sigaction stop {};
  struct sigaction mine {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, &mine);
  sigset_t unblock;
  sigset_t before;
  sigemptyset(&unblock);
  sigaddset(&unblock, SIGTSTP);
  // The continue is taken as the program resumes, not by a later wait, which would draw the
  // screen a second time.
  sigaddset(&unblock, SIGCONT);
  sigprocmask(SIG_UNBLOCK, &unblock, &before);
  raise(SIGTSTP);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  sigaction(SIGTSTP, &mine, nullptr);
  continued.store(true);
  errno = saved;
}

ArmedRescue::ArmedRescue(const TerminalRescue& state) {
  rescue.outputFd = state.outputFd;
  rescue.length = std::min(state.modeReset.size(), sizeof rescue.bytes);
  std::memcpy(rescue.bytes, state.modeReset.data(), rescue.length);
  rescue.termiosFd = state.termiosFd;
  rescue.modes = state.modes;
  rescue.count = std::min(state.flags.size(), std::size(rescue.flags));
  std::copy_n(state.flags.begin(), rescue.count, rescue.flags);
  rescue.armed = true;
}

ArmedRescue::~ArmedRescue() { rescue.armed = false; }

TerminationsInterrupt::TerminationsInterrupt() noexcept {
  if (!installed.active) return;
  changed_ = sigprocmask(SIG_SETMASK, &installed.interruptMask, &before_) == 0;
}

TerminationsInterrupt::~TerminationsInterrupt() {
  if (changed_) sigprocmask(SIG_SETMASK, &before_, nullptr);
}

EndingSignalsHeld::EndingSignalsHeld() noexcept {
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGINT);
  AddSignals(ending, kTerminations);
  AddSignals(ending, kUnused);
  AddSignals(ending, SystemEndingSignals());
  changed_ = sigprocmask(SIG_BLOCK, &ending, &before_) == 0;
}

EndingSignalsHeld::~EndingSignalsHeld() {
  if (changed_) sigprocmask(SIG_SETMASK, &before_, nullptr);
}

int TerminationSignal() { return termination.load(); }

bool TerminationPending() { return termination.load() != 0; }

void ThrowIfTerminationPending() {
  if (int signal = termination.load()) runtime::EndBySignal(signal);
}

bool ClaimBreak() {
  int count = breaks.load();
  while (count > 0 && !breaks.compare_exchange_weak(count, count - 1)) {
  }
  return count > 0;
}

void DropBreaks() { breaks.store(0); }

bool ClaimResize() { return resized.exchange(false); }

bool ClaimContinued() { return continued.exchange(false); }

void PrepareSignalsWithoutTerminal() noexcept {
  ::signal(SIGCHLD, SIG_DFL);
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace host
