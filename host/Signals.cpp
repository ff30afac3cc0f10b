// Signals: async-signal-safe handlers that note what happened, the mask that lets them in only
// during a wait, and the rescue that puts the terminal back before a signal kills the program.
#include "host/Signals.h"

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
  sigset_t startMask{};  // the mask the program was started with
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

// Writes to a terminal that has gone fail at once and harmlessly.
void RescueTerminal() {
  if (!rescue.armed.load()) return;
  if (rescue.outputFd >= 0 && rescue.length > 0) {
    [[maybe_unused]] auto ignored = write(rescue.outputFd, rescue.bytes, rescue.length);
  }
  if (rescue.termiosFd >= 0) tcsetattr(rescue.termiosFd, TCSADRAIN, &rescue.modes);
  for (std::size_t i = 0; i < rescue.count; ++i) fcntl(rescue.flags[i].fd, F_SETFL, rescue.flags[i].flags);
}

void OnBreak(int) { breaks.fetch_add(1); }

void OnTermination(int signal) {
  int none = 0;
  termination.compare_exchange_strong(none, signal);
}

void OnResize(int) { resized.store(true); }

void OnContinue(int) { continued.store(true); }

void OnStop(int) {
  int saved = errno;
  RescueTerminal();
  // Stop with the default action, as if the program had no handler; the handler is back on return.
  struct sigaction stop {};
  struct sigaction mine {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, &mine);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(SIGTSTP);
  sigaction(SIGTSTP, &mine, nullptr);
  continued.store(true);
  errno = saved;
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
  installed.waitMask = installed.startMask;
  for (int signal : kWaitSignals) sigdelset(&installed.waitMask, signal);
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
}

const sigset_t* WaitMask() { return installed.active ? &installed.waitMask : nullptr; }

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
