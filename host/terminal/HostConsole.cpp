// HostConsole: the start in two steps, the probe (TerminalProbe) and the take-over. Each change to
// the program's surroundings is made by a guard that undoes it; the guards are members in the
// order they are set up, so Restore (or the destructor) undoes them in reverse.
#include "host/terminal/HostConsole.h"

#include <termios.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "console/NullDisplay.h"
#include "host/terminal/AnsiDisplay.h"
#include "host/charset/Cp437.h"
#include "host/os/Descriptor.h"
#include "host/terminal/KeyDecoder.h"
#include "host/terminal/RawTerminal.h"
#include "host/terminal/RedirectedKeys.h"
#include "host/terminal/StandardOutput.h"
#include "host/os/Signals.h"
#include "host/terminal/TerminalKeys.h"
#include "host/terminal/TerminalOutput.h"
#include "host/terminal/TerminalProbe.h"
#include "host/os/Wait.h"
#include "runtime/ProgramEnd.h"

namespace host {

namespace {

constexpr std::chrono::milliseconds kCursorReportWait{200};
// How long the end waits for a terminal that takes none of its last bytes before it gives them up.
constexpr std::chrono::seconds kEndOutputWait{1};

// The last of the output, sent before the terminal's modes go back: the display's end (cursor
// shown, attributes off, the shell's line below the program's) and what a redirected standard
// output still holds. The terminal gets what a termination left unsent, then the display's end,
// for as long as it takes them; one that takes nothing for kEndOutputWait gets no more, and the
// modes then go back all the same.
class OutputEnd {
 public:
  OutputEnd(AnsiDisplay* display, TerminalOutput* output, StandardOutput* plain)
      : display_(display), output_(output), plain_(plain) {}
  ~OutputEnd() {
    try {
      if (output_ != nullptr) output_->StartEnd(kEndOutputWait);
      if (display_ != nullptr) display_->Finish();
      if (output_ != nullptr) output_->AwaitSent();
      if (plain_ != nullptr) plain_->Flush();
    } catch (...) {
      // No memory left for the last bytes: the modes still go back.
    }
  }
  OutputEnd(const OutputEnd&) = delete;
  OutputEnd& operator=(const OutputEnd&) = delete;

 private:
  AnsiDisplay* display_;
  TerminalOutput* output_;
  StandardOutput* plain_;
};

}  // namespace

struct HostConsole::Impl {
  TerminalFacts facts;
  Descriptor tty;  // the terminal opened for the screen and the keys: an open file of the program's own
  std::unique_ptr<TerminalOutput> output;  // the display's writes
  std::unique_ptr<AnsiDisplay> ansi;
  console::NullDisplay null;  // the screen when no terminal shows it
  std::unique_ptr<StandardOutput> plain;
  std::unique_ptr<console::KeySource> keys;
  TerminalKeys* terminalKeys = nullptr;  // `keys`, when they come from the terminal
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

  // The keys: decoded from the terminal, or the bytes of a redirected standard input.
  void MakeKeys() {
    if (!facts.inputIsTerminal) {
      keys = std::make_unique<RedirectedKeys>(STDIN_FILENO, facts.codeset);
      return;
    }
    auto keyStrings = std::move(facts.entry.keyStrings);
    // The erase character the terminal had at start is Backspace too.
    if (facts.modes) {
      keyStrings.emplace_back(std::string(1, static_cast<char>(facts.modes->c_cc[VERASE])), console::Key::Char(8));
    }
    // Typed characters come in the locale's character set, the one the screen is sent in.
    KeyDecoder decoder(std::move(keyStrings), CharsetToCp437(facts.codeset));
    auto terminal = std::make_unique<TerminalKeys>(facts.keysFd, std::move(decoder));
    terminalKeys = terminal.get();
    keys = std::move(terminal);
  }

  // The terminal's answers to the start's questions, when the keys come from it to tell them.
  TerminalAnswers AskTerminal() {
    TerminalAnswers answers;
    answers.rows = facts.rows;
    answers.columns = facts.columns;
    if (terminalKeys == nullptr) return answers;
    WriteAll(facts.displayFd, StartQuestions(facts));
    answers.cursor = terminalKeys->AwaitCursorReport(kCursorReportWait);
    answers.marginsMode = terminalKeys->ModeReport(kMarginsMode);
    // A window resized while the terminal answered: the report counts rows of the new size.
    std::tie(answers.rows, answers.columns) = TerminalSize(facts.displayFd);
    return answers;
  }

  // The screen on the display, in the viewport the answers give.
  void MakeDisplay() {
    const TerminalAnswers answers = AskTerminal();
    const Viewport viewport = ChooseViewport(facts, answers);
    start = viewport.start;
    TerminalFeatures features = facts.features;
    features.leftRightMargins = viewport.leftRightMargins;
    output = std::make_unique<TerminalOutput>(
        facts.displayFd, facts.displayShared ? TerminalOutput::OpenFile::Shared : TerminalOutput::OpenFile::Own);
    ansi = std::make_unique<AnsiDisplay>([out = output.get()](std::string_view bytes) { out->Write(bytes); },
                                         std::move(features), answers.rows, answers.columns, viewport.top,
                                         facts.lineFeedReturns);
  }

  // After a resize or a stop: the viewport found again and the screen drawn again.
  void ServiceSignals() {
    bool resized = ClaimResize();
    bool continued = ClaimContinued();
    if (continued && changes->raw) changes->raw->Enter();
    if (continued && output) output->Resume();
    if (!ansi) return;
    if (resized) {
      auto [rows, columns] = TerminalSize(facts.displayFd);
      ansi->Resize(rows, columns);
    } else if (continued) {
      ansi->Redraw();
    }
    if (resized || continued) ansi->Refresh();
  }
};

// The probe first, which changes nothing; then each change by its guard, in the order undone.
HostConsole::HostConsole() : impl_(std::make_unique<Impl>()) {
  Impl& c = *impl_;
  c.facts = ProbeTerminal(c.tty);
  if (RefusesStart(c.facts)) runtime::FailWithoutAddress("Error during run-time initialization");

  Impl::Changes& changes = c.changes.emplace({STDIN_FILENO, STDOUT_FILENO});
  // The crash and stop handlers can put everything back from the first raw moment on.
  const std::string modeReset = c.facts.displayFd >= 0 ? ModeResetBytes(RescuedFeatures(c.facts)) : "";
  const std::optional<termios>& modes = c.facts.modes;
  changes.rescue.emplace(TerminalRescue{c.facts.displayFd, modeReset, modes ? STDIN_FILENO : -1,
                                        modes.value_or(termios{}), changes.flags.All()});
  if (modes) changes.raw.emplace(STDIN_FILENO, *modes);

  if (!c.facts.outputIsTerminal) c.plain = std::make_unique<StandardOutput>(c.facts.codeset, STDOUT_FILENO);
  c.MakeKeys();
  if (c.facts.displayFd >= 0) c.MakeDisplay();
  changes.outputEnd.emplace(c.ansi.get(), c.output.get(), c.plain.get());
  changes.service.emplace([&c] { c.ServiceSignals(); });
}

HostConsole::~HostConsole() { Restore(); }

console::Display& HostConsole::Display() {
  if (impl_->ansi) return *impl_->ansi;
  return impl_->null;
}

console::PlainOutput* HostConsole::RedirectedOutput() { return impl_->plain.get(); }

int HostConsole::RedirectedOutputError() const { return impl_->plain ? impl_->plain->WriteError() : 0; }

console::KeySource& HostConsole::Keys() { return *impl_->keys; }

console::CursorPosition HostConsole::StartCursor() const { return impl_->start; }

bool HostConsole::InputIsConsole() const { return impl_->facts.inputIsTerminal; }

bool HostConsole::OutputIsConsole() const { return impl_->facts.outputIsTerminal; }

void HostConsole::Sleep(std::chrono::milliseconds duration) {
  // A SIGINT wakes the wait but does not end it: its break waits for the next key read.
  WaitUntilReady(-1, 0, WaitClock::now() + duration);
}

void HostConsole::Restore() { impl_->changes.reset(); }

}  // namespace host
