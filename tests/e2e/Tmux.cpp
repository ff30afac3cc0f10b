// Tmux: runs tmux commands with posix_spawn and parses what capture-pane gives back.
#include "Tmux.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace e2e {
namespace {

// One UTF-8 character starting at `at`, as bytes.
std::string TakeCharacter(const std::string& text, size_t& at) {
  // `at` must stand on a lead byte, whose value gives the length: 0xE2 lies below 0xF0, so the
  // character has 3 bytes. Near the end of the text substr cuts the character short and `at` may
  // pass the end, which the loop in Parse allows for.
  auto lead = static_cast<unsigned char>(text[at]);
  size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  std::string character = text.substr(at, length);
  at += length;
  return character;
}

// The attributes in force while a capture is read. Parse keeps one Pen for the whole capture, so
// they carry over from row to row until a sequence changes them.
struct Pen {
  Colour foreground;
  Colour background;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};

// Applies the parameters from left to right, so a later one overrides an earlier one. Codes
// without a branch here, such as 4 for underline, are passed over.
void ApplySgr(Pen& pen, const std::vector<int>& parameters) {
  if (parameters.empty()) {
    pen = Pen{};
    return;
  }
  for (size_t i = 0; i < parameters.size(); ++i) {
    int p = parameters[i];
    if (p == 0) {
      pen = Pen{};
    } else if (p == 1) {
      pen.bold = true;
    } else if (p == 22) {
      pen.bold = false;
    } else if (p == 5) {
      pen.blink = true;
    } else if (p == 25) {
      pen.blink = false;
    } else if (p == 7) {
      pen.reverse = true;
    } else if (p == 27) {
      pen.reverse = false;
    } else if (p >= 30 && p <= 37) {
      pen.foreground = Colour::Indexed(p - 30);
    } else if (p >= 90 && p <= 97) {
      // The bright colours follow the eight normal ones: 95 becomes index 13.
      pen.foreground = Colour::Indexed(p - 90 + 8);
    } else if (p == 39) {
      pen.foreground = Colour{};
    } else if (p >= 40 && p <= 47) {
      pen.background = Colour::Indexed(p - 40);
    } else if (p >= 100 && p <= 107) {
      pen.background = Colour::Indexed(p - 100 + 8);
    } else if (p == 49) {
      pen.background = Colour{};
    } else if ((p == 38 || p == 48) && i + 1 < parameters.size()) {
      Colour colour;
      // 38;5;13 selects palette entry 13. Its two operands are skipped here and the loop's own
      // step leaves the group; otherwise the 5 would be read as blink.
      if (parameters[i + 1] == 5 && i + 2 < parameters.size()) {
        colour = Colour::Indexed(parameters[i + 2]);
        i += 2;
      } else if (parameters[i + 1] == 2) {
        // For 38;2;r;g;b only the kind is kept, with -1 in place of an index, and the four
        // operands are skipped.
        colour = Colour{Colour::Kind::Rgb, -1};
        i += 4;
      }
      (p == 38 ? pen.foreground : pen.background) = colour;
    }
  }
}

}  // namespace

PaneCapture PaneCapture::Parse(const std::string& captured) {
  PaneCapture capture;
  Pen pen;
  std::vector<TmuxCell> row;
  size_t at = 0;
  while (at < captured.size()) {
    char c = captured[at];
    if (c == '\n') {
      capture.rows_.push_back(std::move(row));
      // A moved-from vector has no promised content, so it is cleared before the next row is
      // collected.
      row.clear();
      ++at;
    } else if (c == '\x1b' && at + 1 < captured.size() && captured[at + 1] == '[') {
      // A control sequence runs up to its first byte from 0x40 to 0x7E. Only those ending in 'm'
      // change the pen; others are dropped, and one cut off by the end of the text ends the loop.
      size_t end = at + 2;
      while (end < captured.size() && !(captured[end] >= 0x40 && captured[end] <= 0x7E)) ++end;
      if (end < captured.size() && captured[end] == 'm') {
        std::vector<int> parameters;
        std::string body = captured.substr(at + 2, end - at - 2);
        std::stringstream parts(body);
        std::string part;
        while (std::getline(parts, part, ';')) parameters.push_back(part.empty() ? 0 : std::stoi(part));
        // ESC [ m gives an empty list, which resets the pen. An empty part counts as 0, so ";31"
        // means reset, then red.
        ApplySgr(pen, parameters);
      }
      at = end + 1;
    } else {
      // Each character becomes one cell, so cell numbers match screen columns only while
      // characters are one column wide.
      TmuxCell cell;
      cell.text = TakeCharacter(captured, at);
      cell.foreground = pen.foreground;
      cell.background = pen.background;
      cell.bold = pen.bold;
      cell.blink = pen.blink;
      cell.reverse = pen.reverse;
      row.push_back(cell);
    }
  }
  // Keeps a last row without a line end; a capture that ends in a newline gets no extra empty row.
  if (!row.empty()) capture.rows_.push_back(std::move(row));
  return capture;
}

// Rows and columns count from 1. A place outside the captured text gives a default cell, which
// also covers columns beyond the end of a short row.
TmuxCell PaneCapture::CellAt(int row, int column) const {
  if (row < 1 || row > Rows()) return TmuxCell{};
  const auto& cells = rows_[static_cast<size_t>(row - 1)];
  if (column < 1 || column > static_cast<int>(cells.size())) return TmuxCell{};
  return cells[static_cast<size_t>(column - 1)];
}

std::string PaneCapture::RowText(int row) const {
  if (row < 1 || row > Rows()) return {};
  std::string text;
  for (const auto& cell : rows_[static_cast<size_t>(row - 1)]) text += cell.text;
  auto end = text.find_last_not_of(' ');
  // A row of blanks alone has no last non-blank, so everything is erased and the result is "".
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

TmuxSession::TmuxSession(int columns, int rows, const std::vector<std::string>& command,
                         const std::map<std::string, std::string>& environment,
                         const std::string& workingDirectory) {
  static std::atomic<int> sessions{0};
  // The process id separates test programs running at once, the atomic counter the sessions within
  // one, so each session talks to a server of its own.
  socket_ = "orbiquil-e2e-" + std::to_string(getpid()) + "-" + std::to_string(sessions++);

  // The server runs in the foreground as our child (-D), so that it is reaped here and not left
  // to init.
  std::vector<std::string> serverWords = {"tmux", "-D", "-L", socket_, "-f", "/dev/null"};
  std::vector<char*> serverArgv;
  // These pointers lead into serverWords, which must stay unchanged until the spawn.
  for (auto& w : serverWords) serverArgv.push_back(w.data());
  serverArgv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  int spawned = posix_spawnp(&server_, "tmux", &actions, nullptr, serverArgv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start tmux");
  const char* directory = std::getenv("TMUX_TMPDIR");
  std::string socketPath = std::string(directory != nullptr && *directory != '\0' ? directory : "/tmp") +
                           "/tmux-" + std::to_string(getuid()) + "/" + socket_;
  auto deadline = std::chrono::steady_clock::now() + 3s;
  // Commands can reach the server only once its socket exists. The option set below would
  // otherwise fail unnoticed, as its exit code is not asked for.
  while (access(socketPath.c_str(), F_OK) != 0) {
    if (std::chrono::steady_clock::now() >= deadline) throw std::runtime_error("tmux server did not start");
    std::this_thread::sleep_for(5ms);
  }

  // Set before the session starts, so that even a command that ends at once leaves its pane, from
  // which the last screen and the exit status are read.
  Run({"set-option", "-g", "remain-on-exit", "on"});
  std::vector<std::string> arguments = {"new-session", "-d", "-s", "e2e", "-x", std::to_string(columns),
                                        "-y", std::to_string(rows)};
  if (!workingDirectory.empty()) {
    arguments.push_back("-c");
    arguments.push_back(workingDirectory);
  }
  for (const auto& [name, value] : environment) {
    arguments.push_back("-e");
    arguments.push_back(name + "=" + value);
  }
  arguments.insert(arguments.end(), command.begin(), command.end());
  int exitCode = 0;
  std::string out = Run(arguments, &exitCode);
  if (exitCode != 0) throw std::runtime_error("tmux new-session failed: " + out);
}

TmuxSession::~TmuxSession() {
  // The server must be told to end first, because waitpid blocks until it has.
  Run({"kill-server"});
  int status = 0;
  if (server_ > 0 && waitpid(server_, &status, 0) != server_) kill(server_, SIGKILL);
}

std::string TmuxSession::Run(std::vector<std::string> arguments, int* exitCode) {
  arguments.insert(arguments.begin(), {"tmux", "-L", socket_, "-f", "/dev/null"});
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  // Close-on-exec keeps children spawned by other threads from inheriting the write end, which
  // would hold back the end of file awaited below. The dup2 copies on descriptors 1 and 2 stay
  // open in the child.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, "tmux", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While this process held the write end itself, read would never report the end.
  close(out[1]);
  std::string text;
  if (spawned == 0) {
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    int status = 0;
    // The output is read to its end before the wait: a child blocked on a full pipe could not
    // exit.
    waitpid(pid, &status, 0);
    // A tmux ended by a signal gives -1, the same as one that could not be started.
    if (exitCode != nullptr) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  } else if (exitCode != nullptr) {
    *exitCode = -1;
  }
  close(out[0]);
  return text;
}

void TmuxSession::SendKeys(const std::vector<std::string>& keys) {
  // One key per call, so that each arrives in a read of its own.
  for (const auto& key : keys) {
    Run({"send-keys", "-t", "e2e", key});
    std::this_thread::sleep_for(10ms);
  }
}

// With -l the text is typed as it stands: "Enter" gives five letters here, but a key press in
// SendKeys.
void TmuxSession::SendText(const std::string& text) { Run({"send-keys", "-t", "e2e", "-l", text}); }

PaneCapture TmuxSession::Capture() { return PaneCapture::Parse(Run({"capture-pane", "-p", "-e", "-t", "e2e"})); }

// Row 0 searches every row. Text that wraps onto a second row is not found, as rows are searched
// singly. The screen is looked at once even with a zero timeout.
bool TmuxSession::WaitForText(const std::string& text, Duration timeout, int row) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    PaneCapture capture = Capture();
    for (int r = 1; r <= capture.Rows(); ++r) {
      if ((row == 0 || r == row) && capture.RowText(r).find(text) != std::string::npos) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

Position TmuxSession::Cursor(bool* visible) {
  std::istringstream in(Run({"display-message", "-p", "-t", "e2e", "#{cursor_x} #{cursor_y} #{cursor_flag}"}));
  int x = 0;
  int y = 0;
  int flag = 0;
  in >> x >> y >> flag;
  if (visible != nullptr) *visible = flag != 0;
  // tmux counts from 0 and gives the column first: "32 5 1" becomes row 6, column 33, visible.
  return Position{y + 1, x + 1};
}

std::optional<int> TmuxSession::WaitForExit(Duration timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (int polls = 0;; ++polls) {
    // A pane ended by a signal has no status but its signal; shown as a shell would, 128 + signal.
    std::istringstream in(
        Run({"display-message", "-p", "-t", "e2e",
             "#{pane_dead} #{?pane_dead_signal,#{e|+:128,#{pane_dead_signal}},#{pane_dead_status}}"}));
    int dead = 0;
    // Stays -1 while tmux reports the pane dead but has no status yet, which keeps the loop
    // polling. A pane ended by SIGTERM reads "1 143".
    int status = -1;
    in >> dead >> status;
    // The pane counts as dead once its terminal closes, which may come before tmux has collected
    // the exit status.
    if (dead == 1 && status >= 0) return status;
    // tmux 3.3a now and then misses the SIGCHLD of a pane and leaves it a zombie; a repeated
    // signal makes it collect the status.
    if (dead == 1 && polls % 10 == 9) kill(server_, SIGCHLD);
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

std::string TmuxSession::PaneState() {
  std::istringstream in(Run({"display-message", "-p", "-t", "e2e", "#{pane_dead} #{pane_pid}"}));
  std::string dead;
  std::string pid;
  in >> dead >> pid;
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name stands in parentheses and may itself contain one, so the last is sought. In
  // "123 (sh) S 1" the state letter is two places after it; an ended process has no such file and
  // counts as "gone".
  const std::size_t end = text.rfind(')');
  const std::string state = end == std::string::npos || end + 2 >= text.size() ? "gone" : text.substr(end + 2, 1);
  return "pane_dead " + dead + ", process " + pid + " " + state;
}

}  // namespace e2e
