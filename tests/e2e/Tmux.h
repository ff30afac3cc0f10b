// Tmux: a private tmux server with one detached session running a command, read back through
// capture-pane, for checking the program inside a real multiplexer.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "VirtualTerminal.h"

namespace e2e {

struct TmuxCell {
  std::string text = " ";
  Colour foreground;
  Colour background;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};

// The pane as capture-pane -p -e shows it, with SGR state carried across lines.
class PaneCapture {
 public:
  static PaneCapture Parse(const std::string& captured);
  // Rows and columns count from 1; a cell past the end of a captured line is a default blank.
  TmuxCell CellAt(int row, int column) const;
  std::string RowText(int row) const;  // trailing blanks removed
  int Rows() const { return static_cast<int>(rows_.size()); }

 private:
  std::vector<std::vector<TmuxCell>> rows_;
};

class TmuxSession {
 public:
  // Starts a private server (its own socket, no configuration file) with a detached session of
  // the given size running `command`, with `environment` set for it. The pane stays after the
  // command ends, so that its exit status can be read.
  TmuxSession(int columns, int rows, const std::vector<std::string>& command,
              const std::map<std::string, std::string>& environment, const std::string& workingDirectory);
  ~TmuxSession();  // kill-server
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // send-keys with key names ("Enter", "Left", "C-c").
  void SendKeys(const std::vector<std::string>& keys);
  // send-keys -l: the text as it stands.
  void SendText(const std::string& text);

  PaneCapture Capture();
  bool WaitForText(const std::string& text, Duration timeout = 3s, int row = 0);
  // 1-based position and whether the cursor is shown.
  Position Cursor(bool* visible = nullptr);
  // The command's exit status once the pane is dead; nothing before the timeout. The end takes
  // well under a second even on a loaded machine: the timeout only bounds a hang.
  std::optional<int> WaitForExit(Duration timeout = 30s);
  // What tmux and the system say of the pane's command, for a message: whether the pane is dead,
  // and the command's process state ("gone" once reaped).
  std::string PaneState();

 private:
  std::string Run(std::vector<std::string> arguments, int* exitCode = nullptr);
  std::string socket_;
  pid_t server_ = -1;
};

}  // namespace e2e
