// Signals: the handlers the program runs under, and what they leave for the waits to act on.
#pragma once

#include <signal.h>
#include <termios.h>

#include <span>
#include <string_view>

#include "host/os/FileStatusFlags.h"

namespace host {

// Installs the handlers in its constructor and puts everything back in its destructor.
//
// The signals the program acts on (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGCONT, SIGTSTP)
// are blocked while it works and let in only inside a wait (host/os/Wait.h), which takes them
// atomically: none arrives unseen between a look at what the handlers noted and the wait, and
// none cuts into the work. The one exception is the wait for keys, which blocks in its read: the
// signals are let in for it and stay in until the next other wait, and each handler makes the
// read's descriptor non-blocking, so that a read that had not begun when the signal came returns
// at once. SIGINT is a Ctrl-Break for the key source; SIGTERM, SIGHUP and SIGQUIT end the wait and
// the program; SIGWINCH and SIGCONT have the screen drawn again; SIGTSTP has the wait put the
// terminal back and stop.
//
// Every other signal whose default action ends the process is never blocked: its handler puts
// the terminal back and the signal is raised again with its default action, so the exit status
// still names it. These are the crashes (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP,
// SIGSYS) and the signals the program has no use for (SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
// SIGPROF, SIGXCPU, SIGIO, SIGPWR, SIGSTKFLT, the real-time signals); one of those that the
// program was started with ignored stays ignored. SIGPIPE and SIGXFSZ are ignored, so a closed
// pipe or a file that may grow no further is a failed write, reported as an error.
//
// The program has one thread: the mask is the calling thread's.
class SignalHandlers {
 public:
  SignalHandlers();
  // The mask first (a signal that came meanwhile goes to this program's handlers), then the
  // handlers as they were.
  ~SignalHandlers();
  SignalHandlers(const SignalHandlers&) = delete;
  SignalHandlers& operator=(const SignalHandlers&) = delete;
};

// The mask a wait runs under: the signals the program acts on let in. Null while no
// SignalHandlers exist (the wait then keeps the mask it finds).
const sigset_t* WaitMask();

// What the stop and crash handlers put back, with async-signal-safe calls only.
struct TerminalRescue {
  int outputFd = -1;  // gets `modeReset`; -1: nothing is written
  std::string_view modeReset;
  int termiosFd = -1;  // gets `modes` back; -1: no modes
  termios modes{};
  std::span<const FileStatusFlags::Saved> flags;  // each descriptor gets its flags back
};

// The rescue armed with its state, copied once, for the guard's lifetime.
class ArmedRescue {
 public:
  explicit ArmedRescue(const TerminalRescue& rescue);
  ~ArmedRescue();
  ArmedRescue(const ArmedRescue&) = delete;
  ArmedRescue& operator=(const ArmedRescue&) = delete;
};

// The wait signals let in until KeepSignalsOut, for a wait that blocks in a read; then held back
// again, for every other wait. Neither makes a system call when the mask is so already.
void LetSignalsIn();
void KeepSignalsOut();

// The descriptor, of the program's own, that a signal makes non-blocking (with `flags`, its file
// status flags, and O_NONBLOCK); -1 for none.
void SetWakeDescriptor(int fd, int flags);
// Whether a wait signal came since the last TakeWoken, and clears it.
bool TakeWoken();
bool Woken();

// A SIGTSTP that came: the terminal put back, the program stopped by the signal's default action
// and, once it is continued, noted as continued (TakeContinued).
void StopIfRequested() noexcept;

// The signal (SIGTERM, SIGHUP or SIGQUIT) that is to end the program; 0 while none has come.
int TerminationSignal();
bool TerminationPending();
// Throws runtime::EndBySignal when TerminationPending.
void ThrowIfTerminationPending();

// Each returns and clears what the handlers noted.
bool TakeBreak();
void DropBreaks();
bool TakeResize();
bool TakeContinued();

}  // namespace host
