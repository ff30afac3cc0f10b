// HostConsole: which streams are the terminal, the viewport, raw mode and the signal handlers.
// Each change to the program's surroundings is made by a guard that undoes it; the guards are
// members in the order they are set up, so Restore (or the destructor) undoes them in reverse.
#include "host/terminal/HostConsole.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>

#include "host/terminal/AnsiDisplay.h"
#include "host/charset/Cp437.h"
#include "host/os/Descriptor.h"
#include "host/terminal/KeyDecoder.h"
#include "host/terminal/RawTerminal.h"
#include "host/os/Signals.h"
#include "host/terminal/TerminalKeys.h"
#include "host/terminal/Terminfo.h"
#include "host/os/Wait.h"
#include "runtime/ProgramEnd.h"

namespace host {

namespace {

constexpr std::chrono::milliseconds kCursorReportWait{200};

// The screen when no terminal shows it: the model alone.
class NullDisplay final : public console::Display {
 public:
  void ScrollUp(console::Cell) override {}
  bool ShiftCells(const console::ScreenCells&, int, int, int, console::Cell) override { return true; }
  void SetCursor(int, int) override {}
  void SetCursorStyle(console::CursorStyle) override {}
  void SetBorder(int) override {}
  void Bell() override {}
  void Flush(const console::ScreenCells&) override {}
  void WritePlain(std::string_view) override {}
};

// A redirected standard output: plain bytes, buffered, written at each flush and at the end. A
// failed write is passed over: a closed pipe is not worth ending the program for.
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

// The last of the output, sent before the terminal's modes go back: the display's end (cursor
// shown, attributes off, the shell's line below the program's) and what a redirected standard
// output still holds.
class OutputEnd {
 public:
  OutputEnd(AnsiDisplay* display, StandardOutput* plain) : display_(display), plain_(plain) {}
  ~OutputEnd() {
    try {
      if (display_ != nullptr) display_->Finish();
      if (plain_ != nullptr) plain_->Flush();
    } catch (...) {
      // No memory left for the last bytes: the modes still go back.
    }
  }
  OutputEnd(const OutputEnd&) = delete;
  OutputEnd& operator=(const OutputEnd&) = delete;

 private:
  AnsiDisplay* display_;
  StandardOutput* plain_;
};

}  // namespace

struct HostConsole::Impl {
  bool inputIsConsole = false;
  bool outputIsConsole = false;
  Descriptor tty;  // the terminal, opened for the screen when standard output is redirected
  int displayFd = -1;
  std::unique_ptr<AnsiDisplay> ansi;
  NullDisplay null;
  std::unique_ptr<StandardOutput> plain;
  std::unique_ptr<console::KeySource> keys;
  console::CursorPosition start;

  // The changes to the surroundings, declared in the order they are made. Destroying them (Restore)
  // undoes them in reverse; everything above outlives them.
  struct Changes {
    explicit Changes(std::initializer_list<int> fds) : flags(fds) {}
    FileStatusFlags flags;
    SignalHandlers signals;
    std::optional<ArmedRescue> rescue;
    std::optional<RawTerminal> raw;
    std::optional<OutputEnd> outputEnd;
    std::optional<WaitService> service;
  };
  std::optional<Changes> changes;

  // After a resize or a stop: the viewport found again and the screen drawn again.
  void ServiceSignals() {
    bool resized = ClaimResize();
    bool continued = ClaimContinued();
    if (continued && changes->raw) changes->raw->Enter();
    if (!ansi) return;
    if (resized) {
      Size size = TerminalSize(displayFd);
      ansi->Resize(size.rows, size.columns);
    } else if (continued) {
      ansi->Redraw();
    }
    if (resized || continued) ansi->Refresh();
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
    c.tty = Descriptor(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    c.displayFd = c.tty.Get();
  }
  // The terminal's entry is read once, for the screen's strings and the keys' alike.
  TerminfoCapabilities entry;
  if (c.displayFd >= 0 || c.inputIsConsole) entry = ReadTerminfo(c.displayFd);
  Size size;
  std::optional<TerminalFeatures> features;
  if (c.displayFd >= 0) {
    size = TerminalSize(c.displayFd);
    features = TerminalFeatures::FromTerminfo(entry);
    if (!CanShowScreen(*features, size.rows, size.columns)) {
      runtime::FailWithoutAddress("Error during run-time initialization");
    }
  }
  std::optional<termios> modes;
  if (c.inputIsConsole) modes = TerminalModes(STDIN_FILENO);

  // Nothing has changed so far; from here on each change is made by its guard.
  Impl::Changes& changes = c.changes.emplace({STDIN_FILENO, STDOUT_FILENO, c.tty.Get()});
  std::string modeReset;
  if (features) {
    // The margins are asked about only later; wherever they are asked about they may come to be
    // used, so the rescue turns them off there.
    TerminalFeatures rescued = *features;
    rescued.leftRightMargins = !MarginsQuery(*features, size.columns).empty();
    modeReset = ModeResetBytes(rescued);
  }
  // The crash and stop handlers can put everything back from the first raw moment on.
  changes.rescue.emplace(TerminalRescue{c.displayFd, modeReset, modes ? STDIN_FILENO : -1,
                                        modes.value_or(termios{}), changes.flags.All()});
  if (modes) changes.raw.emplace(STDIN_FILENO, *modes);

  if (!c.outputIsConsole) c.plain = std::make_unique<StandardOutput>();
  TerminalKeys* terminalKeys = nullptr;
  if (c.inputIsConsole) {
    // The erase character the terminal had at start is Backspace too.
    auto keyStrings = std::move(entry.keyStrings);
    if (modes) {
      keyStrings.emplace_back(std::string(1, static_cast<char>(modes->c_cc[VERASE])), console::Key::Char(8));
    }
    // Typed characters come in the locale's character set, the one the screen is sent in.
    KeyDecoder decoder(std::move(keyStrings), CharsetToCp437(features ? features->codeset : LocaleCodeset()));
    auto keys = std::make_unique<TerminalKeys>(STDIN_FILENO, std::move(decoder));
    terminalKeys = keys.get();
    c.keys = std::move(keys);
  } else {
    c.keys = std::make_unique<RedirectedKeys>(STDIN_FILENO);
  }

  if (c.displayFd >= 0) {
    std::optional<std::pair<int, int>> report;
    if (terminalKeys != nullptr) {
      // A wider terminal is asked first whether it has left and right margins; the answer comes
      // before the cursor report.
      const std::string_view marginsQuery = MarginsQuery(*features, size.columns);
      WriteAll(c.displayFd, std::string(marginsQuery) + "\x1b[6n");  // report the cursor position
      report = terminalKeys->AwaitCursorReport(kCursorReportWait);
      if (!marginsQuery.empty()) features->leftRightMargins = MarginsUsable(terminalKeys->ModeReport(kMarginsMode));
      // A window resized while the terminal answered: the report counts rows of the new size.
      size = TerminalSize(c.displayFd);
    }
    std::optional<int> cursorRow;
    if (report) cursorRow = report->first;
    int top = ChooseViewportTop(size.rows, cursorRow);
    int shellRow = std::clamp(cursorRow.value_or(size.rows), 1, size.rows);
    c.start.row = std::clamp(shellRow - top + 1, 1, console::kRows);
    c.start.column = report ? std::clamp(report->second, 1, console::kColumns) : 1;

    std::optional<termios> output = TerminalModes(c.displayFd);
    bool lineFeedReturns = !output || ((output->c_oflag & OPOST) != 0 && (output->c_oflag & ONLCR) != 0);
    int fd = c.displayFd;
    c.ansi = std::make_unique<AnsiDisplay>(
        [fd](std::string_view bytes) { WriteAll(fd, bytes); },
        std::move(*features), size.rows, size.columns, top, lineFeedReturns);
  }
  changes.outputEnd.emplace(c.ansi.get(), c.plain.get());
  changes.service.emplace([&c] { c.ServiceSignals(); });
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
  // A SIGINT wakes the wait but does not end it: its break waits for the next key read.
  WaitUntilReady(-1, 0, WaitClock::now() + duration);
}

void HostConsole::Restore() { impl_->changes.reset(); }

}  // namespace host
