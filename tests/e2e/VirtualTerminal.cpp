// VirtualTerminal: the child runs on the slave side of a pseudo-terminal; a pump thread feeds all it
// writes into libvterm and answers the terminal's reports through the master side.
#include "VirtualTerminal.h"

#include "fakes/VtermScreen.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Runs a command on a pseudo-terminal and keeps an emulated screen of what it writes. The
// constructor opens the pty, forks the child and starts the pump thread, which reads the master
// side, records the bytes, feeds the emulator under mutex_ and signals changed_. Waits test their
// condition again at each signal; the public screen accessors take the same mutex, while the
// *Locked ones expect it to be held already. Typed keys go straight to the master side. On
// destruction an unreaped child is killed first, then the pump is stopped through a pipe, and the
// descriptors are closed last.
extern char** environ;

namespace e2e {
namespace {

Colour ToColour(const VTermColor& c, bool foreground) {
  // Default is a flag that libvterm keeps beside the colour's indexed or RGB form, so it has to be
  // tested first; otherwise a default colour would come back as one of those.
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return Colour{};
  if (VTERM_COLOR_IS_INDEXED(&c)) return Colour::Indexed(c.indexed.idx);
  // The components are dropped, so any two RGB colours compare equal; tests can tell that a colour
  // is RGB, but not which one.
  return Colour{Colour::Kind::Rgb, -1};
}

// The wrapper that prints the shell text around the command and passes its status on.
constexpr const char* kWrapper =
    "printf '%b' \"$E2E_TEXT_BEFORE\"; \"$0\" \"$@\"; status=$?; "
    "printf '%b' \"$E2E_TEXT_AFTER\"; eval \"$E2E_SHELL_AFTER\"; exit $status";

void ThrowErrno(const char* what) {
  throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Writes `bytes` to `fd`, going on after an interruption. Where the descriptor is full, waits a
// little and goes on when `waitWhenFull`; else, as on any other failure, the rest is dropped.
void WriteAllTo(int fd, std::string_view bytes, bool waitWhenFull) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && (errno == EINTR || (waitWhenFull && errno == EAGAIN))) {
      if (errno == EAGAIN) std::this_thread::sleep_for(1ms);
      continue;
    }
    if (n <= 0) return;
    // A write may take only part of the bytes: if 4 of 10 are accepted, the next round offers the
    // remaining 6.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

std::string Describe(const Colour& colour) {
  switch (colour.kind) {
    case Colour::Kind::Default: return "default";
    case Colour::Kind::Rgb: return "rgb";
    case Colour::Kind::Indexed: return "indexed " + std::to_string(colour.index);
  }
  return "?";
}

VirtualTerminal::VirtualTerminal(TerminalOptions options) : options_(std::move(options)) {
  if (options_.command.empty()) throw std::invalid_argument("no command");

  terminal_ = std::make_unique<fakes::VtermScreen>(options_.rows, options_.columns, options_.utf8);
  // The terminal's answers (the cursor-position report) go back to the child as input. They are
  // written from the pump, which must not wait for the child to read.
  terminal_->OnAnswer([this](std::string_view bytes) { WriteAllTo(master_, bytes, false); });
  if (options_.boldIsBright) terminal_->BoldIsBright();

  winsize size{};
  size.ws_row = static_cast<unsigned short>(options_.rows);
  size.ws_col = static_cast<unsigned short>(options_.columns);
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) ThrowErrno("openpty");
  // Close-on-exec keeps these two descriptors out of the command. The copies that dup2 makes on 0,
  // 1 and 2 do not inherit the flag and stay open.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  // Modes and flags are recorded before the fork, so that nothing the child does can alter the
  // baseline.
  tcgetattr(slave_, &termiosAtStart_);
  statusFlagsAtStart_ = fcntl(slave_, F_GETFL);
  if (pipe2(stopPipe_, O_CLOEXEC) != 0) ThrowErrno("pipe2");

  // Everything the child needs is built before fork: only async-signal-safe calls follow it.
  std::vector<std::string> arguments;
  std::map<std::string, std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    auto equals = entry.find('=');
    // The split is at the first '=', so "A=b=c" gives A the value "b=c".
    if (equals != std::string::npos) environment[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  // Size hints of the parent's terminal would mislead the child's terminfo.
  environment.erase("LINES");
  environment.erase("COLUMNS");
  environment.erase("TMUX");
  // The terminal is UTF-8, and so is the program's locale unless a test names another.
  environment.erase("LC_ALL");
  environment.erase("LC_CTYPE");
  environment["LANG"] = "C.UTF-8";
  environment["TERM"] = "xterm-256color";
  // Applied after the defaults above, so a test can replace or unset LANG and TERM too.
  for (const auto& [name, value] : options_.environment) {
    if (value.empty()) {
      environment.erase(name);
    } else {
      environment[name] = value;
    }
  }
  if (UsesShell()) {
    environment["E2E_TEXT_BEFORE"] = options_.textBefore;
    environment["E2E_TEXT_AFTER"] = options_.textAfter;
    environment["E2E_SHELL_AFTER"] = options_.shellAfter;
    // After the script, sh -c takes the next argument as $0 and the rest as $@. With the command
    // {"prog", "x"} appended below, the wrapper therefore runs "prog" "x".
    arguments = {"sh", "-c", kWrapper};
  }
  arguments.insert(arguments.end(), options_.command.begin(), options_.command.end());
  std::vector<std::string> environmentEntries;
  for (const auto& [name, value] : environment) environmentEntries.push_back(name + "=" + value);
  // argv and envp hold pointers into the strings of arguments and environmentEntries, so neither
  // vector may change between here and the exec.
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : environmentEntries) envp.push_back(e.data());
  envp.push_back(nullptr);
  const char* directory = options_.workingDirectory.empty() ? nullptr : options_.workingDirectory.c_str();

  child_ = fork();
  if (child_ < 0) ThrowErrno("fork");
  if (child_ == 0) {
    // A new session has no controlling terminal, which TIOCSCTTY needs in order to give it this
    // one. It also makes the child the leader of a process group numbered child_, which the
    // destructor kills as a whole.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    dup2(slave_, 0);
    dup2(slave_, 1);
    dup2(slave_, 2);
    // A blocked signal mask and ignored signals survive exec, so what the test process had set
    // would otherwise reach the command.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGWINCH, SIGCHLD}) signal(s, SIG_DFL);
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // _exit leaves without running the exit handlers or flushing the stdio buffers copied from the
    // test process. Status 126 means the directory could not be entered, 127 that the command
    // could not be started.
    if (directory != nullptr && chdir(directory) != 0) _exit(126);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // The pump reads until nothing is left while holding mutex_; a blocking master would stall it
  // there and lock out every accessor. The thread starts last, once the descriptors and the
  // emulator it uses exist.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  pump_ = std::thread([this] { Pump(); });
}

VirtualTerminal::~VirtualTerminal() {
  // A stored status means the child was already reaped, and its number may by now belong to
  // another process.
  if (child_ > 0 && !exitStatus_) {
    // The negative number reaches the whole group, including a command run under sh. The second
    // kill covers a child that has not yet got as far as setsid.
    kill(-child_, SIGKILL);
    kill(child_, SIGKILL);
    int status = 0;
    waitpid(child_, &status, 0);
  }
  if (pump_.joinable()) {
    char stop = 's';
    // The byte wakes poll at once. The join must come before the descriptors are closed, since the
    // pump still uses them.
    [[maybe_unused]] ssize_t n = ::write(stopPipe_[1], &stop, 1);
    pump_.join();
  }
  for (int fd : {master_, slave_, stopPipe_[0], stopPipe_[1]}) {
    if (fd >= 0) close(fd);
  }
}

void VirtualTerminal::Pump() {
  char buffer[4096];
  for (;;) {
    pollfd fds[2] = {{stopPipe_[0], POLLIN, 0}, {master_, POLLIN, 0}};
    // While the output is held the master is not looked at; the hold is looked at again soon.
    const bool held = outputHeld_.load();
    // A count of 1 leaves the master's entry out, and its revents keeps the initial 0. An
    // interrupted poll likewise leaves both at 0 and falls through to the next round.
    int ready = poll(fds, held ? 1 : 2, held ? 10 : 100);
    if (ready < 0 && errno != EINTR) return;
    if (fds[0].revents != 0) return;
    if (held || (fds[1].revents & POLLIN) == 0) {
      // POLLHUP alone: no slave is open; nothing more can come.
      if (fds[1].revents != 0) usleep(10000);
      continue;
    }
    {
      std::lock_guard lock(mutex_);
      // Reads until the master is empty or fails, all under one lock, so a waiter sees the burst
      // as a whole and not one buffer's worth of it.
      for (;;) {
        ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) break;
        output_.append(buffer, static_cast<size_t>(n));
        InputLocked(std::string_view(buffer, static_cast<size_t>(n)));
      }
    }
    changed_.notify_all();
  }
}

void VirtualTerminal::Drain() {
  // Bytes written just before the child ended may still be on their way through the pty.
  auto deadline = std::chrono::steady_clock::now() + 1s;
  int quiet = 0;
  // Three empty readings in a row are needed: 0, 0, 12 starts the count again. If output is held
  // with bytes pending, the deadline ends the loop.
  while (quiet < 3 && std::chrono::steady_clock::now() < deadline) {
    int pending = 0;
    {
      // The pump reads and feeds under this mutex, so an empty queue seen here means that no bytes
      // are halfway between the pty and the screen.
      std::lock_guard lock(mutex_);
      ioctl(master_, FIONREAD, &pending);
    }
    quiet = pending == 0 ? quiet + 1 : 0;
    std::this_thread::sleep_for(5ms);
  }
}

void VirtualTerminal::SendKeys(std::string_view bytes) { WriteAllTo(master_, bytes, true); }

void VirtualTerminal::WriteFromOutside(std::string_view bytes) { WriteAllTo(slave_, bytes, false); }

// The condition runs with mutex_ held, and the mutex is not recursive, so it must not call
// accessors that lock, such as RowText.
bool VirtualTerminal::WaitUntil(const std::function<bool()>& condition, Duration timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(mutex_);
  for (;;) {
    // Tested before the first wait, so a state already reached returns at once. The wait releases
    // the mutex, which lets the pump go on feeding.
    if (condition()) return true;
    // One last test at the deadline catches a change that arrived together with the timeout.
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) return condition();
  }
}

// Rows are searched one by one, so text that wraps onto the next row is not found.
bool VirtualTerminal::WaitForText(std::string_view text, Duration timeout, int row) {
  return WaitUntil(
      [&] {
        if (row > 0) return RowTextLocked(row).find(text) != std::string::npos;
        for (int r = 1; r <= options_.rows; ++r) {
          if (RowTextLocked(r).find(text) != std::string::npos) return true;
        }
        return false;
      },
      timeout);
}

// Text that has not appeared yet counts as gone, so wait for it to show first when its
// disappearance is what matters.
bool VirtualTerminal::WaitForTextGone(std::string_view text, Duration timeout) {
  return WaitUntil(
      [&] {
        for (int r = 1; r <= options_.rows; ++r) {
          if (RowTextLocked(r).find(text) != std::string::npos) return false;
        }
        return true;
      },
      timeout);
}

TerminalCell VirtualTerminal::CellAtLocked(int row, int column) const {
  const VTermScreenCell cell = terminal_->Cell(row, column);
  TerminalCell result;
  result.text = fakes::VtermScreen::CellText(cell);
  result.foreground = ToColour(cell.fg, true);
  result.background = ToColour(cell.bg, false);
  result.blink = cell.attrs.blink;
  result.bold = cell.attrs.bold;
  result.reverse = cell.attrs.reverse;
  return result;
}

std::string VirtualTerminal::RowTextLocked(int row) const { return terminal_->RowText(row); }

TerminalCell VirtualTerminal::CellAt(int row, int column) {
  std::lock_guard lock(mutex_);
  return CellAtLocked(row, column);
}

std::string VirtualTerminal::RowText(int row) {
  std::lock_guard lock(mutex_);
  return RowTextLocked(row);
}

std::string VirtualTerminal::ScreenText() {
  std::lock_guard lock(mutex_);
  std::ostringstream out;
  for (int r = 1; r <= terminal_->Rows(); ++r) out << (r < 10 ? " " : "") << r << "|" << RowTextLocked(r) << "\n";
  return out.str();
}

int VirtualTerminal::Rows() {
  std::lock_guard lock(mutex_);
  return terminal_->Rows();
}

int VirtualTerminal::Columns() {
  std::lock_guard lock(mutex_);
  return terminal_->Columns();
}

Position VirtualTerminal::CursorPosition() {
  std::lock_guard lock(mutex_);
  return CursorPositionLocked();
}

Position VirtualTerminal::CursorPositionLocked() const {
  auto [row, column] = terminal_->Cursor();
  return Position{row, column};
}

bool VirtualTerminal::CursorVisible() {
  std::lock_guard lock(mutex_);
  return terminal_->cursorVisible;
}

bool VirtualTerminal::CursorBlink() {
  std::lock_guard lock(mutex_);
  return terminal_->cursorBlink;
}

CursorShape VirtualTerminal::Shape() {
  std::lock_guard lock(mutex_);
  // The number is cast unchanged, so the emulator's cursorShape has to use the same values 1 to 3
  // as CursorShape.
  return static_cast<CursorShape>(terminal_->cursorShape);
}

int VirtualTerminal::Bells() {
  std::lock_guard lock(mutex_);
  return terminal_->bells;
}

std::string VirtualTerminal::Output() {
  std::lock_guard lock(mutex_);
  return output_;
}

void VirtualTerminal::HoldOutput(bool held) { outputHeld_ = held; }

void VirtualTerminal::InputLocked(std::string_view bytes) {
  if (options_.resizeAtCursorQuery) {
    // The query may be split across reads; only the part seen in this one is looked for.
    const std::size_t query = bytes.find("\x1b[6n");
    if (query != std::string_view::npos) {
      // What precedes the query is drawn at the old size, and the query itself is fed after the
      // resize, so the answer comes from the resized screen. With "ab" before it, query is 2: "ab"
      // is fed, the size changes, and the rest follows from the escape on.
      terminal_->Feed(bytes.substr(0, query));
      // The pair is copied, so it outlives the reset, which limits the resize to the first query
      // found.
      auto [rows, columns] = *options_.resizeAtCursorQuery;
      options_.resizeAtCursorQuery.reset();
      ResizeLocked(rows, columns);
      bytes.remove_prefix(query);
    }
  }
  terminal_->Feed(bytes);
}

void VirtualTerminal::Resize(int rows, int columns) {
  std::lock_guard lock(mutex_);
  ResizeLocked(rows, columns);
}

void VirtualTerminal::ResizeLocked(int rows, int columns) {
  terminal_->Resize(rows, columns);
  // The row searches in the waits run up to options_.rows, so it has to follow the emulator's
  // size.
  options_.rows = rows;
  options_.columns = columns;
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(master_, TIOCSWINSZ, &size);
}

std::optional<int> VirtualTerminal::WaitForExit(Duration timeout) {
  // waitpid can report a child's end only once, so later calls answer from the stored status.
  if (exitStatus_) return exitStatus_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t done = waitpid(child_, &status, WNOHANG);
    if (done == child_) {
      // A child ended by SIGKILL, signal 9, gives 128 + 9 = 137, as a shell would report it.
      exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      Drain();
      return exitStatus_;
    }
    // Checked after waitpid, so a zero timeout still looks at the child once; Running relies on
    // this.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
}

bool VirtualTerminal::UsesShell() const {
  return !options_.textBefore.empty() || !options_.textAfter.empty() || !options_.shellAfter.empty();
}

bool VirtualTerminal::Running() {
  if (exitStatus_) return false;
  // Finding the child ended also reaps it, stores its status and drains its output.
  return !WaitForExit(0ms).has_value();
}

pid_t VirtualTerminal::ProgramPid() {
  if (!UsesShell()) return child_;
  // sh runs the command as its child; wait until it has been started.
  auto deadline = std::chrono::steady_clock::now() + 2s;
  while (std::chrono::steady_clock::now() < deadline) {
    // The kernel lists the child processes of sh here, and the first is taken. The file is empty
    // until sh has forked; after two seconds the number of sh itself is returned instead.
    std::ifstream children("/proc/" + std::to_string(child_) + "/task/" + std::to_string(child_) + "/children");
    pid_t pid = 0;
    if (children >> pid && pid > 0) return pid;
    std::this_thread::sleep_for(5ms);
  }
  return child_;
}

// Under the wrapper the signal goes to the command and not to sh, which lives on to print the text
// after it and pass on the status.
void VirtualTerminal::Kill(int signal) { kill(ProgramPid(), signal); }

termios VirtualTerminal::TermiosNow() const {
  termios now{};
  // The parent keeps its own slave descriptor open, so the modes can still be read after the child
  // has ended.
  tcgetattr(slave_, &now);
  return now;
}

int VirtualTerminal::StatusFlagsNow() const { return fcntl(slave_, F_GETFL); }

int VirtualTerminal::KeysWaiting() const {
  int count = 0;
  // -1 marks a failed query, as distinct from 0 for no bytes waiting.
  return ioctl(slave_, FIONREAD, &count) == 0 ? count : -1;
}

std::string TermiosDifference(const termios& before, const termios& after) {
  std::ostringstream out;
  auto flag = [&](const char* name, tcflag_t a, tcflag_t b) {
    // Flags print in hexadecimal; the stream is then set back to decimal for the c_cc entries
    // below. Equal fields add nothing, so an empty result means no difference was found.
    if (a != b) out << name << ": " << std::hex << a << " -> " << b << std::dec << "; ";
  };
  flag("c_iflag", before.c_iflag, after.c_iflag);
  flag("c_oflag", before.c_oflag, after.c_oflag);
  flag("c_cflag", before.c_cflag, after.c_cflag);
  flag("c_lflag", before.c_lflag, after.c_lflag);
  for (int i = 0; i < NCCS; ++i) {
    if (before.c_cc[i] != after.c_cc[i]) {
      out << "c_cc[" << i << "]: " << int(before.c_cc[i]) << " -> " << int(after.c_cc[i]) << "; ";
    }
  }
  if (cfgetispeed(&before) != cfgetispeed(&after) || cfgetospeed(&before) != cfgetospeed(&after)) {
    out << "speed changed; ";
  }
  return out.str();
}

}  // namespace e2e
