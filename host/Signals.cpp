// Signals: async-signal-safe handlers that note what happened and wake the key wait.
#include "host/Signals.h"

#include <fcntl.h>
#include <signal.h>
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
std::atomic<bool> hungUp{false};
int wakeRead = -1;
int wakeWrite = -1;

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

constexpr int kCrash[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int kHandled[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGWINCH, SIGCONT, SIGTSTP,
                            SIGPIPE, SIGXFSZ, SIGSEGV, SIGABRT, SIGBUS,   SIGFPE,  SIGILL};
struct sigaction previous[sizeof kHandled / sizeof kHandled[0]];

void Wake() {
  if (wakeWrite >= 0) {
    char byte = 1;
    [[maybe_unused]] auto ignored = write(wakeWrite, &byte, 1);
  }
}

void RescueTerminal() {
  if (!rescue.armed.load()) return;
  if (!hungUp.load() && rescue.outputFd >= 0 && rescue.length > 0) {
    [[maybe_unused]] auto ignored = write(rescue.outputFd, rescue.bytes, rescue.length);
  }
  if (rescue.termiosFd >= 0) tcsetattr(rescue.termiosFd, TCSADRAIN, &rescue.modes);
  for (std::size_t i = 0; i < rescue.count; ++i) fcntl(rescue.flags[i].fd, F_SETFL, rescue.flags[i].flags);
}

void OnBreak(int) {
  int saved = errno;
  breaks.fetch_add(1);
  Wake();
  errno = saved;
}

void OnTermination(int signal) {
  int saved = errno;
  if (signal == SIGHUP) hungUp.store(true);
  int none = 0;
  termination.compare_exchange_strong(none, signal);
  Wake();
  errno = saved;
}

void OnResize(int) {
  int saved = errno;
  resized.store(true);
  Wake();
  errno = saved;
}

void OnContinue(int) {
  int saved = errno;
  continued.store(true);
  Wake();
  errno = saved;
}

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
  Wake();
  errno = saved;
}

void OnCrash(int signal) {
  // The handler was reset on entry (SA_RESETHAND); raising again ends the process by the signal.
  RescueTerminal();
  raise(signal);
}

void Install(int signal, void (*handler)(int), int flags, struct sigaction* old) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, old);
}

}  // namespace

SignalHandlers::SignalHandlers() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead = fds[0];
    wakeWrite = fds[1];
  }
  termination = 0;
  breaks = 0;
  resized = false;
  continued = false;
  for (std::size_t i = 0; i < std::size(kHandled); ++i) {
    int signal = kHandled[i];
    void (*handler)(int) = OnTermination;
    // No SA_RESTART: a signal interrupts the waits so that they look at it at once.
    int flags = 0;
    if (signal == SIGINT) handler = OnBreak;
    if (signal == SIGWINCH) handler = OnResize;
    if (signal == SIGCONT) handler = OnContinue;
    if (signal == SIGTSTP) handler = OnStop;
    // A closed pipe or a file that may grow no further is a failed write, reported as an error.
    if (signal == SIGPIPE || signal == SIGXFSZ) handler = SIG_IGN;
    for (int crash : kCrash) {
      if (signal == crash) {
        handler = OnCrash;
        flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
      }
    }
    Install(signal, handler, flags, &previous[i]);
  }
  installed_ = true;
}

SignalHandlers::~SignalHandlers() { Uninstall(); }

void SignalHandlers::Uninstall() {
  if (!installed_) return;
  installed_ = false;
  for (std::size_t i = 0; i < std::size(kHandled); ++i) sigaction(kHandled[i], &previous[i], nullptr);
  if (wakeRead >= 0) close(wakeRead);
  if (wakeWrite >= 0) close(wakeWrite);
  wakeRead = wakeWrite = -1;
}

int SignalHandlers::WakeFd() const { return wakeRead; }

void SignalHandlers::DrainWake() const {
  char buffer[64];
  while (wakeRead >= 0 && read(wakeRead, buffer, sizeof buffer) > 0) {
  }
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

bool TerminationPending() { return termination.load() != 0; }

void ThrowIfTerminationPending() {
  if (int signal = termination.load()) runtime::EndBySignal(signal);
}

bool HungUp() { return hungUp.load(); }

void MarkHungUp() { hungUp.store(true); }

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
