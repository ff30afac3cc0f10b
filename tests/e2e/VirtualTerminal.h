// VirtualTerminal: a libvterm terminal of a given size running a command in a pseudo-terminal, for
// end-to-end tests that look at the screen the way a user would.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace fakes {
class VtermScreen;
}

namespace e2e {

using namespace std::chrono_literals;
using Duration = std::chrono::milliseconds;

// A cell colour as the terminal holds it. The terminal's default colours are kept apart from the
// indexed ones: the program must always name its colours.
struct Colour {
  enum class Kind { Default, Indexed, Rgb };
  Kind kind = Kind::Default;
  int index = -1;  // 0 to 255 when Indexed
  friend bool operator==(const Colour&, const Colour&) = default;
  static Colour Indexed(int index) { return Colour{Kind::Indexed, index}; }
};
std::string Describe(const Colour& colour);

struct TerminalCell {
  std::string text;  // UTF-8; a blank for a cell never written
  Colour foreground;
  Colour background;
  bool blink = false;
  bool bold = false;
  bool reverse = false;
};

// Rows and columns count from 1.
struct Position {
  int row = 0;
  int column = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

enum class CursorShape { Block = 1, Underline = 2, Bar = 3 };

struct TerminalOptions {
  int rows = 25;
  int columns = 80;
  // The command and its arguments; the first is looked up on PATH.
  std::vector<std::string> command;
  // Set in the child's environment over the inherited one (an empty value unsets the variable).
  std::map<std::string, std::string> environment;
  std::string workingDirectory;
  // Shell text printed (by printf, so escapes such as \r\n work) before the command starts, and
  // after it ends. Either one runs the command under sh, which then passes on its exit status.
  std::string textBefore;
  std::string textAfter;
  // Shell commands run after textAfter, before sh exits.
  std::string shellAfter;
  // For an 8-colour terminal that shows bright foregrounds as bold.
  bool boldIsBright = false;
  // A terminal that reads UTF-8; otherwise one byte is one character (and one column).
  bool utf8 = true;
  // Rows and columns the terminal takes on when it meets the first cursor-position query, before
  // it answers it: a window resized while the program asks where its cursor is.
  std::optional<std::pair<int, int>> resizeAtCursorQuery;
};

class VirtualTerminal {
 public:
  explicit VirtualTerminal(TerminalOptions options);
  ~VirtualTerminal();
  VirtualTerminal(const VirtualTerminal&) = delete;
  VirtualTerminal& operator=(const VirtualTerminal&) = delete;

  // Bytes as typed: written to the master side as they stand.
  void SendKeys(std::string_view bytes);
  // Bytes another process writes to the terminal (a background job, the shell while the program
  // is stopped): written to the slave side.
  void WriteFromOutside(std::string_view bytes);

  // True once `text` shows on `row` (0: on any row) before the timeout.
  bool WaitForText(std::string_view text, Duration timeout = 3s, int row = 0);
  // True once `text` is gone from the whole screen.
  bool WaitForTextGone(std::string_view text, Duration timeout = 3s);
  // Waits until `condition` holds with the screen locked; the condition reads the screen only
  // through the *Locked accessors.
  bool WaitUntil(const std::function<bool()>& condition, Duration timeout);

  TerminalCell CellAt(int row, int column);
  std::string RowText(int row);  // UTF-8, trailing blanks removed
  std::string ScreenText();      // every row, each followed by '\n'
  int Rows();
  int Columns();
  Position CursorPosition();
  bool CursorVisible();
  bool CursorBlink();
  CursorShape Shape();
  int Bells();
  // Every byte the command wrote, as received.
  std::string Output();
  // A slow terminal: while held, nothing the command writes is read, so once the kernel's buffer
  // is full every writer waits for the terminal, as behind a frozen emulator or a stalled link.
  void HoldOutput(bool held);

  // Changes the terminal's size; the kernel then sends SIGWINCH to the foreground process group.
  void Resize(int rows, int columns);

  // The exit status of the command (128 + the signal when a signal ended it), once the output it
  // wrote has reached the screen; nothing when it is still running at the timeout.
  std::optional<int> WaitForExit(Duration timeout = 5s);
  bool Running();

  // The process started for the command: the command itself, or sh's child running it.
  pid_t ProgramPid();
  void Kill(int signal);

  // The terminal's modes as the child found them and as they are now, and the file status flags
  // of the open file the child's standard streams share.
  const termios& TermiosAtStart() const { return termiosAtStart_; }
  int StatusFlagsAtStart() const { return statusFlagsAtStart_; }
  termios TermiosNow() const;
  int StatusFlagsNow() const;
  // The bytes typed that the program has not read yet.
  int KeysWaiting() const;

  // Accessors for use inside WaitUntil.
  std::string RowTextLocked(int row) const;
  TerminalCell CellAtLocked(int row, int column) const;
  Position CursorPositionLocked() const;

 private:
  bool UsesShell() const;
  void Pump();
  void ResizeLocked(int rows, int columns);
  // The program's output as the terminal takes it in, with the resize at the query.
  void InputLocked(std::string_view bytes);
  void Drain();

  TerminalOptions options_;
  std::unique_ptr<fakes::VtermScreen> terminal_;
  int master_ = -1;
  int slave_ = -1;
  pid_t child_ = -1;
  std::optional<int> exitStatus_;
  termios termiosAtStart_{};
  int statusFlagsAtStart_ = 0;
  int stopPipe_[2] = {-1, -1};
  std::atomic<bool> outputHeld_{false};

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  std::thread pump_;
};

// termios compared field by field, with a readable difference for a failure message.
std::string TermiosDifference(const termios& before, const termios& after);

}  // namespace e2e
