// Signals: async-signal-safe handlers that note what happened, the mask that lets them in only
// during a wait or a read that waits, and the rescue that puts the terminal back before a signal
// kills the program.
#include "host/os/Signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "runtime/ProgramEnd.h"

namespace host {

namespace {

std::atomic<int> termination{0};
std::atomic<int> breaks{0};
std::atomic<bool> resized{false};
std::atomic<bool> continued{false};
std::atomic<bool> stopRequested{false};
// Set by every handler of a wait signal; the descriptor a blocking read waits on is made
// non-blocking with it, so that a read that had not begun when the signal came returns at once.
std::atomic<bool> woken{false};
std::atomic<int> wakeFd{-1};
std::atomic<int> wakeFlags{0};

// The signals the program acts on: blocked but inside a wait.
constexpr int kWaitSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGCONT, SIGTSTP};
// Faults: handled even when the program was started with them ignored, since the kernel delivers
// a fault regardless.
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
// The other signals whose default action ends the process, the real-time ones aside.
constexpr int kUnused[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                           SIGXCPU, SIGIO,   SIGPWR,  SIGSTKFLT};
constexpr int kIgnored[] = {SIGPIPE, SIGXFSZ};

struct Installed {
  bool active = false;
  bool open = false;     // the wait signals let in outside a wait (LetSignalsIn)
  sigset_t startMask{};  // the mask the program was started with
  sigset_t workMask{};   // the same, with the wait signals held back
  sigset_t waitMask{};   // the same, with the wait signals let in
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

// The bytes are tried once without blocking, and the modes go back at once (TCSANOW): a terminal
// that takes no output (held by flow control, a frozen emulator) must not hold off the signal's
// default action. A terminal that has gone fails the write at once and harmlessly.
void RescueTerminal() {
  if (!rescue.armed.load()) return;
  if (rescue.outputFd >= 0 && rescue.length > 0) {
    // Made non-blocking for the write alone: the open file is the shell's too.
    int flags = fcntl(rescue.outputFd, F_GETFL);
    if (flags >= 0) fcntl(rescue.outputFd, F_SETFL, flags | O_NONBLOCK);
    [[maybe_unused]] auto ignored = write(rescue.outputFd, rescue.bytes, rescue.length);
    if (flags >= 0) fcntl(rescue.outputFd, F_SETFL, flags);
  }
  if (rescue.termiosFd >= 0) tcsetattr(rescue.termiosFd, TCSANOW, &rescue.modes);
  for (std::size_t i = 0; i < rescue.count; ++i) fcntl(rescue.flags[i].fd, F_SETFL, rescue.flags[i].flags);
}

void Wake() {
  int saved = errno;
  woken.store(true);
  if (int fd = wakeFd.load(); fd >= 0) fcntl(fd, F_SETFL, wakeFlags.load() | O_NONBLOCK);
  errno = saved;
}

void OnBreak(int) {
  breaks.fetch_add(1);
  Wake();
}

void OnTermination(int signal) {
  int none = 0;
  termination.compare_exchange_strong(none, signal);
  Wake();
}

void OnResize(int) {
  resized.store(true);
  Wake();
}

void OnContinue(int) {
  continued.store(true);
  Wake();
}

// The stop itself is left to the wait (StopIfRequested), so that it never cuts into output.
void OnStop(int) {
  stopRequested.store(true);
  Wake();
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
// since it would not have ended the program.
void InstallUnlessIgnored(int signal, void (*handler)(int), int flags) {
  struct sigaction current {};
  if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
  Install(signal, handler, flags);
}

}  // namespace

SignalHandlers::SignalHandlers() {
  termination = 0;
  breaks = 0;
  resized = false;
  continued = false;
  stopRequested = false;
  woken = false;
  // No SA_RESTART: a wait looks at what its signal noted at once.
  Install(SIGINT, OnBreak, 0);
  for (int signal : {SIGTERM, SIGHUP, SIGQUIT}) Install(signal, OnTermination, 0);
  Install(SIGWINCH, OnResize, 0);
  Install(SIGCONT, OnContinue, 0);
  Install(SIGTSTP, OnStop, 0);
  for (int signal : kIgnored) Install(signal, SIG_IGN, 0);
  constexpr int kFatalFlags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
  for (int signal : kFaults) Install(signal, OnFatal, kFatalFlags);
  for (int signal : kUnused) InstallUnlessIgnored(signal, OnFatal, kFatalFlags);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) InstallUnlessIgnored(signal, OnFatal, kFatalFlags);

  sigset_t blocked;
  sigemptyset(&blocked);
  for (int signal : kWaitSignals) sigaddset(&blocked, signal);
  sigprocmask(SIG_BLOCK, &blocked, &installed.startMask);
  installed.workMask = installed.startMask;
  installed.waitMask = installed.startMask;
  for (int signal : kWaitSignals) {
    sigaddset(&installed.workMask, signal);
    sigdelset(&installed.waitMask, signal);
  }
  installed.open = false;
  installed.active = true;
}

SignalHandlers::~SignalHandlers() {
  installed.active = false;
  installed.open = false;
  sigprocmask(SIG_SETMASK, &installed.startMask, nullptr);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (!installed.replaced[signal]) continue;
    sigaction(signal, &installed.previous[signal], nullptr);
    installed.replaced[signal] = false;
  }
}

const sigset_t* WaitMask() { return installed.active ? &installed.waitMask : nullptr; }

void LetSignalsIn() {
  if (!installed.active || installed.open) return;
  sigprocmask(SIG_SETMASK, &installed.waitMask, nullptr);
  installed.open = true;
}

void KeepSignalsOut() {
  if (!installed.active || !installed.open) return;
  sigprocmask(SIG_SETMASK, &installed.workMask, nullptr);
  installed.open = false;
}

void SetWakeDescriptor(int fd, int flags) {
  wakeFlags.store(flags);
  wakeFd.store(fd);
}

bool TakeWoken() { return woken.exchange(false); }

bool Woken() { return woken.load(); }

void StopIfRequested() noexcept {
  if (!stopRequested.exchange(false)) return;
  int saved = errno;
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

int TerminationSignal() { return termination.load(); }

bool TerminationPending() { return termination.load() != 0; }

void ThrowIfTerminationPending() {
  if (int signal = termination.load()) runtime::EndBySignal(signal);
}

bool TakeBreak() {
  int count = breaks.load();
  while (count > 0 && !breaks.compare_exchange_weak(count, count - 1)) {
  }
  return count > 0;
}

void DropBreaks() { breaks.store(0); }

bool TakeResize() { return resized.exchange(false); }

bool TakeContinued() { return continued.exchange(false); }

}  // namespace host
