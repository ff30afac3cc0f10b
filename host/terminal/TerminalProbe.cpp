// TerminalProbe: the start's look at the terminal, and the decisions taken from it.
#include "host/terminal/TerminalProbe.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "host/charset/Cp437.h"
#include "host/terminal/RawTerminal.h"

namespace host {

namespace {

bool SameTerminal(int fd, int other) {
  struct stat one {}, two {};
  return fstat(fd, &one) == 0 && fstat(other, &two) == 0 && S_ISCHR(one.st_mode) && S_ISCHR(two.st_mode) &&
         one.st_rdev == two.st_rdev;
}

}  // namespace

TerminalFacts ProbeTerminal(Descriptor& tty) {
  TerminalFacts facts;
  facts.inputIsTerminal = isatty(STDIN_FILENO) == 1;
  facts.outputIsTerminal = isatty(STDOUT_FILENO) == 1;
  if (const char* term = std::getenv("TERM")) facts.term = term;
  facts.codeset = LocaleCodeset();
  // With standard output redirected and the keys typed on the terminal, the terminal still shows
  // the typing. With both redirected the program needs no terminal and touches none.
  // The shell's open file of the terminal is left as it is: its other jobs write to it too.
  if (facts.outputIsTerminal) {
    tty = ReopenTerminal(STDOUT_FILENO);
    facts.displayShared = !tty.Valid();
    facts.displayFd = facts.displayShared ? STDOUT_FILENO : tty.Get();
  } else if (facts.inputIsTerminal) {
    tty = Descriptor(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    facts.displayFd = tty.Get();
  }
  if (facts.inputIsTerminal) {
    facts.keysFd = tty.Valid() && SameTerminal(tty.Get(), STDIN_FILENO) ? tty.Get() : STDIN_FILENO;
  }
  if (facts.displayFd >= 0 || facts.inputIsTerminal) {
    facts.entry = ReadTerminfo(facts.displayFd, facts.term.empty() ? nullptr : facts.term.c_str());
  }
  if (facts.displayFd >= 0) {
    facts.features = TerminalFeatures::FromTerminfo(facts.entry, facts.term, facts.codeset);
    std::tie(facts.rows, facts.columns) = TerminalSize(facts.displayFd);
    if (std::optional<termios> output = TerminalModes(facts.displayFd)) {
      facts.lineFeedReturns = (output->c_oflag & OPOST) != 0 && (output->c_oflag & ONLCR) != 0;
    }
  }
  if (facts.inputIsTerminal) facts.modes = TerminalModes(STDIN_FILENO);
  return facts;
}

Descriptor ReopenTerminal(int fd) {
  char name[PATH_MAX];
  if (ttyname_r(fd, name, sizeof name) != 0) return {};
  // Non-blocking from the open on: opening a serial line would otherwise wait for its carrier.
  Descriptor own(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (!own.Valid() || !SameTerminal(own.Get(), fd)) return {};
  return own;
}

std::pair<int, int> TerminalSize(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
    return {console::kRows, console::kColumns};
  }
  return {size.ws_row, size.ws_col};
}

bool CanShowScreen(const TerminalFeatures& features, int terminalRows, int terminalColumns) {
  return features.cursorAddressing && terminalColumns >= console::kColumns && terminalRows >= console::kScrollRows;
}

bool RefusesStart(const TerminalFacts& facts) {
  return facts.displayFd >= 0 && !CanShowScreen(facts.features, facts.rows, facts.columns);
}

int ChooseViewportTop(int terminalRows, std::optional<int> cursorRow) {
  int row = cursorRow.value_or(terminalRows);
  row = std::clamp(row, 1, std::max(terminalRows, 1));
  if (terminalRows - row + 1 >= console::kRows) return row;
  return std::max(1, terminalRows - console::kRows + 1);
}

std::string_view MarginsQuery(const TerminalFeatures& features, int terminalColumns) {
  if (terminalColumns <= console::kColumns || features.linuxConsole) return "";
  return "\x1b[?69$p";  // request the mode of the left and right margins
}

bool MarginsUsable(std::optional<int> modeAnswer) { return modeAnswer == 2; }

std::string StartQuestions(const TerminalFacts& facts) {
  // The margins' answer comes before the cursor report, which ends the wait for both.
  return std::string(MarginsQuery(facts.features, facts.columns)) + "\x1b[6n";  // report the cursor position
}

TerminalFeatures RescuedFeatures(const TerminalFacts& facts) {
  TerminalFeatures rescued = facts.features;
  rescued.leftRightMargins = !MarginsQuery(facts.features, facts.columns).empty();
  return rescued;
}

Viewport ChooseViewport(const TerminalFacts& facts, const TerminalAnswers& answers) {
  Viewport viewport;
  std::optional<int> cursorRow;
  if (answers.cursor) cursorRow = answers.cursor->first;
  viewport.top = ChooseViewportTop(answers.rows, cursorRow);
  const int shellRow = std::clamp(cursorRow.value_or(answers.rows), 1, answers.rows);
  viewport.start.row = std::clamp(shellRow - viewport.top + 1, 1, console::kRows);
  viewport.start.column = answers.cursor ? std::clamp(answers.cursor->second, 1, console::kColumns) : 1;
  viewport.leftRightMargins =
      !MarginsQuery(facts.features, facts.columns).empty() && MarginsUsable(answers.marginsMode);
  return viewport;
}

}  // namespace host
