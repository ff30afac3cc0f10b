// Signals: the handlers the program runs under, and what they leave for the waits to act on.
#pragma once

#include <signal.h>
#include <termios.h>

#include <span>
#include <string_view>

#include "host/os/FileStatusFlags.h"

namespace host {

// Installs the handlers in its constructor and puts them and the mask back in its destructor.
// The signals the program acts on (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGCONT, SIGTSTP)
// are blocked but inside a wait (host/os/Wait.h), so none is missed and none cuts into the work.
// Every other signal that would end the process puts the terminal back and is raised again, so
// the exit status still names it (one the program was started with ignored stays ignored).
// SIGPIPE and SIGXFSZ are ignored: a failed write is reported as an error. SIGCHLD gets its
// default action, so that a child's status can be waited for. One thread: the mask is its own.
class SignalHandlers {
 public:
  SignalHandlers();
  // The mask first (a signal that came meanwhile goes to this program's handlers), then the
  // handlers as they were.
  ~SignalHandlers();
  SignalHandlers(const SignalHandlers&) = delete;
  SignalHandlers& operator=(const SignalHandlers&) = delete;
};

// For a run without a terminal and without the handlers (a batch): SIGCHLD gets its default
// action, so that a child's status can be waited for, and SIGPIPE and SIGXFSZ are ignored, so
// that a failed write is reported as an error. Every other signal keeps the action the program was started with.
void PrepareSignalsWithoutTerminal() noexcept;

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

// A SIGTSTP that came: the terminal put back, the program stopped by the signal's default action
// and, once it is continued, noted as continued (ClaimContinued). A stop that cannot take effect
// (a process group no shell of the session waits on) is passed over, with nothing changed.
void StopIfRequested() noexcept;

// For a blocking call on a description the program shares with others (a write to the shell's
// terminal or to a redirected stream, whose flags the program never changes): SIGTERM, SIGHUP and
// SIGQUIT are let in for the guard's lifetime. Their handler has no SA_RESTART, so one that comes
// interrupts the call (EINTR, or a short count); the caller looks at TerminationPending after it.
// Nothing changes while no SignalHandlers exist: a signal then has its own action.
class TerminationsInterrupt {
 public:
  TerminationsInterrupt() noexcept;
  ~TerminationsInterrupt();
  TerminationsInterrupt(const TerminationsInterrupt&) = delete;
  TerminationsInterrupt& operator=(const TerminationsInterrupt&) = delete;

 private:
  bool changed_ = false;
  sigset_t before_{};
};

// For a file made under a hidden name and then renamed into place: the signals that would end the
// program by their default action or by its handlers (SIGINT, SIGTERM, SIGHUP, SIGQUIT and the
// others that end a process) are held back for the guard's lifetime, so that none ends it with
// the hidden file half made and left behind. One that came meanwhile is acted on as the guard
// ends. SIGKILL and the faults cannot be held.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() noexcept;
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  bool changed_ = false;
  sigset_t before_{};
};

// The signal (SIGTERM, SIGHUP or SIGQUIT) that is to end the program; 0 while none has come.
int TerminationSignal();
bool TerminationPending();
// Throws runtime::EndBySignal when TerminationPending.
void ThrowIfTerminationPending();

// Each returns what the handlers noted and clears it (one break at a time).
bool ClaimBreak();
void DropBreaks();
bool ClaimResize();
bool ClaimContinued();

}  // namespace host
