// LineEditorTest: key scripts played into ReadLine against the screen model.
#include "console/LineEditor.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fakes/ExpectRaises.h"
#include "fakes/RecordingDisplay.h"
#include "fakes/ScriptedKeys.h"
#include "runtime/ProgramEnd.h"

namespace console {
namespace {

using fakes::ScriptedKeys;
using runtime::Text;

constexpr Key kEnter = Key::Char(13);
constexpr Key kBackspace = Key::Char(8);
constexpr Key kTab = Key::Char(9);
constexpr Key kEsc = Key::Char(27);
constexpr Key kHome = Key::Ext(ExtendedKey::Home);
constexpr Key kEnd = Key::Ext(ExtendedKey::End);
constexpr Key kLeft = Key::Ext(ExtendedKey::Left);
constexpr Key kRight = Key::Ext(ExtendedKey::Right);
constexpr Key kInsert = Key::Ext(ExtendedKey::Insert);
constexpr Key kDelete = Key::Ext(ExtendedKey::Delete);

// The members are built in the order they are declared: the screen needs the display, and the
// editor needs the screen and the keys, so the order must stay. Tests that run a table of cases
// build their own set for each case, so that bells, cursor and leftover keys do not carry over
// from one case to the next.
struct EditorTest : ::testing::Test {
  fakes::RecordingDisplay display;
  TextScreen screen{display, nullptr};
  ScriptedKeys keys;
  LineEditor editor{screen, keys};

  // The model's characters of one row, columns `first` to `last`.
  std::string Cells(int row, int first = 1, int last = kColumns) const {
    // Columns count from 1 and both ends are included, so columns 10 to 16 give seven characters,
    // blanks among them.
    std::string text;
    for (int column = first; column <= last; ++column) text += static_cast<char>(screen.CellAt(row, column).character);
    return text;
  }
};

// Each case is a script of keys, each arriving after a wait, ending in Enter.
struct ScriptCase {
  const char* name;
  std::vector<std::function<void(ScriptedKeys&)>> steps;
  Text expected;
  // Beeps expected over the whole script; 0 also pins down the keys that must stay silent.
  int bells;
};

std::function<void(ScriptedKeys&)> T(std::string_view text) {
  // The step keeps only a view of the text, not a copy. The characters must live until the step is
  // played, which the literals in the tables do; a temporary string would not.
  return [text](ScriptedKeys& keys) { keys.Type(text); };
}
std::function<void(ScriptedKeys&)> K(Key key, int times = 1) {
  return [key, times](ScriptedKeys& keys) {
    for (int i = 0; i < times; ++i) keys.Press(key);
  };
}

TEST_F(EditorTest, KeyScriptsGiveTheirLines) {
  // A letter typed after the key under test shows both where the key left the edit position and
  // which mode is on. "Tab at 5 overwrites 3" goes from position 5 to the next multiple of 8,
  // blanks 5, 6 and 7, and the x then replaces the 8: "01234   x9". With the position at the end
  // of "abcde" the same Tab lengthens the line by three blanks instead.
  const ScriptCase cases[] = {
      {"Enter on an empty line", {}, "", 0},
      {"typed text", {T("Hello, world")}, "Hello, world", 0},
      {"overwrite replaces", {T("abcd"), K(kHome), T("XY")}, "XYcd", 0},
      {"insert moves the rest on", {T("abcd"), K(kHome), K(kInsert), T("XY")}, "XYabcd", 0},
      {"Ctrl-R switches insert", {T("abcd"), K(kHome), K(Key::Char(18)), T("X")}, "Xabcd", 0},
      {"Insert twice is overwrite", {T("abcd"), K(kHome), K(kInsert, 2), T("X")}, "Xbcd", 0},
      {"Left switches insert off", {T("abc"), K(kInsert), K(kLeft), T("X")}, "abX", 0},
      {"Ctrl-J switches insert off", {T("abc"), K(kHome), K(kInsert), K(Key::Char(10)), T("X")}, "Xbc", 0},
      {"Home switches insert off", {T("ab"), K(kInsert), K(kHome), K(kEnd), K(kLeft), T("X")}, "aX", 0},
      {"Tab keeps insert", {T("abcd"), K(kHome), K(kInsert), K(kTab), T("X")}, "        Xabcd", 0},
      {"Backspace deletes before", {T("abc"), K(kBackspace), T("X")}, "abX", 0},
      {"Backspace at 0 deletes at 0", {T("abc"), K(kHome), K(kBackspace), T("X")}, "Xc", 0},
      {"Backspace on empty is silent", {K(kBackspace)}, "", 0},
      {"Delete at the position", {T("abc"), K(kHome), K(kDelete)}, "bc", 0},
      {"Delete at the end does nothing", {T("abc"), K(kDelete)}, "abc", 0},
      {"Left at 0 is silent", {T("ab"), K(kHome), K(kLeft), T("X")}, "Xb", 0},
      {"Ctrl-] and Ctrl-backslash", {T("abc"), K(Key::Char(29), 2), K(Key::Char(28)), T("X")}, "abX", 0},
      {"Right at the end types a blank", {T("abc"), K(kRight), T("x")}, "abc x", 0},
      {"Esc empties the line", {T("abc"), K(kEsc), T("d")}, "d", 0},
      {"Ctrl-U empties the line", {T("abc"), K(kHome), K(Key::Char(21)), T("d")}, "d", 0},
      {"Ctrl-End deletes to the end",
       {T("abcdef"), K(kHome), K(kRight, 2), K(Key::Ext(ExtendedKey::CtrlEnd))},
       "ab",
       0},
      {"Ctrl-E deletes to the end", {T("abcdef"), K(kLeft, 2), K(Key::Char(5)), T("X")}, "abcdX", 0},
      {"Ctrl-K and Ctrl-N", {T("abc"), K(Key::Char(11)), T("X"), K(Key::Char(14)), T("Y")}, "XbcY", 0},
      {"Tab at 5 inserts 3 blanks", {T("abcde"), K(kTab), T("x")}, "abcde   x", 0},
      {"Tab at 5 overwrites 3", {T("0123456789"), K(kHome), K(kRight, 5), K(kTab), T("x")}, "01234   x9", 0},
      {"Tab at 0 is 8 blanks", {K(kTab), T("x")}, "        x", 0},
      {"Ctrl-I is Tab", {T("ab"), K(Key::Char(9))}, "ab      ", 0},
      {"word right stops at the next word",
       {T("abc, def"), K(kHome), K(Key::Ext(ExtendedKey::CtrlRight)), T("X")},
       "abc, Xef",
       0},
      {"word left returns to 0", {T("abc, def"), K(kHome), K(Key::Char(6)), K(Key::Char(2)), T("X")}, "Xbc, def", 0},
      {"word left from the end", {T("abc, def"), K(Key::Ext(ExtendedKey::CtrlLeft)), T("X")}, "abc, Xef", 0},
      {"word right to the end", {T("ab cd"), K(kHome), K(Key::Char(6), 3), T("X")}, "ab cdX", 0},
      {"Ctrl-A, Ctrl-P, Ctrl-Z are typed", {K(Key::Char(1)), K(Key::Char(16)), K(Key::Char(26))}, "\x01\x10\x1a", 0},
      {"127 and 254 are typed", {K(Key::Char(127)), K(Key::Char(254))}, "\x7f\xfe", 0},
      {"F1 is silent", {T("a"), K(Key::Ext(ExtendedKey::Function, 1)), T("b")}, "ab", 0},
      {"Other keys are ignored", {T("a"), K(Key::Ext(ExtendedKey::Other)), T("b")}, "ab", 0},
      {"Up and Page Up beep",
       {T("a"), K(Key::Ext(ExtendedKey::Up)), K(Key::Ext(ExtendedKey::PageUp)), T("b")},
       "ab",
       2},
      {"Ctrl-G, Ctrl-L, 30, 31 beep", {K(Key::Char(7)), K(Key::Char(12)), K(Key::Char(30)), K(Key::Char(31))}, "", 4},
      {"Alt and modified F keys beep",
       {K(Key::Ext(ExtendedKey::Alt)), K(Key::Ext(ExtendedKey::ModifiedFunction, 2))},
       "",
       2},
      {"a NUL key beeps", {K(Key::Char(0))}, "", 1},
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::RecordingDisplay caseDisplay;
    TextScreen caseScreen{caseDisplay, nullptr, 5, 1};
    ScriptedKeys caseKeys;
    // The steps only queue keys; nothing is edited until ReadLine below takes them, so the whole
    // script and its Enter have to be in place first.
    for (const auto& step : c.steps) step(caseKeys);
    caseKeys.Enter();
    LineEditor caseEditor{caseScreen, caseKeys};
    EXPECT_EQ(caseEditor.ReadLine(""), c.expected);
    EXPECT_EQ(caseDisplay.bells, c.bells);
    // Enter must be the last key taken: a key left over means the entry ended too early.
    EXPECT_EQ(caseKeys.Remaining(), 0u);
  }
}

// A key source that notes the entry's state once the key under test has acted: the state is
// taken when the key after it is asked for.
class ProbeKeys : public ScriptedKeys {
 public:
  struct State {
    Text line;
    int position = 0;
    bool insert = false;
  };

  // Set after construction, because the editor itself is built on this key source. While it is
  // null no state is noted.
  const LineEditor* editor = nullptr;
  // Counted from the first key of the script, the ones that set up the line included.
  std::size_t probeAt = 0;  // the number of keys taken when the state is noted
  State seen;

  std::optional<Key> NextKey() override {
    // When the editor asks for the next key, the keys before it have already acted, so the state
    // seen here is the result of the key under test and not yet of Enter.
    if (editor != nullptr && Taken() == probeAt)
      seen = {editor->EditLine(), editor->EditPosition(), editor->InsertMode()};
    return ScriptedKeys::NextKey();
  }
};

// Every row of the key table, pressed once on "ab cd" with the edit position on the blank (2) and
// insert mode on: what it does to the line, to the position and to insert mode, and whether it beeps.
TEST(KeyTable, EachKeyActsAndSetsInsertModeByItsRow) {
  using E = ExtendedKey;
  struct Row {
    const char* name;
    Key key;
    Text line;
    int position;
    bool insert;
    int bells;
  };
  // The start is "ab cd", position 2, insert on, so a row shows what its key changes. Tab goes
  // from 2 to 8 and, inserting, pushes the old blank on: six new blanks and the old one make seven
  // between "ab" and "cd". Backspace takes the b and steps to 1, while Delete takes the blank and
  // stays at 2. A typed character goes in before the blank and moves the position to 3.
  const Row rows[] = {
      {"Esc", Key::Char(27), "", 0, false, 0},
      {"Ctrl-U", Key::Char(21), "", 0, false, 0},
      {"Backspace", Key::Char(8), "a cd", 1, true, 0},
      {"Delete", Key::Ext(E::Delete), "abcd", 2, true, 0},
      {"Left", Key::Ext(E::Left), "ab cd", 1, false, 0},
      {"Ctrl-]", Key::Char(29), "ab cd", 1, false, 0},
      {"Right", Key::Ext(E::Right), "ab cd", 3, false, 0},
      {"Ctrl-backslash", Key::Char(28), "ab cd", 3, false, 0},
      {"Home", Key::Ext(E::Home), "ab cd", 0, false, 0},
      {"Ctrl-K", Key::Char(11), "ab cd", 0, false, 0},
      {"End", Key::Ext(E::End), "ab cd", 5, false, 0},
      {"Ctrl-N", Key::Char(14), "ab cd", 5, false, 0},
      {"Ctrl-Left", Key::Ext(E::CtrlLeft), "ab cd", 0, false, 0},
      {"Ctrl-B", Key::Char(2), "ab cd", 0, false, 0},
      {"Ctrl-Right", Key::Ext(E::CtrlRight), "ab cd", 3, false, 0},
      {"Ctrl-F", Key::Char(6), "ab cd", 3, false, 0},
      {"Ctrl-End", Key::Ext(E::CtrlEnd), "ab", 2, false, 0},
      {"Ctrl-E", Key::Char(5), "ab", 2, false, 0},
      {"Insert", Key::Ext(E::Insert), "ab cd", 2, false, 0},
      {"Ctrl-R", Key::Char(18), "ab cd", 2, false, 0},
      {"Tab", Key::Char(9), "ab       cd", 8, true, 0},
      {"Ctrl-T", Key::Char(20), "ab cd", 2, true, 0},
      {"Ctrl-J", Key::Char(10), "ab cd", 2, false, 0},
      {"F1", Key::Ext(E::Function, 1), "ab cd", 2, true, 0},
      {"F12", Key::Ext(E::Function, 12), "ab cd", 2, true, 0},
      {"Up", Key::Ext(E::Up), "ab cd", 2, true, 1},
      {"Down", Key::Ext(E::Down), "ab cd", 2, true, 1},
      {"Page Up", Key::Ext(E::PageUp), "ab cd", 2, true, 1},
      {"Page Down", Key::Ext(E::PageDown), "ab cd", 2, true, 1},
      {"Ctrl-Home", Key::Ext(E::CtrlHome), "ab cd", 2, true, 1},
      {"Ctrl-Page Up", Key::Ext(E::CtrlPageUp), "ab cd", 2, true, 1},
      {"Ctrl-Page Down", Key::Ext(E::CtrlPageDown), "ab cd", 2, true, 1},
      {"Shift-Tab", Key::Ext(E::ShiftTab), "ab cd", 2, true, 1},
      {"Ctrl-PrtSc", Key::Ext(E::CtrlPrtSc), "ab cd", 2, true, 1},
      {"Ctrl-2", Key::Ext(E::Ctrl2), "ab cd", 2, true, 1},
      {"NUL", Key::Char(0), "ab cd", 2, true, 1},
      {"Ctrl-G", Key::Char(7), "ab cd", 2, true, 1},
      {"Ctrl-L", Key::Char(12), "ab cd", 2, true, 1},
      {"Ctrl-^", Key::Char(30), "ab cd", 2, true, 1},
      {"Ctrl-_", Key::Char(31), "ab cd", 2, true, 1},
      {"Alt-x", Key::Ext(E::Alt), "ab cd", 2, true, 1},
      {"Shift-F1", Key::Ext(E::ModifiedFunction, 1), "ab cd", 2, true, 1},
      {"a character code page 437 lacks", Key::Ext(E::Untypable), "ab cd", 2, true, 1},
      {"another key", Key::Ext(E::Other), "ab cd", 2, true, 0},
      {"x", Key::Char('x'), "abx cd", 3, true, 0},
      {"127", Key::Char(127), "ab\x7f cd", 3, true, 0},
      {"255", Key::Char(255), "ab\xff cd", 3, true, 0},
      {"Ctrl-A", Key::Char(1), "ab\x01 cd", 3, true, 0},
      {"Ctrl-D", Key::Char(4), "ab\x04 cd", 3, true, 0},
      {"Ctrl-O", Key::Char(15), "ab\x0f cd", 3, true, 0},
      {"Ctrl-P", Key::Char(16), "ab\x10 cd", 3, true, 0},
      {"Ctrl-Q", Key::Char(17), "ab\x11 cd", 3, true, 0},
      {"Ctrl-S", Key::Char(19), "ab\x13 cd", 3, true, 0},
      {"Ctrl-V", Key::Char(22), "ab\x16 cd", 3, true, 0},
      {"Ctrl-W", Key::Char(23), "ab\x17 cd", 3, true, 0},
      {"Ctrl-X", Key::Char(24), "ab\x18 cd", 3, true, 0},
      {"Ctrl-Y", Key::Char(25), "ab\x19 cd", 3, true, 0},
      {"Ctrl-Z", Key::Char(26), "ab\x1a cd", 3, true, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fakes::RecordingDisplay display;
    TextScreen screen{display, nullptr, 5, 1};
    ProbeKeys keys;
    // Insert has to come last of the setup keys, since Home and Right both switch insert mode off.
    keys.Type("ab cd").Press(kHome).Press(kRight).Press(kRight).Press(kInsert).Press(row.key);
    // Taken before Enter is queued: five characters, four setup keys and the key under test make
    // 10, so the state is noted when the editor asks for Enter. Read after Enter it would be 11, a
    // request that never comes, and the state would stay at its defaults.
    keys.probeAt = keys.Remaining();
    keys.Enter();
    LineEditor editor{screen, keys};
    keys.editor = &editor;
    EXPECT_EQ(editor.ReadLine(""), row.line);
    // The line is checked twice, as it stood before Enter and as ReadLine returned it, so a change
    // made by Enter itself would show.
    EXPECT_EQ(keys.seen.line, row.line);
    EXPECT_EQ(keys.seen.position, row.position);
    EXPECT_EQ(keys.seen.insert, row.insert);
    EXPECT_EQ(display.bells, row.bells);
    // Ctrl-T, code 20, is the one key of the table that may switch the label line on; each other
    // key must leave it off.
    EXPECT_EQ(screen.KeyLabelLine(), row.key == Key::Char(20));
  }
}

// Home and Delete turn "abcdef" into "bcdef"; Right moves to position 1, where code 1 overwrites
// the c.
TEST_F(EditorTest, TheLineIsShownAsEdited) {
  screen.MoveCursor(5, 10);
  keys.Type("abcdef").Press(kHome).Press(kDelete).Press(kRight).Press(Key::Char(1));
  keys.Press(kEnter);
  // The literal is split because a hex escape takes every hex digit after it: written in one
  // piece, the d, e and f would become part of the code.
  EXPECT_EQ(editor.ReadLine(""), "b\x01" "def");
  // The shortened line leaves a blank where its last character was; Ctrl-A shows its symbol.
  EXPECT_EQ(Cells(5, 10, 16), "b\x01" "def  ");
  EXPECT_EQ(screen.Cursor(), (CursorPosition{6, 1}));
}

TEST_F(EditorTest, EnterMovesOnFromWhereTheCursorStood) {
  struct Case {
    const char* name;
    int length;          // characters typed from row 6, column 30
    int backs;           // Left presses before Enter
    CursorPosition at;   // where the cursor is after Enter
  };
  // From column 30 a row has room for 51 characters, 30 to 80. The 51st already moves the cursor
  // to row 7, so Enter goes on to row 8, just as it does after 52. In the last case 60 characters
  // put nine on row 7, and 20 steps back lead to position 40, which is column 70 of row 6; Enter
  // then goes to row 7, although the answer's tail stands there.
  const Case cases[] = {
      {"short answer", 10, 0, {7, 1}},
      {"51 characters fill the row", 51, 0, {8, 1}},
      {"52 characters", 52, 0, {8, 1}},
      {"back onto the first row of a two-row answer", 60, 20, {7, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::RecordingDisplay caseDisplay;
    TextScreen caseScreen{caseDisplay, nullptr};
    ScriptedKeys caseKeys;
    LineEditor caseEditor{caseScreen, caseKeys};
    caseScreen.MoveCursor(6, 30);
    const Text answer(static_cast<std::size_t>(c.length), 'x');
    caseKeys.Type(answer);
    // The answer is typed in full before the steps back, so the returned line must still have its
    // whole length wherever Enter is pressed.
    for (int i = 0; i < c.backs; ++i) caseKeys.Press(kLeft);
    caseKeys.Press(kEnter);
    EXPECT_EQ(caseEditor.ReadLine(""), answer);
    EXPECT_EQ(caseScreen.Cursor(), c.at);
  }
}

TEST_F(EditorTest, AnAnswerFromColumn30WrapsAfter51Characters) {
  screen.MoveCursor(6, 30);
  Text answer;
  // The letters run through the alphabet twice, so the 52nd is the second Z, the one looked for on
  // the next row.
  for (int i = 0; i < 52; ++i) answer += static_cast<char>('A' + i % 26);
  // Watch the cursor after 51 characters, before the 52nd arrives.
  struct Probe : ScriptedKeys {
    TextScreen* screen = nullptr;
    std::vector<CursorPosition> seen;
    std::optional<Key> NextKey() override {
      // Noted before the key is taken, so entry n of the list is the cursor after n keys have
      // acted.
      seen.push_back(screen->Cursor());
      return ScriptedKeys::NextKey();
    }
  } probe;
  probe.screen = &screen;
  probe.Type(answer).Enter();
  LineEditor probeEditor{screen, probe};
  EXPECT_EQ(probeEditor.ReadLine(""), answer);
  // Entry 51 is the request for the 52nd character: the cursor has moved to the next row as soon
  // as column 80 was filled, without waiting for a character to go there.
  EXPECT_EQ(probe.seen[51], (CursorPosition{7, 1}));
  EXPECT_EQ(Cells(6, 30, 80), answer.substr(0, 51));
  EXPECT_EQ(screen.CellAt(7, 1).character, 'Z');
  EXPECT_EQ(screen.Cursor(), (CursorPosition{8, 1}));
}

TEST_F(EditorTest, TheMenuPromptLeavesTypingAtColumn68) {
  // The prompt is 53 characters long, its last blank included, and so covers columns 15 to 67.
  // Typing starts at 68 and has 13 columns left, a to m; the n is the first to go over to row 13.
  // A change to the wording moves all of these columns.
  const Text prompt = "Generate [C]arbon copy, [N]ew form or [E]xit to DOS? ";
  screen.MoveCursor(12, 15);
  keys.Type("abcdefghijklmn").Enter();
  EXPECT_EQ(editor.ReadLine(prompt), "abcdefghijklmn");
  EXPECT_EQ(Cells(12, 15, 67), prompt);
  EXPECT_EQ(Cells(12, 68, 80), "abcdefghijklm");
  EXPECT_EQ(screen.CellAt(13, 1).character, 'n');
}

TEST_F(EditorTest, APromptRunsOnOverTheRowEnd) {
  struct Case {
    const char* name;
    int column;
    Text prompt;
    CursorPosition origin;  // where the first typed character shows
  };
  // The origin follows from the prompt's start and length. Ten characters from column 75 put six
  // on row 3 and four on row 4, so typing starts at column 5; from column 71 they end exactly in
  // column 80. An empty prompt writes nothing, so the cursor stays in column 80 and the Q shows
  // there.
  const Case cases[] = {
      // No fresh row before a prompt that does not fit.
      {"longer than the rest of the row", 75, "0123456789", {4, 5}},
      // The cursor rule: a prompt ending in column 80 leaves the origin at column 1 below.
      {"ending in column 80", 71, "0123456789", {4, 1}},
      {"empty prompt at column 80", 80, "", {3, 80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::RecordingDisplay caseDisplay;
    TextScreen caseScreen{caseDisplay, nullptr};
    ScriptedKeys caseKeys;
    LineEditor caseEditor{caseScreen, caseKeys};
    caseScreen.MoveCursor(3, c.column);
    caseKeys.Line("Q");
    EXPECT_EQ(caseEditor.ReadLine(c.prompt), "Q");
    EXPECT_EQ(caseScreen.CellAt(c.origin.row, c.origin.column).character, 'Q');
    // An empty prompt has no first character to look for; its cell holds the Q already checked.
    if (!c.prompt.empty()) {
      EXPECT_EQ(caseScreen.CellAt(3, c.column).character, '0');
    }
  }
}

TEST_F(EditorTest, ALineOnRow24ScrollsTheScrollingAreaOnly) {
  // Row 25 gets a text of its own first, so that a scroll reaching too far down would show.
  screen.MoveCursor(25, 1);
  screen.WriteText("row 25");
  screen.MoveCursor(24, 30);
  keys.Type(Text(60, 'y')).Enter();
  EXPECT_EQ(editor.ReadLine(""), Text(60, 'y'));
  // One scroll for the answer's second row, one for Enter.
  EXPECT_EQ(Cells(22, 30, 80), Text(51, 'y'));
  EXPECT_EQ(Cells(23, 1, 10), Text(9, 'y') + " ");
  EXPECT_EQ(Cells(24), Text(80, ' '));
  EXPECT_EQ(Cells(25, 1, 6), "row 25");
  EXPECT_EQ(screen.Cursor(), (CursorPosition{24, 1}));
  EXPECT_EQ(display.scrolls, 2);
}

TEST_F(EditorTest, FullLineRefusesWhatDoesNotFit) {
  // The line consists of one letter throughout, so a text with its first character cut off equals
  // one with its last cut off; the expected values below rely on this.
  const Text full(kMaxLineLength, 'a');
  struct Case {
    const char* name;
    std::vector<std::function<void(ScriptedKeys&)>> steps;
    Text expected;
    int bells;
  };
  // A bell goes with a key that would make the line longer. Right at the end counts among them,
  // because there it types a blank, while overwriting inside the line keeps the length and is
  // accepted. Backspace and Delete each free one place, which the x then fills without a bell.
  const Case cases[] = {
      {"typed at the end", {T("x")}, full, 1},
      {"typed in insert mode", {K(kHome), K(kInsert), T("x")}, full, 1},
      {"overwrite inside", {K(kHome), T("x")}, "x" + full.substr(1), 0},
      {"Right at the end", {K(kRight)}, full, 1},
      {"Tab at the end", {K(kTab)}, full, 1},
      {"Backspace makes room", {K(kBackspace), T("x")}, full.substr(1) + "x", 0},
      {"Delete makes room for insert", {K(kHome), K(kDelete), K(kInsert), T("x")}, "x" + full.substr(1), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::RecordingDisplay caseDisplay;
    TextScreen caseScreen{caseDisplay, nullptr, 2, 1};
    ScriptedKeys caseKeys;
    // The line is filled partly by type-ahead and partly key by key; neither way may ring the bell
    // before the steps of the case begin.
    caseKeys.TypeAhead(full.substr(0, 200)).Type(full.substr(200));
    for (const auto& step : c.steps) step(caseKeys);
    caseKeys.Enter();
    LineEditor caseEditor{caseScreen, caseKeys};
    EXPECT_EQ(caseEditor.ReadLine(""), c.expected);
    EXPECT_EQ(caseDisplay.bells, c.bells);
  }
}

TEST_F(EditorTest, TypedAheadCharactersArePlacedInGroupsOf16) {
  // 240 characters, then 20 more: typed ahead they come as groups of 16 and 4, and the 16 do not
  // fit; one at a time, 15 fit and each of the last 5 is refused.
  struct Case {
    const char* name;
    bool typedAhead;
    std::size_t length;
    int bells;
  };
  // A group is taken or refused as a whole and rings once: the 16 would make 256 and are dropped,
  // then the 4 fit and give 244. Singly, the line grows to 255 and each further key rings.
  const Case cases[] = {
      {"typed ahead", true, 244, 1},
      {"each after a wait", false, 255, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::RecordingDisplay caseDisplay;
    TextScreen caseScreen{caseDisplay, nullptr, 2, 1};
    ScriptedKeys caseKeys;
    // These 240 come one by one in both cases, so the only difference between the cases is how the
    // last 20 arrive.
    caseKeys.Type(Text(240, 'a'));
    if (c.typedAhead) {
      caseKeys.Burst(Text(20, 'b'));
    } else {
      caseKeys.Type(Text(20, 'b'));
    }
    caseKeys.Enter();
    LineEditor caseEditor{caseScreen, caseKeys};
    EXPECT_EQ(caseEditor.ReadLine("").size(), c.length);
    EXPECT_EQ(caseDisplay.bells, c.bells);
  }
}

TEST_F(EditorTest, TheGroupIsPlacedBeforeAnotherKeyActs) {
  // Home sits in the type-ahead right behind "cd". If it acted before the gathered "cd" was
  // placed, those two would overwrite "ab" from position 0 instead of following it.
  keys.Type("ab").TypeAhead("cd").TypeAhead({kHome}).TypeAhead("X").Enter();
  EXPECT_EQ(editor.ReadLine(""), "Xbcd");
}

TEST_F(EditorTest, TypeAheadInInsertModeRewritesTheTailOncePerGroup) {
  // A tail whose every cell changes its look when it moves, on displays that move no cells: what
  // reaches them is what the editor rewrote.
  Text tail;
  // The letters repeat only after 20, so neither a move by one cell nor a move by up to 16 puts
  // the same letter back on its cell, and each move of the tail has to be written out.
  for (int i = 0; i < 100; ++i) tail += static_cast<char>('b' + i % 20);
  display.acceptShifts = false;
  // The first a is pressed singly and the other 15 are typed ahead, which stays below the 16 of a
  // full group, so they go in together.
  keys.Type(tail).Press(kHome).Press(kInsert).Press(Key::Char('a')).TypeAhead(Text(15, 'a'));
  keys.Enter();
  EXPECT_EQ(editor.ReadLine(""), Text(16, 'a') + tail);
  // The same text is entered again with a wait before each key. Both displays bear the cost of
  // typing the tail; after that the first needs about two rewrites and this one 16, far enough
  // apart for the factor of 4 to leave room for small differences.
  fakes::RecordingDisplay perKeyDisplay;
  perKeyDisplay.acceptShifts = false;
  TextScreen perKeyScreen{perKeyDisplay, nullptr};
  ScriptedKeys perKey;
  perKey.Type(tail).Press(kHome).Press(kInsert).Type(Text(16, 'a')).Enter();
  LineEditor perKeyEditor{perKeyScreen, perKey};
  EXPECT_EQ(perKeyEditor.ReadLine(""), Text(16, 'a') + tail);
  // One key at a time costs a rewrite of the tail per key; typed ahead, the 15 share one.
  EXPECT_LT(display.copiedCells * 4, perKeyDisplay.copiedCells);
}

TEST_F(EditorTest, EachEntryStartsInOverwriteMode) {
  keys.Press(kInsert).Enter().Type("abc").Press(kHome).Type("X").Enter();
  EXPECT_EQ(editor.ReadLine(""), "");
  EXPECT_EQ(editor.ReadLine(""), "Xbc");
}

TEST_F(EditorTest, TheCursorShowsOnlyWhileWaiting) {
  struct Probe : ScriptedKeys {
    fakes::RecordingDisplay* display = nullptr;
    std::vector<CursorStyle> styles;
    std::vector<int> flushes;
    std::optional<Key> NextKey() override {
      // Style and flush count are noted at the moment the editor asks for a key, which is when it
      // has to have the screen ready for the wait.
      styles.push_back(display->cursorStyle);
      flushes.push_back(display->flushes);
      return ScriptedKeys::NextKey();
    }
  } probe;
  probe.display = &display;
  probe.Type("a").Press(kInsert).Type("b").TypeAhead("c").Enter();
  LineEditor probeEditor{screen, probe};
  EXPECT_EQ(probeEditor.ReadLine(""), "abc");
  // One style for each of the five requests. Insert changes the underline to the half block from
  // the third request on; the c is already there when it is asked for, so the cursor stays hidden
  // for it, and it comes back for the wait before Enter.
  const std::vector<CursorStyle> expected = {CursorStyle::Underline, CursorStyle::Underline,
                                             CursorStyle::HalfBlock, CursorStyle::Hidden,
                                             CursorStyle::HalfBlock};
  EXPECT_EQ(probe.styles, expected);
  // A flush before each of the four waits, none before the key typed ahead.
  EXPECT_EQ(probe.flushes, (std::vector<int>{1, 2, 3, 3, 4}));
  // The cursor must be hidden again once the entry is over, or it would show while the program
  // works.
  EXPECT_EQ(display.cursorStyle, CursorStyle::Hidden);
}

TEST_F(EditorTest, CtrlTSwitchesTheKeyLabelLine) {
  screen.SetColour(14, 1, 0);
  screen.MoveCursor(10, 5);
  keys.Type("ab").Press(Key::Char(20)).Enter();
  EXPECT_EQ(editor.ReadLine(""), "ab");
  EXPECT_TRUE(screen.KeyLabelLine());
  // Each of the ten labels takes eight columns, so the second starts at column 9 and the tenth at
  // 1 + 9 * 8 = 73.
  EXPECT_EQ(Cells(25, 1, 10), "1       2 ");
  EXPECT_EQ(Cells(25, 73, 75), "10 ");

  // The line is on from the entry before, so three switches leave it off. The c typed between them
  // must come through as the only text of the entry.
  keys.Press(Key::Char(20)).Type("c").Press(Key::Char(20)).Press(Key::Char(20)).Enter();
  EXPECT_EQ(editor.ReadLine(""), "c");
  EXPECT_FALSE(screen.KeyLabelLine());
  EXPECT_EQ(Cells(25), Text(80, ' '));
  // Blanking the row also colours it: the cells carry the foreground 14 and background 1 set at
  // the top, not the colours of the labels.
  EXPECT_EQ(screen.CellAt(25, 1).foreground, 14);
  EXPECT_EQ(screen.CellAt(25, 1).background, 1);
  // The first entry was on row 10 and its Enter led to row 11, so switching row 25 on and off must
  // not have moved the place of the second entry.
  EXPECT_EQ(screen.CellAt(11, 1).character, 'c');
}

TEST_F(EditorTest, BreakEndsTheProgramWithTheCursorAtTheEnd) {
  const Key breaks[] = {Key::Char(3), Key::Ext(ExtendedKey::CtrlBreak)};
  for (const Key& breakKey : breaks) {
    SCOPED_TRACE(breakKey.IsCharacter() ? "Ctrl-C" : "Ctrl-Break");
    fakes::RecordingDisplay caseDisplay;
    TextScreen caseScreen{caseDisplay, nullptr};
    ScriptedKeys caseKeys;
    LineEditor caseEditor{caseScreen, caseKeys};
    caseScreen.MoveCursor(12, 68);
    // Home puts the edit position back to the start, so the cursor can only be found behind the
    // text if the break moves it there. The last two calls put keys on both sides of a wait: some
    // are already there at the break, the others come later.
    caseKeys.Type("abc").Press(kHome).Press(breakKey).TypeAhead("typed ahead").Type("later");
    try {
      caseEditor.ReadLine("");
      // A break must leave ReadLine by an exception; without this line a normal return would pass
      // unnoticed.
      ADD_FAILURE() << "ReadLine returned";
    } catch (const runtime::ProgramEnd& end) {
      EXPECT_EQ(end.Kind(), runtime::EndKind::Break);
      EXPECT_EQ(end.ConsoleText(), "*Break*");
    }
    // The text covers columns 68 to 70. The cursor at 71 lets "*Break*" follow the text instead of
    // overwriting it.
    EXPECT_EQ(caseScreen.Cursor(), (CursorPosition{12, 71}));
    EXPECT_EQ(caseKeys.Discards(), 1);
    EXPECT_EQ(caseKeys.Remaining(), 5u);  // only the type-ahead went
  }
}

TEST(RedirectedInput, BytesActAsTheirKeys) {
  struct Case {
    const char* name;
    std::string_view input;
    std::vector<Text> lines;
    int bells;
    // With CR LF lines the CR ends the entry, so the LF behind the last line stays in the input
    // and counts as 1.
    std::size_t left = 0;  // bytes not taken
  };
  using namespace std::string_view_literals;
  // The LF that an entry finds first acts as Ctrl-J and adds nothing to the line. The byte 0 case
  // needs the sv suffix, since a plain literal would end at that byte. In the control byte case
  // Backspace and d give "abd", 0x0B goes to the start where X replaces the a, 0x0E goes to the
  // end at 3, Tab adds five blanks up to 8, and Y follows.
  const Case cases[] = {
      // Each LF is taken by the following entry.
      {"CR LF lines", "abc\r\nde\r\n", {"abc", "de"}, 0, 1},
      {"LF alone does nothing", "a\nb\r", {"ab"}, 0},
      {"byte 0 types 254", "a\0b\r"sv, {"a\xfe" "b"}, 0},
      {"byte 254 is refused", "a\xfe" "b\r", {"ab"}, 1},
      {"control bytes edit", "abc\bd\x0bX\x0e\tY\r", {"Xbd     Y"}, 0},
      {"Ctrl-T is not typed", "a\x14\r", {"a"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::RecordingDisplay display;
    TextScreen screen{display, nullptr};
    ScriptedKeys keys = ScriptedKeys::RedirectedInput(c.input);
    LineEditor editor{screen, keys};
    // One editor and one key source serve all the lines, so what an entry leaves in the input is
    // what the next one starts with.
    for (const Text& line : c.lines) EXPECT_EQ(editor.ReadLine(""), line);
    EXPECT_EQ(display.bells, c.bells);
    EXPECT_EQ(keys.Remaining(), c.left);
  }
}

TEST(RedirectedInput, RunningOutRaisesError62) {
  // The first input fails at once. The second gives one whole line and then "de" without a CR: the
  // unfinished line is not returned, the error is raised in its place.
  const std::string_view inputs[] = {"", "abc\r\nde"};
  for (std::string_view input : inputs) {
    SCOPED_TRACE(std::string(input));
    fakes::RecordingDisplay display;
    TextScreen screen{display, nullptr, 3, 1};
    ScriptedKeys keys = ScriptedKeys::RedirectedInput(input);
    LineEditor editor{screen, keys};
    if (!input.empty()) {
      EXPECT_EQ(editor.ReadLine(""), "abc");
    }
    ExpectRaises(runtime::ErrorNumber::InputPastEndOfFile, editor.ReadLine(""));
  }
}

TEST(RedirectedInput, IsShownWithoutAFlushPerByte) {
  fakes::RecordingDisplay display;
  TextScreen screen{display, nullptr, 3, 1};
  const Text line(240, 'q');
  // The 240 characters are 15 full groups and fill rows 3 to 5. Code 0x0B then goes back to the
  // start, so the 20 after it overwrite and the length stays at 240.
  ScriptedKeys keys = ScriptedKeys::RedirectedInput(line + "\x0b" + Text(20, 'r') + "\r");
  LineEditor editor{screen, keys};
  // Groups of 16 are placed as they gather, so the 20 overwrite as 16 and 4.
  EXPECT_EQ(editor.ReadLine(""), Text(20, 'r') + Text(220, 'q'));
  // Nothing waits for keys, so nothing is flushed: the next pause or the end sends the screen.
  EXPECT_EQ(display.flushes, 0);
  EXPECT_EQ(screen.CellAt(3, 1).character, 'r');
  // Enter moves on from where the cursor stood, after the first group.
  EXPECT_EQ(screen.Cursor(), (CursorPosition{4, 1}));
  EXPECT_EQ(display.cursorStyle, CursorStyle::Hidden);
}

TEST(RedirectedInput, TypeAheadPastTheLimitIsRefusedAsAGroup) {
  fakes::RecordingDisplay display;
  TextScreen screen{display, nullptr};
  // The 250 are 15 groups and a rest of 10, which only 0x0E brings into the line. The 7 behind it
  // would make 257, so they are refused together with one bell, although 5 of them would have
  // fitted. The literal is split because b to f are hex digits and would run into the escape.
  ScriptedKeys keys = ScriptedKeys::RedirectedInput(Text(250, 'a') + "\x0e" "bcdefgh\r");
  LineEditor editor{screen, keys};
  // Ctrl-N places what has gathered; the 7 that follow come as one group, which does not fit.
  EXPECT_EQ(editor.ReadLine("").size(), 250u);
  EXPECT_EQ(display.bells, 1);
}

TEST(RedirectedOutput, TheLineGoesToStandardOutput) {
  struct Case {
    const char* name;
    bool inputRedirected;
    std::vector<Key> keys;
    std::string bytes;
    // False when the input is redirected as well: then the screen model must stay untouched,
    // cursor included.
    bool screenShowsLine;
  };
  // On Enter the output gets what stands from the edit position on, then the whole line. With the
  // position at the end that rest is empty and "? abc" comes out. In the second case Home and
  // Right leave position 1 of "abcd", so "bcd" goes before "abcd".
  const Case cases[] = {
      {"typed at the console", false, {Key::Char('a'), Key::Char('b'), Key::Char('c'), kEnter}, "? abc\r\n", true},
      {"the rest of the line goes first", false,
       {Key::Char('a'), Key::Char('b'), Key::Char('c'), Key::Char('d'), kHome, kRight, kEnter}, "? bcdabcd\r\n", true},
      {"both redirected", true, {Key::Char('a'), Key::Char('b'), Key::Char('c'), kEnter}, "? abc\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::RecordingDisplay display;
    fakes::RecordingPlainOutput output;
    // The second argument, null in the other tests, is what makes the screen treat standard output
    // as redirected.
    TextScreen screen{display, &output, 5, 1};
    ScriptedKeys keys(c.inputRedirected);
    for (const Key& key : c.keys) keys.Press(key);
    LineEditor editor{screen, keys};
    editor.ReadLine("? ");
    EXPECT_EQ(output.bytes, c.bytes);
    if (c.screenShowsLine) {
      // The first cell holds the a and not the question mark: the prompt went to the output alone,
      // and the entry on the screen starts where the cursor stood.
      EXPECT_EQ(screen.CellAt(5, 1).character, 'a');
      EXPECT_EQ(screen.Cursor(), (CursorPosition{6, 1}));
    } else {
      EXPECT_EQ(display.copiedCells, 0);
      EXPECT_EQ(screen.Cursor(), (CursorPosition{5, 1}));
    }
  }
}

}  // namespace
}  // namespace console
