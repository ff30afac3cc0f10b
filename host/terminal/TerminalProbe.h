// TerminalProbe: what the start finds out about the terminal, as plain data, and what it decides
// from that. Nothing here changes the terminal or the process.
#pragma once

#include <termios.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "console/TextScreen.h"
#include "host/os/Descriptor.h"
#include "host/terminal/TerminalFeatures.h"
#include "host/terminal/Terminfo.h"

namespace host {

// The facts gathered before anything is changed.
struct TerminalFacts {
  bool inputIsTerminal = false;
  bool outputIsTerminal = false;
  // Where the screen is drawn: the terminal of standard output opened again by its name, or of
  // standard input when standard output is redirected (the program's own open file, which alone
  // may be made non-blocking); standard output itself where its terminal cannot be opened again
  // (`displayShared`). -1 when both streams are redirected (no terminal at all).
  int displayFd = -1;
  bool displayShared = false;  // displayFd is standard output's open file, the shell's too
  // Where the keys are read: the display's own open file when it is standard input's terminal,
  // else standard input. -1 when standard input is redirected.
  int keysFd = -1;
  std::string term;                // $TERM, read here only; empty when unset
  // The locale's character set (LocaleCodeset), read here only: the screen, the keys and the
  // redirected streams all use it.
  std::string codeset;
  TerminfoCapabilities entry;      // $TERM's entry, read for the screen's strings and the keys alike
  TerminalFeatures features;       // the display's strings, from the entry
  int rows = console::kRows;       // the display's size; the screen's own when it cannot be told
  int columns = console::kColumns;
  std::optional<termios> modes;    // standard input's, when it is the terminal
  bool lineFeedReturns = true;     // the display's driver turns LF into CR LF (OPOST and ONLCR)
};

// The terminal's answers to the start's questions, asked once raw mode is taken.
struct TerminalAnswers {
  std::optional<std::pair<int, int>> cursor;  // the cursor report: row, column from 1
  std::optional<int> marginsMode;             // the answer to MarginsQuery
  int rows = console::kRows;                  // the size once answered: the window may have changed
  int columns = console::kColumns;
};

// Where the program's screen lies on the terminal, and where the shell left the cursor on it.
struct Viewport {
  int top = 1;  // the terminal row of screen row 1
  console::CursorPosition start;
  bool leftRightMargins = false;
};

// Gathers the facts: isatty on standard input and output, the locale's set, then of the display
// its size, terminfo entry and modes. `tty` receives the terminal opened for the display.
TerminalFacts ProbeTerminal(Descriptor& tty);

// The terminal on `fd` opened again by its name (ttyname_r), as an open file of the program's own,
// non-blocking from the start. Invalid where that cannot be done: no permission, a terminal
// without a name in this /dev, a name that is another file by now.
Descriptor ReopenTerminal(int fd);

// The size of the terminal on `fd` as (rows, columns); the screen's own when it cannot be told.
std::pair<int, int> TerminalSize(int fd);

// Whether the program's screen can be shown on a terminal of this kind and size: 80 columns and
// 24 rows at least, and a cursor that can be moved to any cell (not so on a dumb or hardcopy
// terminal). A terminal unknown to terminfo is taken for an ANSI one and can.
bool CanShowScreen(const TerminalFeatures& features, int terminalRows, int terminalColumns);
// The start is refused when there is a display and it cannot show the screen.
bool RefusesStart(const TerminalFacts& facts);

// The first terminal row of the viewport: the cursor's row when 25 rows lie at and below it, else
// the bottom 25 rows (row 1 on a terminal of fewer rows). No cursor report: the bottom row.
int ChooseViewportTop(int terminalRows, std::optional<int> cursorRow);

// The mode of left and right margins (DECLRMM). A terminal wider than the screen is asked for it
// at start (`MarginsQuery`, empty where nothing is asked: a screen-wide terminal, or the Linux
// console, which does not parse the query); its answer tells whether an insert can be kept to
// columns 1 to 80: the mode is there and off now, so the program may switch it on and off again.
constexpr int kMarginsMode = 69;
std::string_view MarginsQuery(const TerminalFeatures& features, int terminalColumns);
bool MarginsUsable(std::optional<int> modeAnswer);

// What the start asks the display: the margins' mode where it is asked, then the cursor position.
std::string StartQuestions(const TerminalFacts& facts);
// The features the crash and stop rescue resets: the margins taken as used wherever they are
// asked about, since the answer comes only later.
TerminalFeatures RescuedFeatures(const TerminalFacts& facts);
// The viewport from the answers, on the terminal's size at the time of the answers.
Viewport ChooseViewport(const TerminalFacts& facts, const TerminalAnswers& answers);

}  // namespace host
