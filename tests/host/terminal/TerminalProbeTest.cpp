// TerminalProbe's decisions, from facts written down as a terminal would give them: whether the
// start is refused, what it asks, and where the viewport and the shell's cursor lie.
#include "host/terminal/TerminalProbe.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace host {
namespace {

// Builds terminal facts by hand and checks the decisions drawn from them, so no real terminal is
// needed. The facts alone settle whether the start is refused and which questions are sent;
// ChooseViewport then takes the same facts together with the terminal's answers and gives the
// viewport's top, the starting cursor and the use of margins.
TerminalFacts Display(int rows, int columns) {
  TerminalFacts facts;
  facts.inputIsTerminal = facts.outputIsTerminal = true;
  facts.displayFd = 1;
  facts.rows = rows;
  facts.columns = columns;
  return facts;
}

TerminalFacts WithoutCursorAddressing(TerminalFacts facts) {
  facts.features.cursorAddressing = false;
  return facts;
}

// Both streams redirected: no display, whatever size the facts hold.
TerminalFacts Redirected(int rows) {
  TerminalFacts facts;
  facts.rows = rows;
  return facts;
}

// Both limits are inclusive: 24 rows and 80 columns pass, while 23 rows or 79 columns are refused.
TEST(TerminalProbe, RefusesOnlyADisplayThatCannotShowTheScreen) {
  struct Case {
    const char* name;
    TerminalFacts facts;
    bool refused;
  } cases[] = {
      {"80x25", Display(25, 80), false},
      {"80x24", Display(24, 80), false},
      {"200x60", Display(60, 200), false},
      {"80x23", Display(23, 80), true},
      {"79x25", Display(25, 79), true},
      {"without cursor addressing", WithoutCursorAddressing(Display(25, 80)), true},
      {"both streams redirected: no display", Redirected(10), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RefusesStart(c.facts), c.refused);
  }
}

TEST(TerminalProbe, TheViewportFollowsTheAnswers) {
  struct Case {
    const char* name;
    int rows, columns;
    bool linuxConsole;
    std::optional<std::pair<int, int>> cursor;
    // Only the answer 2 leads to margins here; 1, 0 and no answer leave them off, and so does the
    // Linux console whatever this holds.
    std::optional<int> marginsMode;
    int answeredRows;  // the size once the terminal answered
    // The cursor query alone is four bytes. On more than 80 columns the margins query goes before
    // it, except on the Linux console, and the size check below tells the two apart by length.
    std::string questions;
    // The 25-row viewport starts at the cursor's row if it fits below, else as low as it can: with
    // the cursor on row 20 of 30, top is 30 - 25 + 1 = 6. It never goes under 1, even on 24 rows.
    int top;
    // Counted from the viewport's top, so row 20 with top 6 becomes 20 - 6 + 1 = 15. Columns
    // beyond 80 are held to 80.
    console::CursorPosition start;
    bool margins;
  } cases[] = {
      {"room below the cursor", 30, 80, false, std::pair(3, 1), {}, 30, "\x1b[6n", 3, {1, 1}, false},
      {"near the bottom", 30, 80, false, std::pair(20, 3), {}, 30, "\x1b[6n", 6, {15, 3}, false},
      {"no answer: the bottom row", 25, 80, false, {}, {}, 25, "\x1b[6n", 1, {25, 1}, false},
      {"no answer on a tall terminal", 50, 80, false, {}, {}, 50, "\x1b[6n", 26, {25, 1}, false},
      {"cursor row 25 of 25", 25, 80, false, std::pair(25, 1), {}, 25, "\x1b[6n", 1, {25, 1}, false},
      {"a 24-row terminal", 24, 80, false, std::pair(5, 1), {}, 24, "\x1b[6n", 1, {5, 1}, false},
      {"a column beyond the screen", 30, 132, false, std::pair(1, 100), {}, 30, "\x1b[?69$p\x1b[6n", 1, {1, 80}, false},
      {"wide, margins usable", 60, 200, false, std::pair(1, 1), 2, 60, "\x1b[?69$p\x1b[6n", 1, {1, 1}, true},
      {"wide, margins set already", 60, 200, false, std::pair(1, 1), 1, 60, "\x1b[?69$p\x1b[6n", 1, {1, 1}, false},
      {"wide, margins not known", 60, 200, false, std::pair(1, 1), 0, 60, "\x1b[?69$p\x1b[6n", 1, {1, 1}, false},
      {"the Linux console is not asked", 60, 200, true, std::pair(1, 1), 2, 60, "\x1b[6n", 1, {1, 1}, false},
      {"resized while answering", 30, 80, false, std::pair(28, 1), {}, 40, "\x1b[6n", 16, {13, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalFacts facts = Display(c.rows, c.columns);
    facts.features.linuxConsole = c.linuxConsole;
    // The row count in the answers outweighs the one in the facts: cursor row 28 on 40 rows gives
    // top 16 and start row 13.
    TerminalAnswers answers{c.cursor, c.marginsMode, c.answeredRows, c.columns};
    EXPECT_EQ(StartQuestions(facts), c.questions);
    // The rescue resets the margins wherever they are asked about, before any answer.
    EXPECT_EQ(RescuedFeatures(facts).leftRightMargins, c.questions.size() > 4);
    Viewport viewport = ChooseViewport(facts, answers);
    EXPECT_EQ(viewport.top, c.top);
    EXPECT_EQ(viewport.start.row, c.start.row);
    EXPECT_EQ(viewport.start.column, c.start.column);
    EXPECT_EQ(viewport.leftRightMargins, c.margins);
  }
}

}  // namespace
}  // namespace host
