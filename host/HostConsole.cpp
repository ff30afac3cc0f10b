// HostConsole: which streams are the terminal, the viewport, raw mode and the signal handlers, set
// up in order and put back in reverse order.
#include "host/HostConsole.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "host/AnsiDisplay.h"
#include "host/KeyDecoder.h"
#include "host/RawTerminal.h"
#include "host/Signals.h"
#include "host/TerminalKeys.h"
#include "host/Terminfo.h"
#include "runtime/ProgramEnd.h"

namespace host {

namespace {

constexpr std::chrono::milliseconds kCursorReportWait{200};
constexpr int kMinimumRows = 24;

// Writes all of `bytes`, or as much as the descriptor takes. A failure is passed over: the screen
// and a redirected output are not worth ending the program for.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t count = write(fd, bytes.data(), bytes.size());
    if (count > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(count));
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else if (count < 0 && errno == EAGAIN) {
      // Someone else made the descriptor non-blocking: wait for room a little.
      pollfd room{fd, POLLOUT, 0};
      if (poll(&room, 1, 1000) <= 0) return;
    } else {
      return;
    }
  }
}

// The screen when no terminal shows it: the model alone.
class NullDisplay final : public console::Display {
 public:
  void PutCell(int, int, console::Cell) override {}
  void ScrollUp(console::Cell) override {}
  void SetCursor(int, int) override {}
  void SetCursorStyle(console::CursorStyle) override {}
  void SetBorder(int) override {}
  void Bell() override {}
  void Flush() override {}
  void WritePlain(std::string_view) override {}
};

// A redirected standard output: plain bytes, buffered, written at each flush and at the end.
class StandardOutput final : public console::PlainOutput {
 public:
  ~StandardOutput() override { Flush(); }
  void Write(std::string_view bytes) override {
    buffer_ += bytes;
    if (buffer_.size() >= kLimit) Flush();
  }
  void Flush() override {
    WriteAll(STDOUT_FILENO, buffer_);
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kLimit = 64 * 1024;
  std::string buffer_;
};

struct Size {
  int rows = console::kRows;
  int columns = console::kColumns;
};

// The terminal's size; one that cannot be told is taken as the screen's own.
Size TerminalSize(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return Size{};
  return Size{size.ws_row, size.ws_col};
}

}  // namespace

struct HostConsole::Impl {
  bool inputIsConsole = false;
  bool outputIsConsole = false;
  int displayFd = -1;
  bool ownsDisplayFd = false;
  std::vector<int> flagFds;
  std::vector<int> savedFlags;
  std::optional<SignalHandlers> signals;
  std::optional<RawTerminal> raw;
  std::unique_ptr<AnsiDisplay> ansi;
  NullDisplay null;
  std::unique_ptr<StandardOutput> plain;
  std::unique_ptr<console::KeySource> keys;
  console::CursorPosition start;
  bool restored = false;

  ~Impl() {
    if (ownsDisplayFd) close(displayFd);
  }

  // After a resize or a stop: the viewport found again and the screen drawn again.
  void ServiceSignals() {
    bool resized = TakeResize();
    bool continued = TakeContinued();
    if (!ansi || HungUp()) return;
    if (continued && raw) raw->Enter();
    if (resized) {
      Size size = TerminalSize(displayFd);
      ansi->Resize(size.rows, size.columns);
    } else if (continued) {
      ansi->Redraw();
    }
    if (resized || continued) ansi->Flush();
  }
};

HostConsole::HostConsole() : impl_(std::make_unique<Impl>()) {
  Impl& c = *impl_;
  c.inputIsConsole = isatty(STDIN_FILENO) == 1;
  c.outputIsConsole = isatty(STDOUT_FILENO) == 1;

  // The screen is drawn on standard output when that is the terminal; with standard output
  // redirected and the keys typed on the terminal, the terminal still shows the typing. With both
  // redirected the program needs no terminal and touches none.
  if (c.outputIsConsole) {
    c.displayFd = STDOUT_FILENO;
  } else if (c.inputIsConsole) {
    c.displayFd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    c.ownsDisplayFd = c.displayFd >= 0;
  }
  Size size;
  if (c.displayFd >= 0) {
    size = TerminalSize(c.displayFd);
    if (size.columns < console::kColumns || size.rows < kMinimumRows) {
      runtime::FailWithoutAddress("Error during run-time initialization");
    }
  }

  // Nothing has changed so far; from here on each step is undone by Restore.
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, c.ownsDisplayFd ? c.displayFd : -1}) {
    if (fd < 0) continue;
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) continue;
    c.flagFds.push_back(fd);
    c.savedFlags.push_back(flags);
  }
  c.signals.emplace();
  if (!c.outputIsConsole) c.plain = std::make_unique<StandardOutput>();
  if (c.inputIsConsole) {
    c.raw.emplace(STDIN_FILENO);
    if (c.displayFd >= 0) {
      // The crash and stop handlers can put the modes back from the first raw moment on.
      SetTerminalRescue(c.displayFd, "", STDIN_FILENO, &c.raw->Saved(), c.flagFds.data(),
                        c.savedFlags.data(), static_cast<int>(c.flagFds.size()));
    }
    c.raw->Enter();
  }

  std::optional<std::pair<int, int>> report;
  TerminalKeys* terminalKeys = nullptr;
  if (c.inputIsConsole) {
    auto keys = std::make_unique<TerminalKeys>(STDIN_FILENO, KeyDecoder(TerminfoKeyStrings()), *c.signals,
                                               [&c] { c.ServiceSignals(); });
    terminalKeys = keys.get();
    c.keys = std::move(keys);
  } else {
    c.keys = std::make_unique<RedirectedKeys>(STDIN_FILENO);
  }

  if (c.displayFd >= 0) {
    TerminalFeatures features = TerminalFeatures::FromTerminfo(c.displayFd);
    if (terminalKeys != nullptr) {
      WriteAll(c.displayFd, "\x1b[6n");  // report the cursor position
      report = terminalKeys->AwaitCursorReport(kCursorReportWait);
    }
    std::optional<int> cursorRow;
    if (report) cursorRow = report->first;
    int top = ChooseViewportTop(size.rows, cursorRow);
    int shellRow = std::clamp(cursorRow.value_or(size.rows), 1, size.rows);
    c.start.row = std::clamp(shellRow - top + 1, 1, console::kRows);
    c.start.column = report ? std::clamp(report->second, 1, console::kColumns) : 1;

    termios modes{};
    bool lineFeedReturns = tcgetattr(c.displayFd, &modes) != 0 ||
                           ((modes.c_oflag & OPOST) != 0 && (modes.c_oflag & ONLCR) != 0);
    int fd = c.displayFd;
    c.ansi = std::make_unique<AnsiDisplay>(
        [fd](std::string_view bytes) {
          if (!HungUp()) WriteAll(fd, bytes);
        },
        std::move(features), size.rows, size.columns, top, lineFeedReturns);
    SetTerminalRescue(c.displayFd, c.ansi->ModeResetBytes(), c.raw ? STDIN_FILENO : -1,
                      c.raw ? &c.raw->Saved() : nullptr, c.flagFds.data(), c.savedFlags.data(),
                      static_cast<int>(c.flagFds.size()));
  } else {
    SetTerminalRescue(-1, "", c.raw ? STDIN_FILENO : -1, c.raw ? &c.raw->Saved() : nullptr,
                      c.flagFds.data(), c.savedFlags.data(), static_cast<int>(c.flagFds.size()));
  }
}

HostConsole::~HostConsole() { Restore(); }

console::Display& HostConsole::Display() {
  if (impl_->ansi) return *impl_->ansi;
  return impl_->null;
}

console::PlainOutput* HostConsole::RedirectedOutput() { return impl_->plain.get(); }

console::KeySource& HostConsole::Keys() { return *impl_->keys; }

console::CursorPosition HostConsole::StartCursor() const { return impl_->start; }

bool HostConsole::InputIsConsole() const { return impl_->inputIsConsole; }

bool HostConsole::OutputIsConsole() const { return impl_->outputIsConsole; }

void HostConsole::Sleep(std::chrono::milliseconds duration) {
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + duration;
  for (;;) {
    ThrowIfTerminationPending();
    impl_->ServiceSignals();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return;
    // A SIGINT wakes the wait but does not end it: its break waits for the next key read.
    int wake = impl_->signals ? impl_->signals->WakeFd() : -1;
    pollfd fds{wake, POLLIN, 0};
    if (poll(&fds, wake >= 0 ? 1 : 0, static_cast<int>(left.count()) + 1) > 0) {
      impl_->signals->DrainWake();
    }
  }
}

void HostConsole::Restore() {
  Impl& c = *impl_;
  if (c.restored) return;
  c.restored = true;
  if (c.ansi) c.ansi->Finish();
  if (c.plain) c.plain->Flush();
  ClearTerminalRescue();
  if (c.raw) c.raw->Restore();
  for (std::size_t i = 0; i < c.flagFds.size(); ++i) fcntl(c.flagFds[i], F_SETFL, c.savedFlags[i]);
  if (c.signals) c.signals->Uninstall();
}

}  // namespace host
