// Signals: the handlers the program runs under, and what they leave for the main line to act on.
#pragma once

#include <termios.h>

#include <span>
#include <string_view>

#include "host/RawTerminal.h"

namespace host {

// Installs the handlers in its constructor and puts the previous ones back in its destructor.
// SIGINT is a Ctrl-Break for the key source; SIGTERM, SIGHUP and SIGQUIT end the program at its
// next wait; SIGWINCH and SIGCONT ask for the screen to be drawn again; SIGTSTP puts the terminal
// back and stops; a crash puts the terminal back and dies of its signal; SIGPIPE is ignored, so a
// closed pipe is a failed write.
class SignalHandlers {
 public:
  SignalHandlers();
  ~SignalHandlers();
  SignalHandlers(const SignalHandlers&) = delete;
  SignalHandlers& operator=(const SignalHandlers&) = delete;

  // The previous handlers back; safe to call more than once.
  void Uninstall();

  // Readable whenever a handler has run (-1 once uninstalled); poll it beside the input and call
  // DrainWake.
  int WakeFd() const;
  void DrainWake() const;

 private:
  bool installed_ = false;
};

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

// SIGTERM, SIGHUP or SIGQUIT has come: the program is to end at once.
bool TerminationPending();
// Throws runtime::EndBySignal when TerminationPending.
void ThrowIfTerminationPending();
// After SIGHUP (or a terminal that reads as hung up) nothing more is written to the terminal.
bool HungUp();
void MarkHungUp();

// Each returns and clears what the handlers noted.
bool TakeBreak();
void DropBreaks();
bool TakeResize();
bool TakeContinued();

}  // namespace host
