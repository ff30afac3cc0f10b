// Xterm: a private virtual X server (Xvfb) with a real xterm on it running a command. Keys go in
// as X key events through the XTEST extension (xdotool), as a keyboard's would; the screen comes
// back from xterm itself, by its print-immediate action, with attributes and colours.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Tmux.h"
#include "VirtualTerminal.h"

namespace e2e {

// The programs the X tests need: Xvfb, xterm and xdotool, found on PATH.
bool XProgramsAvailable();

class XServer {
 public:
  // Starts Xvfb on a display number it picks itself (-displayfd), listening on no TCP port.
  XServer();
  ~XServer();  // stopped by its pid
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  const std::string& Display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

struct XtermOptions {
  std::vector<std::string> command;
  // Set over the inherited environment, for xterm and the command.
  std::map<std::string, std::string> environment;
  std::string workingDirectory;
  // A terminal in ISO 8859-1 (-en ISO-8859-1) rather than in UTF-8 (-u8).
  bool latin1 = false;
};

class Xterm {
 public:
  // An xterm of 80 by 25 cells at the screen's top left, with the pointer over it so that it has
  // the keyboard. The window stays after the command ends, so its last screen can be read.
  Xterm(const XServer& server, XtermOptions options);
  ~Xterm();
  Xterm(const Xterm&) = delete;
  Xterm& operator=(const Xterm&) = delete;

  // xdotool key names ("BackSpace", "ctrl+h", "KP_Home"), pressed and released one after another.
  void Keys(const std::vector<std::string>& names);
  // Text typed as key presses.
  void Type(const std::string& text);

  // The screen as xterm prints it: rows of cells with their colours. xterm prints a bright
  // foreground as bold with the colour's base number.
  PaneCapture PrintScreen();
  // True once `text` shows on `row` (0: any row) before the timeout.
  bool WaitForText(const std::string& text, Duration timeout = 5s, int row = 0);
  // The command's exit status once it has ended.
  std::optional<int> WaitForExit(Duration timeout = 5s);

 private:
  std::string WaitForWindow(Duration timeout);
  std::string X(std::vector<std::string> arguments);

  const XServer& server_;
  XtermOptions options_;
  std::string directory_;  // the prints and the command's status
  pid_t pid_ = -1;
};

}  // namespace e2e
