// Tests of the text screen model: the character rule, the fit rule, scrolling, colours, row 25,
// the errors and the plain bytes of a redirected standard output.
#include "console/TextScreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "fakes/ExpectRaises.h"
#include "fakes/RecordingDisplay.h"
#include "fakes/ScreenText.h"

namespace console {

// Readable failures: gtest finds these printers next to the types.
void PrintTo(const CursorPosition& position, std::ostream* out) {
  *out << "(" << position.row << ", " << position.column << ")";
}
// The character is printed as its numeric code, so 'x' appears as '120' and control codes or
// blanks stay readable in a failure message.
void PrintTo(const Cell& cell, std::ostream* out) {
  *out << "'" << static_cast<int>(cell.character) << "' " << static_cast<int>(cell.foreground) << " on "
       << static_cast<int>(cell.background);
}

namespace {

using runtime::ErrorNumber;
using runtime::Text;

// Each test gets its own fixture object, so display and plain start empty. Tests that loop over a
// table build a local display per case instead, because the counters for scrolls, bells and copied
// cells would otherwise carry over from one case to the next.
class TextScreenTest : public ::testing::Test {
 protected:
  // Gives every row 1 to 25 a recognisable letter: 'A' for row 1, 'B' for row 2, and so on.
  static void FillRows(TextScreen& screen) {
    // The move at the start of each row matters. A glyph in column 80 leaves the cursor at column
    // 81, and a further glyph there would wrap; wrapping on from row 24 would scroll rows 1 to 24
    // instead of reaching row 25. Filling row 25 to its end causes no scroll either, since nothing
    // follows it.
    for (int row = 1; row <= kRows; ++row) {
      screen.MoveCursor(row, 1);
      for (int column = 1; column <= kColumns; ++column) screen.PutGlyph(static_cast<std::uint8_t>('A' + row - 1));
    }
  }

  // Call Flush first, because changed cells reach the display at a flush. The fatal assertion
  // leaves this helper at the first differing cell, but the calling test carries on. It reads the
  // fixture's display, so it is no use for a screen built on a local one.
  void ExpectMirrorEqualsModel(const TextScreen& screen) {
    for (int row = 1; row <= kRows; ++row) {
      for (int column = 1; column <= kColumns; ++column) {
        // A blank shows no foreground, so the model need not send a blank that only changed that.
        ASSERT_TRUE(LooksSame(display.At(row, column), screen.CellAt(row, column)))
            << "row " << row << ", column " << column << ": " << testing::PrintToString(display.At(row, column))
            << " shown, " << testing::PrintToString(screen.CellAt(row, column)) << " in the model";
      }
    }
  }

  fakes::RecordingDisplay display;
  fakes::RecordingPlainOutput plain;
};

TEST_F(TextScreenTest, StartKeepsTheShellsScreenAndMovesOffRow25) {
  {
    // The second argument chooses the output: nullptr means text goes to the screen model, while a
    // plain output means standard output is redirected. The last two arguments are the cursor row
    // and column the shell left behind.
    TextScreen screen(display, nullptr, 10, 5);
    EXPECT_EQ(screen.Cursor(), (CursorPosition{10, 5}));
    EXPECT_TRUE(display.log.empty()) << "the display was told of cells the program never wrote";
    screen.Flush();
    EXPECT_EQ(display.cursorRow, 10);
    EXPECT_EQ(display.cursorColumn, 5);
  }
  fakes::RecordingDisplay bottom;
  // Starting on row 25 scrolls once and puts the cursor on row 24 in the same column. The scroll
  // is passed on as a scroll, so no cells are copied, and the new row 24 is blank in 7 on 0.
  TextScreen screen(bottom, nullptr, 25, 12);
  EXPECT_EQ(screen.Cursor(), (CursorPosition{24, 12}));
  EXPECT_EQ(bottom.scrolls, 1);
  EXPECT_EQ(bottom.copiedCells, 0);
  EXPECT_EQ(screen.CellAt(24, 1), (Cell{' ', 7, 0}));
}

TEST_F(TextScreenTest, FitRuleStartsATextThatDoesNotFitOnAFreshRow) {
  struct Case {
    int column;
    std::size_t length;
    CursorPosition first;  // where the text's first character lands
    CursorPosition after;
  };
  // A text fits when column + length - 1 is at most 80. From column 75 ten characters would end at
  // 84, so row 6 is started; from 71 they end at exactly 80. From column 1, 200 characters fill
  // rows 5 and 6 and put 40 in row 7, which leaves the cursor at column 41.
  const Case cases[] = {
      {75, 10, {6, 1}, {6, 11}},   // does not fit: a fresh row first
      {71, 10, {5, 71}, {5, 81}},  // fits exactly and leaves the cursor past the end
      {1, 80, {5, 1}, {5, 81}},
      {2, 79, {5, 2}, {5, 81}},
      {2, 80, {6, 1}, {6, 81}},
      {1, 200, {5, 1}, {7, 41}},  // from column 1 no fresh row, however long
      {81, 1, {6, 1}, {6, 2}},
      {81, 0, {5, 81}, {5, 81}},  // the empty text writes nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("column " + std::to_string(c.column) + ", length " + std::to_string(c.length));
    fakes::RecordingDisplay local;
    TextScreen screen(local, nullptr, 5, 1);
    // MoveCursor rejects column 81, so the position past the end has to be reached by writing a
    // glyph in column 80.
    if (c.column == 81) {
      screen.MoveCursor(5, 80);
      screen.PutGlyph('.');
    } else {
      screen.MoveCursor(5, c.column);
    }
    screen.WriteText(Text(c.length, 'x'));
    EXPECT_EQ(screen.Cursor(), c.after);
    // The empty text has no first character to look for, and its expected position, column 81, is
    // not a cell.
    if (c.length > 0) {
      EXPECT_EQ(screen.CellAt(c.first.row, c.first.column).character, 'x');
    }
  }
}

TEST_F(TextScreenTest, WriteLineEndsWithOneNewLineAndScrollsFromRows24And25) {
  struct Case {
    int row;
    std::size_t length;
    CursorPosition after;
    int scrolls;
  };
  // The wrap after column 80 is held back until another character arrives. Eighty characters on
  // row 3 therefore leave the cursor at (3, 81), and the closing NewLine moves it to (4, 1), not
  // (5, 1).
  const Case cases[] = {
      {3, 80, {4, 1}, 0},  // a full row is one new row, not two
      {3, 200, {6, 1}, 0},
      {3, 0, {4, 1}, 0},
      {24, 0, {24, 1}, 1},
      {25, 0, {24, 1}, 1},
      {24, 80, {24, 1}, 1},
      {23, 81, {24, 1}, 1},  // wraps onto row 24, then the NewLine scrolls
      {25, 81, {24, 1}, 2},  // row 25 wraps by scrolling rows 1 to 24, then the NewLine scrolls again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("row " + std::to_string(c.row) + ", length " + std::to_string(c.length));
    fakes::RecordingDisplay local;
    TextScreen screen(local, nullptr);
    FillRows(screen);
    screen.MoveCursor(c.row, 1);
    screen.WriteLine(Text(c.length, 'x'));
    EXPECT_EQ(screen.Cursor(), c.after);
    EXPECT_EQ(local.scrolls, c.scrolls);
    // A text written on row 25 overwrites its letters, so the check for an untouched row, 'Y'
    // being the 25th letter, is limited to the cases that write nothing there.
    if (c.row != 25 || c.length == 0) {
      EXPECT_EQ(fakes::RowText(screen.Cells(), 25), std::string(80, 'Y'));
    }
  }
}

TEST_F(TextScreenTest, ScrollMovesRows1To24UpAndKeepsRow25) {
  TextScreen screen(display, nullptr);
  FillRows(screen);
  // The colour changes after the fill, so the blanks brought in by a scroll can be told apart from
  // cells that were there before.
  screen.SetColour(14, 3);
  // A NewLine on row 25 acts like one on row 24: it scrolls rows 1 to 24 and goes to (24, 1).
  // After both, the 'X' of row 24 stands in row 22, and rows 23 and 24 are new blanks in the
  // current colours.
  for (int row : {24, 25}) {
    SCOPED_TRACE("NewLine on row " + std::to_string(row));
    screen.MoveCursor(row, 40);
    screen.NewLine();
    EXPECT_EQ(screen.Cursor(), (CursorPosition{24, 1}));
  }
  EXPECT_EQ(fakes::RowText(screen.Cells(), 1), std::string(80, 'C'));  // rows 1 and 2 are gone
  EXPECT_EQ(fakes::RowText(screen.Cells(), 22), std::string(80, 'X'));
  EXPECT_EQ(screen.CellAt(23, 1), (Cell{' ', 14, 3}));
  EXPECT_EQ(screen.CellAt(24, 80), (Cell{' ', 14, 3}));
  EXPECT_EQ(fakes::RowText(screen.Cells(), 25), std::string(80, 'Y'));
  EXPECT_EQ(display.scrolls, 2);
}

TEST_F(TextScreenTest, WriteRunOnTakesNoFreshRowFirst) {
  TextScreen screen(display, nullptr);
  screen.MoveCursor(24, 75);
  // Six digits fill columns 75 to 80 of row 24. The '6' then forces the scroll, which carries '0'
  // to '5' up to row 23, and '6' to '9' take columns 1 to 4. The bell rings without moving the
  // cursor from column 5. WriteText would have started a fresh row before the '0'.
  screen.WriteRunOn("0123456789\a");
  EXPECT_EQ(screen.CellAt(24, 1).character, '6');  // the row scrolled when the text ran over its end
  EXPECT_EQ(screen.CellAt(23, 75).character, '0');
  EXPECT_EQ(screen.Cursor(), (CursorPosition{24, 5}));
  EXPECT_EQ(display.bells, 1);

  fakes::RecordingDisplay local;
  TextScreen redirected(local, &plain);
  redirected.WriteText(Text(75, 'x'));
  // The run-on digits pass column 80 without a line break of their own. Their LF goes out as CR LF
  // and sets the count back to column 1, which is why "abc" follows with no further break.
  redirected.WriteRunOn("0123456789\n");
  redirected.WriteText("abc");  // the column counting went on from the run-on text
  EXPECT_EQ(plain.bytes, Text(75, 'x') + "0123456789\r\nabc");
  EXPECT_EQ(local.copiedCells, 0);
}

TEST_F(TextScreenTest, WrapAfterColumn80) {
  TextScreen screen(display, nullptr);
  screen.MoveCursor(10, 80);
  // A glyph in column 80 does not wrap at once. The cursor rests at column 81, and it is the next
  // glyph that moves to the following row.
  screen.PutGlyph('a');
  EXPECT_EQ(screen.Cursor(), (CursorPosition{10, 81}));
  screen.PutGlyph('b');
  EXPECT_EQ(screen.CellAt(11, 1).character, 'b');
  EXPECT_EQ(screen.Cursor(), (CursorPosition{11, 2}));

  FillRows(screen);
  screen.MoveCursor(24, 80);
  // Two characters from column 80 would end at 81, so nothing is written in the old row. Its 'X'
  // in column 80 moves up to row 23 intact.
  screen.WriteText("cd");  // does not fit: a fresh row first, which scrolls
  EXPECT_EQ(screen.CellAt(24, 1).character, 'c');
  EXPECT_EQ(screen.CellAt(23, 80).character, 'X');
  EXPECT_EQ(fakes::RowText(screen.Cells(), 25), std::string(80, 'Y'));
}

TEST_F(TextScreenTest, TabWritesBlanksToTheNextStop) {
  struct Case {
    int column;
    CursorPosition after;
    int firstBlank;  // columns firstBlank .. after.column - 1 of the row `after.row` are blank
  };
  // Tab stops lie at columns 9, 17 and so on up to 73, with 81, the position past the end, as the
  // last. From column 75 a TAB blanks columns 75 to 80 and leaves the cursor at 81 on the same
  // row.
  const Case cases[] = {
      {1, {5, 9}, 1}, {8, {5, 9}, 8}, {9, {5, 17}, 9}, {73, {5, 81}, 73}, {75, {5, 81}, 75}, {80, {5, 81}, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("TAB at column " + std::to_string(c.column));
    fakes::RecordingDisplay local;
    TextScreen screen(local, nullptr);
    FillRows(screen);
    screen.MoveCursor(5, c.column);
    screen.WriteText("\t");
    EXPECT_EQ(screen.Cursor(), c.after);
    for (int column = 1; column <= kColumns; ++column) {
      // Blanks replace what the row held, and the cells on either side keep their 'E'. A TAB is
      // therefore a write of blanks and not just a cursor move.
      const bool blank = column >= c.firstBlank && column < c.after.column;
      EXPECT_EQ(screen.CellAt(5, column).character, blank ? ' ' : 'E') << "column " << column;
    }
  }
  TextScreen screen(display, nullptr);
  screen.MoveCursor(5, 80);
  screen.PutGlyph('z');
  screen.WriteText("a\t");  // at column 81: a fresh row, then 'a' and blanks to column 9
  EXPECT_EQ(screen.Cursor(), (CursorPosition{6, 9}));

  // A TAB that follows a character written in column 80 of the same text starts the next row.
  screen.MoveCursor(8, 1);
  // The text starts in column 1, so the fit rule adds no fresh row. The 80 glyphs leave the cursor
  // at (8, 81), and the TAB has to wrap first, blanking columns 1 to 8 of row 9.
  screen.WriteText(std::string(80, 'x') + "\t");
  EXPECT_EQ(screen.Cursor(), (CursorPosition{9, 9}));
  EXPECT_EQ(screen.CellAt(9, 1).character, ' ');
}

TEST_F(TextScreenTest, ControlCharactersMoveTheCursorAndStoreNothing) {
  struct Case {
    std::uint8_t character;
    CursorPosition from;
    CursorPosition to;
  };
  // Codes 28 to 31 step right, left, up and down. Right and left cross row ends, so 28 at (5, 80)
  // goes to (6, 1), but no step passes between rows 24 and 25 or scrolls: 28 at (24, 80) and 29 at
  // (25, 1) stay put.
  const Case cases[] = {
      {7, {5, 10}, {5, 10}},   {10, {5, 10}, {6, 1}},   {13, {5, 10}, {6, 1}},   {11, {5, 10}, {1, 1}},
      {12, {5, 10}, {1, 1}},   {28, {5, 10}, {5, 11}},  {28, {5, 80}, {6, 1}},   {28, {24, 80}, {24, 80}},
      {28, {25, 80}, {25, 80}}, {28, {25, 5}, {25, 6}}, {29, {5, 10}, {5, 9}},   {29, {5, 1}, {4, 80}},
      {29, {1, 1}, {1, 1}},    {29, {25, 1}, {25, 1}},  {29, {24, 1}, {23, 80}}, {30, {5, 3}, {4, 3}},
      {30, {1, 3}, {1, 3}},    {30, {25, 3}, {25, 3}},  {31, {5, 3}, {6, 3}},    {31, {24, 3}, {24, 3}},
      {31, {25, 3}, {25, 3}},  {31, {1, 3}, {2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("character " + std::to_string(c.character) + " at " + std::to_string(c.from.row) + "," +
                 std::to_string(c.from.column));
    fakes::RecordingDisplay local;
    TextScreen screen(local, nullptr);
    FillRows(screen);
    screen.MoveCursor(c.from.row, c.from.column);
    screen.WriteText(Text(1, static_cast<char>(c.character)));
    EXPECT_EQ(screen.Cursor(), c.to);
    // Code 12 clears the screen, so the starting cell becomes a blank. After any other code in the
    // table it must still hold its row's letter.
    const std::uint8_t expected = c.character == 12 ? ' ' : static_cast<std::uint8_t>('A' + c.from.row - 1);
    EXPECT_EQ(screen.CellAt(c.from.row, c.from.column).character, expected);
    EXPECT_EQ(local.bells, c.character == 7 ? 1 : 0);
    EXPECT_EQ(local.scrolls, 0);
  }
  // LF and CR on row 24 scroll like any NewLine.
  TextScreen screen(display, nullptr);
  screen.MoveCursor(24, 10);
  // CR and LF each count as a full NewLine, so the pair scrolls twice from row 24.
  screen.WriteText("\r\n");
  EXPECT_EQ(screen.Cursor(), (CursorPosition{24, 1}));
  EXPECT_EQ(display.scrolls, 2);
}

TEST_F(TextScreenTest, EveryOtherCodeIsPrintedAsItsGlyph) {
  const std::set<int> controls = {7, 9, 10, 11, 12, 13, 28, 29, 30, 31};
  for (int code = 0; code <= 255; ++code) {
    if (controls.contains(code)) continue;
    SCOPED_TRACE("code " + std::to_string(code));
    fakes::RecordingDisplay local;
    TextScreen screen(local, nullptr);
    screen.MoveCursor(5, 10);
    // Codes above 127 turn negative where char is signed. The comparison with the int code below
    // proves that the cell holds the full 0 to 255 range.
    screen.WriteText(Text(1, static_cast<char>(code)));
    EXPECT_EQ(screen.CellAt(5, 10).character, code);
    EXPECT_EQ(screen.Cursor(), (CursorPosition{5, 11}));  // 8 included: it does not step back
    EXPECT_EQ(local.bells, 0);
  }
}

TEST_F(TextScreenTest, PutGlyphShowsControlCodesAndCursorBackCrossesRows) {
  TextScreen screen(display, nullptr);
  screen.MoveCursor(5, 1);
  // PutGlyph bypasses the meaning of control codes: six of them fill six cells, the cursor ends at
  // column 7, and no bell rings. WriteText would act on the same codes.
  for (int code : {7, 9, 10, 12, 13, 28}) screen.PutGlyph(static_cast<std::uint8_t>(code));
  EXPECT_EQ(fakes::RowText(screen.Cells(), 5).substr(0, 6), "\a\t\n\f\r\x1c");
  EXPECT_EQ(screen.Cursor(), (CursorPosition{5, 7}));
  EXPECT_EQ(display.bells, 0);

  struct Case {
    CursorPosition from;
    CursorPosition to;
  };
  // Unlike code 29 in a text, CursorBack does cross from (25, 1) to (24, 80). It stops at (1, 1).
  const Case cases[] = {{{5, 7}, {5, 6}}, {{5, 1}, {4, 80}}, {{25, 1}, {24, 80}}, {{1, 1}, {1, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE("CursorBack from " + std::to_string(c.from.row) + "," + std::to_string(c.from.column));
    screen.MoveCursor(c.from.row, c.from.column);
    screen.CursorBack();
    EXPECT_EQ(screen.Cursor(), c.to);
  }
  screen.MoveCursor(5, 80);
  screen.PutGlyph('a');
  screen.CursorBack();  // from past the end back onto column 80
  EXPECT_EQ(screen.Cursor(), (CursorPosition{5, 80}));
}

TEST_F(TextScreenTest, KeyLabelRowShowsTheTenNumbers) {
  std::string labels(80, ' ');
  // Key n starts at index (n - 1) * 8, so key 2 is at index 8, which is column 9. Key 10 needs two
  // digits, at indexes 72 and 73, that is columns 73 and 74.
  for (std::size_t key = 1; key <= 9; ++key) labels[(key - 1) * 8] = static_cast<char>('0' + key);
  labels[72] = '1';
  labels[73] = '0';

  TextScreen screen(display, nullptr);
  screen.SetColour(10, 1);
  screen.MoveCursor(7, 33);
  // The labels are drawn into the model at once in the current colours, and the cursor keeps its
  // place. The display receives them at the Flush below.
  screen.SetKeyLabelLine(true);
  EXPECT_EQ(fakes::RowText(screen.Cells(), 25), labels);
  EXPECT_EQ(screen.CellAt(25, 80), (Cell{' ', 10, 1}));
  EXPECT_EQ(screen.CellAt(25, 73), (Cell{'1', 10, 1}));
  EXPECT_EQ(screen.Cursor(), (CursorPosition{7, 33}));
  screen.Flush();
  EXPECT_EQ(fakes::RowText(display, 25), labels);

  screen.SetColour(12, 4);
  screen.MoveCursor(24, 1);
  screen.WriteLine("");  // a scroll leaves the numbers where they are
  screen.ClearScreen();  // and a clear draws them again, in the current colours
  EXPECT_EQ(fakes::RowText(screen.Cells(), 25), labels);
  EXPECT_EQ(screen.CellAt(25, 9), (Cell{'2', 12, 4}));
  EXPECT_EQ(screen.Cursor(), (CursorPosition{1, 1}));

  // Switching the labels off blanks row 25 in the current colours, and the clear that follows must
  // not bring them back.
  screen.SetKeyLabelLine(false);
  EXPECT_EQ(fakes::RowText(screen.Cells(), 25), std::string(80, ' '));
  EXPECT_EQ(screen.CellAt(25, 1), (Cell{' ', 12, 4}));
  screen.ClearScreen();
  EXPECT_EQ(fakes::RowText(screen.Cells(), 25), std::string(80, ' '));
}

TEST_F(TextScreenTest, SetColourRaisesError5AndChangesNothing) {
  struct Case {
    int foreground, background, border;
  };
  // A value of -1 stands for an omitted argument, but omitting all three is an error. In the other
  // cases a single value is out of range while the rest are acceptable, so all arguments must be
  // checked before any is stored.
  const Case cases[] = {{-1, -1, -1}, {32, 0, 0}, {7, 16, 0}, {7, 0, 16}, {-2, 0, 0}, {7, -5, 0}, {7, 0, -3}};
  TextScreen screen(display, nullptr);
  screen.SetColour(13, 2, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE("SetColour " + std::to_string(c.foreground) + ", " + std::to_string(c.background) + ", " +
                 std::to_string(c.border));
    ExpectRaises(ErrorNumber::IllegalFunctionCall, screen.SetColour(c.foreground, c.background, c.border));
    EXPECT_EQ(screen.Foreground(), 13);
    EXPECT_EQ(screen.Background(), 2);
    EXPECT_EQ(screen.Border(), 4);
  }
  // The one SetBorder comes from the valid call before the loop. A rejected call must not reach
  // the display.
  EXPECT_EQ(display.Count("SetBorder"), 1);
}

TEST_F(TextScreenTest, MoveCursorRaisesError5AndLeavesTheCursor) {
  struct Case {
    int row, column;
    bool keyLabels;
    bool raises;
  };
  // Row 25 can be reached while the key labels are off and raises an error while they are on. Row
  // 24 stays open to column 80 in both states.
  const Case cases[] = {
      {1, 1, false, false}, {25, 80, false, false}, {24, 80, true, false}, {25, 1, true, true},
      {0, 5, false, true},  {26, 5, false, true},   {5, 0, false, true},   {5, 81, false, true},
      {-1, 5, false, true}, {5, -1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("MoveCursor " + std::to_string(c.row) + ", " + std::to_string(c.column) +
                 (c.keyLabels ? " with key labels" : ""));
    fakes::RecordingDisplay local;
    TextScreen screen(local, nullptr, 3, 4);
    screen.SetKeyLabelLine(c.keyLabels);
    if (c.raises) {
      ExpectRaises(ErrorNumber::IllegalFunctionCall, screen.MoveCursor(c.row, c.column));
      EXPECT_EQ(screen.Cursor(), (CursorPosition{3, 4}));
    } else {
      screen.MoveCursor(c.row, c.column);
      EXPECT_EQ(screen.Cursor(), (CursorPosition{c.row, c.column}));
    }
  }
}

TEST_F(TextScreenTest, CellsTakeTheCurrentColours) {
  TextScreen screen(display, nullptr);
  screen.SetColour(30);  // yellow, blinking; background and border as they were
  EXPECT_EQ(screen.Background(), 0);
  EXPECT_EQ(display.border, -1) << "an omitted border was sent";
  screen.MoveCursor(2, 1);
  screen.WriteText("a\t");
  EXPECT_EQ(screen.CellAt(2, 1), (Cell{'a', 30, 0}));
  EXPECT_EQ(screen.CellAt(2, 8), (Cell{' ', 30, 0}));

  // Here -1 keeps the foreground at 30. Background() reports the 9 that was set, while new cells
  // store 9 - 8 = 1, so the setting and the cell differ on purpose.
  screen.SetColour(-1, 9, 3);  // background 9 shows as 1
  EXPECT_EQ(screen.Foreground(), 30);
  EXPECT_EQ(screen.Background(), 9);
  EXPECT_EQ(display.border, 3);
  // The earlier 'a' and TAB ended at column 9, so the 'b' lands there in the new colours, and the
  // cells before it keep the old ones.
  screen.WriteText("b");
  EXPECT_EQ(screen.CellAt(2, 9), (Cell{'b', 30, 1}));
  EXPECT_EQ(screen.CellAt(2, 1), (Cell{'a', 30, 0})) << "a colour change recoloured the screen";

  screen.SetColour(15, 0, 0);
  screen.ClearScreen();
  for (int row : {1, 24, 25}) EXPECT_EQ(screen.CellAt(row, 40), (Cell{' ', 15, 0})) << "row " << row;
  EXPECT_EQ(screen.Cursor(), (CursorPosition{1, 1}));
}

TEST(LooksSame, ABlankShowsOnlyItsBackground) {
  struct Case {
    Cell a, b;
    bool same;
  } cases[] = {
      {{' ', 7, 0}, {' ', 15, 0}, true},    // a blank's foreground does not show
      {{' ', 7, 0}, {' ', 7, 1}, false},    // on another background it does
      {{' ', 15, 4}, {' ', 7, 0}, false},
      {{'x', 7, 0}, {'x', 15, 0}, false},   // a glyph shows its foreground
      {{'x', 7, 0}, {'y', 7, 0}, false},
      {{'x', 7, 2}, {'x', 7, 2}, true},
      {{' ', 7, 0}, {'x', 7, 0}, false},
  };
  // Both argument orders are checked, since the comparison must be symmetric.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.a) + " and " + testing::PrintToString(c.b));
    EXPECT_EQ(LooksSame(c.a, c.b), c.same);
    EXPECT_EQ(LooksSame(c.b, c.a), c.same);
  }
}

TEST_F(TextScreenTest, FlushHandsOverTheCellsWhoseLookChanged) {
  TextScreen screen(display, nullptr, 1, 1);
  screen.ClearScreen();
  screen.Flush();
  // The display's contents are unknown until the program writes them, so the first clear hands
  // over all 25 * 80 = 2000 cells, even those that may already look blank.
  EXPECT_EQ(display.copiedCells, kRows * kColumns) << "the first clear writes every cell";

  // Blanks in another foreground look the same; blanks on another background do not.
  const int before = display.copiedCells;
  screen.SetColour(15, 0);
  screen.ClearScreen();
  screen.Flush();
  EXPECT_EQ(display.copiedCells, before);
  screen.SetColour(15, 1);
  screen.ClearScreen();
  screen.Flush();
  EXPECT_EQ(display.copiedCells, before + kRows * kColumns);
  EXPECT_EQ(display.At(12, 40), (Cell{' ', 15, 1}));

  // Writing a cell with what it already holds hands nothing over.
  screen.MoveCursor(3, 3);
  screen.WriteText("ab");
  screen.Flush();
  screen.MoveCursor(3, 3);
  screen.WriteText("ab");
  screen.Flush();
  // The first "ab" adds two cells. The second writes the same characters in the same colours and
  // adds none.
  EXPECT_EQ(display.copiedCells, before + kRows * kColumns + 2);
}

// A clear hands over the cells it blanks in any column of a row (both words of its mask), the
// cells the program never wrote, and nothing that already looks as it will.
TEST_F(TextScreenTest, ClearScreenHandsOverTheCellsItChanges) {
  TextScreen screen(display, nullptr, 1, 1);
  screen.MoveCursor(2, 70);
  screen.PutGlyph('s');
  screen.Flush();
  screen.ClearScreen();
  screen.Flush();
  // One cell went over for the glyph. The clear then sends 2000: the glyph's cell, now blank, and
  // the 1999 cells the program had not written.
  EXPECT_EQ(display.copiedCells, 1 + kRows * kColumns) << "the cells never written go over with the rest";

  // Columns 63, 64 and 65 sit around the boundary between the mask's words, and 1 and 80 are the
  // row's ends. The expression column % 20 + 1 puts the five glyphs in five different rows: 2, 4,
  // 5, 6 and 1.
  for (int column : {1, 63, 64, 65, 80}) {
    screen.MoveCursor(column % 20 + 1, column);
    screen.PutGlyph('x');
  }
  // The labels are drawn and flushed before the count is taken. The clear redraws them in the same
  // colours, so they add nothing to the five glyph cells.
  screen.SetKeyLabelLine(true);
  screen.Flush();
  const int before = display.copiedCells;
  screen.ClearScreen();
  screen.Flush();
  EXPECT_EQ(display.copiedCells, before + 5) << "the five glyphs; the key labels stay as they were";
  ExpectMirrorEqualsModel(screen);
}

// A cleared row holds the clear's blanks in every cell, whatever it held before, through the
// writes, moves and scrolls that follow.
TEST_F(TextScreenTest, ClearedRowsHoldOnlyTheClearsBlanks) {
  struct Case {
    const char* name;
    std::function<void(TextScreen&)> after;  // what the program does after the clear
    CursorPosition probe;  // a cell it left alone
  };
  // Each probe cell must still show the clear's 14 on 3. After two scrolls the cleared row 24 has
  // moved to row 22, while rows 23 and 24 are newer blanks in the later colours, so row 22 is the
  // lowest row that can be probed.
  const Case cases[] = {
      {"one glyph written in the row", [](TextScreen& s) { s.MoveCursor(5, 10); s.PutGlyph('g'); }, {5, 1}},
      {"the row's cells moved", [](TextScreen& s) { s.ShiftRun({7, 30}, 20, 3); }, {7, 60}},
      {"the rows scrolled, then one written",
       [](TextScreen& s) {
         s.MoveCursor(24, 1);
         s.NewLine();
         s.MoveCursor(23, 1);
         s.PutGlyph('g');
       },
       {23, 40}},
      {"the rows scrolled twice", [](TextScreen& s) { s.MoveCursor(24, 1); s.NewLine(); s.NewLine(); }, {22, 80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::RecordingDisplay local;
    TextScreen screen(local, nullptr, 1, 1);
    FillRows(screen);
    screen.SetColour(14, 3);
    screen.ClearScreen();
    // The colours change right after the clear. A cell filled in late with the current colours
    // instead of the clear's would then fail the probe.
    screen.SetColour(2, 11);
    c.after(screen);
    EXPECT_EQ(screen.CellAt(c.probe.row, c.probe.column), (Cell{' ', 14, 3}));
    EXPECT_EQ(screen.CellAt(12, 40), (Cell{' ', 14, 3}));
    screen.Flush();
    // The comparison is written out because this screen draws on a local display, not on the
    // fixture's.
    for (int row = 1; row <= kRows; ++row) {
      for (int column = 1; column <= kColumns; ++column) {
        ASSERT_TRUE(LooksSame(local.At(row, column), screen.CellAt(row, column))) << row << ", " << column;
      }
    }
  }
}

TEST_F(TextScreenTest, DisplayMirrorFollowsTheModel) {
  TextScreen screen(display, nullptr);
  screen.ClearScreen();
  screen.SetColour(10, 1, 0);
  for (int line = 0; line < 30; ++line) screen.WriteLine("line " + std::to_string(line) + "\tend");
  screen.SetKeyLabelLine(true);
  screen.SetColour(28, 6);
  screen.MoveCursor(20, 75);
  // The text does not fit from column 75, so it starts on row 21, fills rows 21 and 22 and ends
  // with the cursor at (23, 11).
  screen.WriteText(Text(170, 'q'));
  // Two steps up and one back lead to (21, 10), where 'z' replaces a 'q'. Code 11 then goes home,
  // and '!' is written at (1, 1).
  screen.WriteText("\x1e\x1e\x1dz\x0b!");
  screen.MoveCursor(24, 3);
  screen.PutGlyph(200);
  screen.NewLine();
  // The NewLine left the cursor at (24, 1), so stepping back crosses to (23, 80). The glyph
  // written there leaves the cursor past the end, and the display must be given that column 81 as
  // well.
  screen.CursorBack();
  screen.PutGlyph(1);
  screen.SetKeyLabelLine(false);
  screen.Flush();
  ExpectMirrorEqualsModel(screen);
  EXPECT_EQ(display.cursorRow, screen.Cursor().row);
  EXPECT_EQ(display.cursorColumn, screen.Cursor().column);

  screen.WriteText("\f");  // a form feed clears like ClearScreen
  screen.Flush();
  ExpectMirrorEqualsModel(screen);
  EXPECT_EQ(display.cursorRow, 1);
  EXPECT_EQ(display.cursorColumn, 1);
}

TEST_F(TextScreenTest, CursorStyleAndFlushReachTheDisplay) {
  TextScreen screen(display, &plain, 4, 4);
  screen.MoveCursor(6, 30);
  screen.SetCursorStyle(CursorStyle::Underline);
  EXPECT_EQ(display.cursorStyle, CursorStyle::Underline);
  // The check on the size guards the index below it. The last entry belongs to the style, and the
  // one before it must be the position, which MoveCursor alone had not yet sent.
  ASSERT_GE(display.log.size(), 2u);
  EXPECT_EQ(display.log[display.log.size() - 2], "SetCursor 6,30") << "a cursor was shown before it was placed";
  screen.Flush();
  EXPECT_EQ(display.flushes, 1);
  EXPECT_EQ(plain.flushes, 1);
}

TEST_F(TextScreenTest, WriteConsoleFlushesTheScreenFirst) {
  TextScreen screen(display, nullptr, 3, 1);
  screen.WriteText("ab");
  screen.WriteConsole("\r\nReport\r\n");
  EXPECT_EQ(display.plain, "\r\nReport\r\n");
  // The searches below end at the WritePlain entry, so a result equal to plainAt means that the
  // entry was not logged before it. Cells and cursor must go out first, or the plain bytes would
  // land in the wrong place.
  const auto plainAt = std::find(display.log.begin(), display.log.end(), "WritePlain");
  ASSERT_NE(plainAt, display.log.end());
  EXPECT_NE(std::find(display.log.begin(), plainAt, "Flush"), plainAt);
  EXPECT_NE(std::find(display.log.begin(), plainAt, "SetCursor 3,3"), plainAt);

  fakes::RecordingDisplay local;
  TextScreen redirected(local, &plain);
  // With redirected output the same call writes to the plain output, and the console display
  // receives no bytes.
  redirected.WriteConsole("*Break*");
  EXPECT_EQ(plain.bytes, "*Break*");
  EXPECT_TRUE(local.plain.empty());
}

TEST_F(TextScreenTest, RedirectedOutputGetsPlainBytes) {
  struct Case {
    const char* name;
    std::vector<Text> texts;  // written in turn by WriteText; a text starting "\x01L" by WriteLine
    std::string bytes;
  };
  const Text x75(75, 'x');
  const Text x79(79, 'x');
  // The fit rule works here on a column count alone. After "ab" a TAB counts to column 9, and 9 +
  // 73 - 1 = 81 forces a line break; after a lone TAB, 72 characters end at 80 and fit. A long
  // text is not broken up: 100 characters leave the count at 101, so the next text starts a new
  // line.
  const Case cases[] = {
      {"WriteLine ends with CR LF", {"\x01Labc", "\x01L"}, "abc\r\n\r\n"},
      {"each LF goes out as CR LF", {"a\nb\n"}, "a\r\nb\r\n"},
      {"a text that does not fit starts a new line", {x75, "0123456789"}, x75 + "\r\n0123456789"},
      {"a text that fits does not", {x75, "12345"}, x75 + "12345"},
      {"an empty text at the end of a row writes nothing", {Text(80, 'x'), ""}, Text(80, 'x')},
      {"past the end any text starts a new line", {Text(80, 'x'), "y"}, Text(80, 'x') + "\r\ny"},
      {"no new line from column 1", {Text(100, 'x')}, Text(100, 'x')},
      {"a long line is counted without wrapping", {Text(100, 'x'), "y"}, Text(100, 'x') + "\r\ny"},
      {"TAB counts to the next stop", {"\t", Text(72, 'x'), "y"}, "\t" + Text(72, 'x') + "\r\ny"},
      {"TAB inside a text", {"ab\t", Text(73, 'x')}, "ab\t\r\n" + Text(73, 'x')},
      {"CR is sent as it is and counts back to column 1", {x79 + "\r", Text(80, 'y')}, x79 + "\r" + Text(80, 'y')},
      {"form feed is sent as it is", {x79 + "\f", Text(80, 'y')}, x79 + "\f" + Text(80, 'y')},
      {"control characters count as one column", {Text(79, '\x1c'), "ab"}, Text(79, '\x1c') + "\r\nab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::RecordingDisplay local;
    fakes::RecordingPlainOutput out;
    TextScreen screen(local, &out, 5, 5);
    for (const Text& text : c.texts) {
      // The two-character prefix is a marker for this table and is cut off before WriteLine gets
      // the rest, so it does not appear in the expected bytes.
      if (text.starts_with("\x01L")) {
        screen.WriteLine(text.substr(2));
      } else {
        screen.WriteText(text);
      }
    }
    EXPECT_EQ(out.bytes, c.bytes);
    EXPECT_EQ(local.copiedCells, 0);
    EXPECT_EQ(local.scrolls, 0);
    // Redirected text keeps its own column count, so the model's cursor must stay where the screen
    // started.
    EXPECT_EQ(screen.Cursor(), (CursorPosition{5, 5}));
  }
}

TEST_F(TextScreenTest, RedirectedOutputStillClearsAndMovesOnTheConsole) {
  TextScreen screen(display, &plain, 5, 5);
  // The bell goes out as a byte to the redirected output, and the console does not ring. Clearing,
  // colours and cursor moves below still act on the console.
  screen.Beep();
  EXPECT_EQ(plain.bytes, "\a");
  EXPECT_EQ(display.bells, 0);

  screen.SetColour(12, 0, 2);
  screen.ClearScreen();
  screen.MoveCursor(12, 20);
  EXPECT_EQ(screen.Cursor(), (CursorPosition{12, 20}));
  EXPECT_EQ(screen.CellAt(1, 1), (Cell{' ', 12, 0}));
  EXPECT_EQ(display.border, 2);
  screen.Flush();
  EXPECT_EQ(display.copiedCells, kRows * kColumns);

  // The typed line goes out as it is, and the column counting follows it.
  plain.bytes.clear();
  // The typed "abc" leaves the count at column 4 or beyond, and 4 + 78 - 1 = 81 does not fit, so
  // the first CR LF comes from the fit rule. The second is the one passed to WriteRedirected; it
  // resets the count to column 1, so 80 characters follow without a break.
  screen.WriteRedirected("abc");
  screen.WriteText(Text(78, 'x'));
  screen.WriteRedirected("\r\n");
  screen.WriteText(Text(80, 'y'));
  EXPECT_EQ(plain.bytes, "abc\r\n" + Text(78, 'x') + "\r\n" + Text(80, 'y'));

  fakes::RecordingDisplay local;
  TextScreen console(local, nullptr);
  console.WriteRedirected("abc");  // nothing when standard output is the console
  EXPECT_TRUE(local.log.empty());
  EXPECT_EQ(console.Cursor(), (CursorPosition{1, 1}));
}

}  // namespace
}  // namespace console
