// AnsiDisplay's bytes replayed into a terminal emulator, and the screen compared by its effect.
#include "host/AnsiDisplay.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <optional>
#include <string>
#include <string_view>

namespace host {
namespace {

using console::Cell;
using console::CursorStyle;

// A libvterm terminal that takes the display's output and is read back cell by cell.
class Terminal {
 public:
  // The callbacks must be set before the reset, because the reset reports the terminal's starting
  // cursor properties through OnProperty.
  Terminal(int rows, int columns) : vt_(vterm_new(rows, columns)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.settermprop = &Terminal::OnProperty;
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
  }
  // Frees the screen along with the terminal. A copy would free the same VTerm twice and leave the
  // callback pointing at the wrong object, so copying is deleted.
  ~Terminal() { vterm_free(vt_); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Takes the display's output and also the text a test plays as the shell's. Both land in bytes_,
  // so a test that counts output notes the size first and looks at what came after it.
  void Feed(std::string_view bytes) {
    vterm_input_write(vt_, bytes.data(), bytes.size());
    bytes_ += bytes;
  }
  // The returned function holds this object's address, so the Terminal must outlive the display.
  // The tests declare it first, which destroys it last.
  AnsiDisplay::Sink Sink() {
    return [this](std::string_view bytes) { Feed(bytes); };
  }

  // Rows and columns are counted from 1 here, as in the display's calls, and from 0 in libvterm.
  // These are rows of the terminal: with the viewport's top at 3, the program's row 1 is row 3
  // here.
  VTermScreenCell At(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    return cell;
  }
  char32_t Glyph(int row, int column) const { return At(row, column).chars[0]; }
  // Reads columns 1 to 80 even on a wider terminal, because the rectangle's end is exclusive.
  // Trailing blanks are dropped, so a row of written spaces and a row never written both read as
  // empty.
  std::string Text(int row) const {
    char buffer[400];
    size_t length = vterm_screen_get_text(screen_, buffer, sizeof buffer, VTermRect{row - 1, row, 0, 80});
    std::string text(buffer, length);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  // The ANSI colour index, or -1 for the terminal's default colour.
  static int Index(const VTermColor& colour) {
    // The default flag is tested first because it is set on top of an RGB or indexed type. A
    // colour that is neither default nor indexed gives -2, which matches no expectation.
    if (VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour)) return -1;
    return VTERM_COLOR_IS_INDEXED(&colour) ? colour.indexed.idx : -2;
  }
  // After a character in the last column the wrap is still pending, and libvterm reports that
  // column, not the next row.
  std::pair<int, int> Cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return {pos.row + 1, pos.col + 1};
  }

  bool cursorVisible = true;
  int cursorShape = VTERM_PROP_CURSORSHAPE_BLOCK;
  bool cursorBlink = true;
  std::string bytes_;

 private:
  // Static because libvterm calls it as a plain C function; `user` is the pointer given to
  // vterm_screen_set_callbacks. Returning 1 says that the property was handled.
  static int OnProperty(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<Terminal*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible = value->boolean;
    if (prop == VTERM_PROP_CURSORSHAPE) self->cursorShape = value->number;
    if (prop == VTERM_PROP_CURSORBLINK) self->cursorBlink = value->boolean;
    return 1;
  }

  VTerm* vt_;
  VTermScreen* screen_;
  // libvterm keeps a pointer to this struct instead of copying it, so it has to live as long as
  // the terminal.
  VTermScreenCallbacks callbacks_{};
};

// Writes one cell per byte, so the text is in code page 437, not UTF-8. The column just counts up
// without wrapping, so the text must fit its row. The cursor is not moved; tests call SetCursor
// for that.
void PutText(AnsiDisplay& display, int row, int column, std::string_view text, std::uint8_t fg = 7,
             std::uint8_t bg = 0) {
  for (char c : text) display.PutCell(row, column++, Cell{static_cast<unsigned char>(c), fg, bg});
}

// The top is the cursor's row, but no lower than the last row with 25 rows from it to the bottom,
// and at least 1. With 50 rows that limit is 50 - 25 + 1 = 26, so cursor 27 gives 26, as does an
// unknown cursor. With 24 rows the limit would be 0, so the top is 1.
TEST(ChooseViewportTop, StartsAtTheCursorWhenTwentyFiveRowsFitBelowIt) {
  struct Case {
    int rows;
    std::optional<int> cursor;
    int top;
  } cases[] = {
      {25, 1, 1}, {25, 25, 1}, {25, std::nullopt, 1}, {50, 10, 10}, {50, 26, 26},
      {50, 27, 26}, {50, std::nullopt, 26}, {24, 5, 1}, {24, std::nullopt, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows, cursor " << c.cursor.value_or(0));
    EXPECT_EQ(ChooseViewportTop(c.rows, c.cursor), c.top);
  }
}

// The program's colours have blue as 1 and red as 4, ANSI the reverse, so 1 becomes 4 and 6
// becomes 3. Adding 8 makes a colour bright: 9 is 8 + 1 and becomes 8 + 4 = 12. Adding 16 to the
// foreground makes it blink: 30 is 16 + 14, shown as a blinking 11. The last case repeats the
// first to show that blink is turned off again.
TEST(AnsiDisplay, ColoursAreExplicitWithBrightAndBlink) {
  struct Case {
    std::uint8_t fg, bg;
    int ansiFg, ansiBg;
    bool blink;
  } cases[] = {
      {7, 0, 7, 0, false},  {1, 4, 4, 1, false},   {6, 3, 3, 6, false},  {9, 0, 12, 0, false},
      {14, 1, 11, 4, false}, {15, 7, 15, 7, false}, {8, 0, 8, 0, false}, {30, 0, 11, 0, true},
      {16, 2, 0, 2, true},  {7, 0, 7, 0, false},
  };
  Terminal terminal(25, 80);
  AnsiDisplay display(terminal.Sink(), TerminalFeatures{}, 25, 80, 1);
  int column = 1;
  for (const auto& c : cases) display.PutCell(3, column++, Cell{'X', c.fg, c.bg});
  display.Flush();
  column = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "fg " << int(c.fg) << " bg " << int(c.bg));
    auto cell = terminal.At(3, column++);
    EXPECT_EQ(Terminal::Index(cell.fg), c.ansiFg);
    EXPECT_EQ(Terminal::Index(cell.bg), c.ansiBg);
    EXPECT_EQ(bool(cell.attrs.blink), c.blink);
    EXPECT_FALSE(cell.attrs.bold);
  }
}

TEST(AnsiDisplay, EightColourTerminalShowsBrightByBold) {
  Terminal terminal(25, 80);
  TerminalFeatures features;
  features.colours = 8;
  AnsiDisplay display(terminal.Sink(), features, 25, 80, 1);
  display.PutCell(1, 1, Cell{'A', 12, 0});
  display.PutCell(1, 2, Cell{'B', 4, 0});
  display.PutCell(1, 3, Cell{'C', 31, 1});
  display.Flush();
  // Colour 12 is 8 + 4: red, index 1, with bold standing for the 8. The plain 4 in the next cell
  // must therefore switch bold off again. Colour 31 is 16 + 15, so it needs both blink and bold.
  EXPECT_EQ(Terminal::Index(terminal.At(1, 1).fg), 1);
  EXPECT_TRUE(terminal.At(1, 1).attrs.bold);
  EXPECT_EQ(Terminal::Index(terminal.At(1, 2).fg), 1);
  EXPECT_FALSE(terminal.At(1, 2).attrs.bold);
  EXPECT_TRUE(terminal.At(1, 3).attrs.bold);
  EXPECT_TRUE(terminal.At(1, 3).attrs.blink);
  EXPECT_EQ(Terminal::Index(terminal.At(1, 3).bg), 4);
}

// Codes such as 8, 13 and 27 would act as backspace, carriage return and escape if sent raw, so
// they have to reach the terminal as the UTF-8 of their glyphs.
TEST(AnsiDisplay, ShowsCodePage437Glyphs) {
  struct Case {
    std::uint8_t code;
    char32_t glyph;
  } cases[] = {{1, U'\u263A'}, {3, U'\u2665'}, {8, U'\u25D8'},   {13, U'\u266A'}, {27, U'\u2190'},
               {127, U'\u2302'}, {130, U'\u00E9'}, {176, U'\u2591'}, {219, U'\u2588'}, {'z', U'z'}};
  Terminal terminal(25, 80);
  AnsiDisplay display(terminal.Sink(), TerminalFeatures{}, 25, 80, 1);
  int column = 1;
  for (const auto& c : cases) display.PutCell(2, column++, Cell{c.code, 7, 0});
  display.Flush();
  column = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << int(c.code));
    EXPECT_EQ(terminal.Glyph(2, column++), c.glyph);
  }
  // PutCell leaves the model's cursor alone, so the flush has to return from the end of the
  // written cells to row 1, column 1.
  EXPECT_EQ(terminal.Cursor(), std::make_pair(1, 1)) << "the cursor is where the model has it";
}

TEST(AnsiDisplay, LeavesTheShellsTextWhereTheProgramNeverWrote) {
  Terminal terminal(30, 80);
  terminal.Feed("shell one\r\nshell two\r\n$ run it");
  AnsiDisplay display(terminal.Sink(), TerminalFeatures{}, 30, 80, 3);
  // The viewport starts at terminal row 3, so this lands beside the shell's command line. The
  // cells between the two texts were never put, and the flush must not blank them.
  PutText(display, 1, 20, "PROGRAM");
  display.SetCursor(1, 27);
  display.Flush();
  EXPECT_EQ(terminal.Text(1), "shell one");
  EXPECT_EQ(terminal.Text(2), "shell two");
  EXPECT_EQ(terminal.Text(3), "$ run it           PROGRAM");
  EXPECT_EQ(terminal.Cursor(), std::make_pair(3, 27));
}

TEST(AnsiDisplay, ScrollMovesRowsOneToTwentyFourAndKeepsRowTwentyFive) {
  Terminal terminal(30, 80);
  terminal.Feed("above\r\ninside");
  AnsiDisplay display(terminal.Sink(), TerminalFeatures{}, 30, 80, 2);
  PutText(display, 24, 1, "last scrolling row");
  PutText(display, 25, 1, "KEY LABELS");
  // Written before the scroll and not yet flushed: must scroll with the rest.
  display.ScrollUp(Cell{' ', 14, 1});
  PutText(display, 24, 1, "new", 14, 1);
  display.SetCursor(24, 4);
  display.Flush();
  EXPECT_EQ(terminal.Text(1), "above");
  EXPECT_EQ(terminal.Text(2), "") << "the shell's text inside the viewport scrolled away";
  EXPECT_EQ(terminal.Text(24), "last scrolling row");
  EXPECT_EQ(terminal.Text(25), "new");
  EXPECT_EQ(terminal.Text(26), "KEY LABELS");
  EXPECT_EQ(Terminal::Index(terminal.At(25, 80).bg), 4) << "the new row is blank in its colours";
  EXPECT_EQ(terminal.Cursor(), std::make_pair(25, 4));

  // No scroll region is left behind: a line feed at the bottom scrolls the whole terminal.
  terminal.Feed("\x1b[30;1H\n");
  EXPECT_EQ(terminal.Text(25), "KEY LABELS");
}

TEST(AnsiDisplay, TwentyFourRowTerminalHidesRowTwentyFive) {
  Terminal terminal(24, 80);
  AnsiDisplay display(terminal.Sink(), TerminalFeatures{}, 24, 80, 1);
  PutText(display, 24, 1, "bottom");
  PutText(display, 25, 1, "hidden");
  display.ScrollUp(Cell{' ', 7, 0});
  // Row 25 has no place on this terminal and column 81 is past the edge, so the cursor is shown at
  // the nearest cell, row 24, column 80.
  display.SetCursor(25, 81);
  display.Flush();
  EXPECT_EQ(terminal.Text(23), "bottom");
  EXPECT_EQ(terminal.Text(24), "");
  EXPECT_EQ(terminal.Cursor(), std::make_pair(24, 80));
}

TEST(AnsiDisplay, TypingAtTheEndOfALineCostsOneByte) {
  Terminal terminal(25, 80);
  AnsiDisplay display(terminal.Sink(), TerminalFeatures{}, 25, 80, 1);
  PutText(display, 12, 30, "abc", 15, 0);
  display.SetCursor(12, 33);
  display.SetCursorStyle(CursorStyle::Underline);
  display.Flush();

  // What the line editor does for one key: hide, write, move on, show again, flush.
  std::size_t before = terminal.bytes_.size();
  // Only the state at the flush counts: hiding and showing cancel out. The terminal's cursor
  // already stands at column 33 in the right colours, and printing the letter moves it to 34, so
  // nothing else needs sending.
  display.SetCursorStyle(CursorStyle::Hidden);
  display.PutCell(12, 33, Cell{'d', 15, 0});
  display.SetCursor(12, 34);
  display.SetCursorStyle(CursorStyle::Underline);
  display.Flush();
  EXPECT_EQ(terminal.bytes_.substr(before), "d");

  // A flush with nothing changed sends nothing.
  before = terminal.bytes_.size();
  display.Flush();
  EXPECT_EQ(terminal.bytes_.size(), before);

  // Moving left is a backspace; moving right over a cell the terminal shows in the pen's colours
  // writes that cell again.
  display.SetCursor(12, 33);
  display.Flush();
  display.SetCursor(12, 34);
  display.Flush();
  // `before` was taken ahead of the empty flush, so this covers both moves: one byte for the left,
  // one for the right.
  EXPECT_EQ(terminal.bytes_.substr(before), "\bd");
  EXPECT_EQ(terminal.Cursor(), std::make_pair(12, 34));
}

// A line of `text` from row 6, column 30, running on over row 7, as the line editor shows it.
void PutAnswer(AnsiDisplay& display, std::string text) {
  // Columns 30 to 80 of row 6 hold 51 characters and row 7 holds 80. Padding to the full length
  // blanks what a longer earlier answer left behind.
  text.resize(51 + 80, ' ');
  PutText(display, 6, 30, text.substr(0, 51), 15, 0);
  PutText(display, 7, 1, text.substr(51), 15, 0);
}

TEST(AnsiDisplay, InsertingAndDeletingInsideALineMovesTheTerminalsCells) {
  struct Case {
    const char* name;
    std::string before, after;
    int column;  // where the cursor rests afterwards, on row 6
  };
  std::string line;
  // The letters repeat every 26, so a shift by 1, 5 or 8 changes each letter's cell. Only moving
  // the terminal's own cells can stay within the byte limit below.
  for (int i = 0; i < 100; ++i) line += static_cast<char>('A' + i % 26);
  const Case cases[] = {
      {"one character inserted at the start", line, "x" + line, 31},
      {"a tab's blanks inserted", line, std::string(8, ' ') + line, 38},
      {"one character deleted at the start", line, line.substr(1), 30},
      {"a word deleted", line, line.substr(5), 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Terminal terminal(25, 80);
    AnsiDisplay display(terminal.Sink(), TerminalFeatures{}, 25, 80, 1);
    PutText(display, 6, 1, "Label:", 15, 0);
    PutAnswer(display, c.before);
    display.SetCursor(6, 30);
    display.Flush();

    std::size_t before = terminal.bytes_.size();
    PutAnswer(display, c.after);
    display.SetCursor(6, c.column);
    display.Flush();
    std::string expected = c.after;
    expected.resize(51 + 80, ' ');
    // The label's 6 characters and 23 blanks fill columns 1 to 29, up to where the answer starts.
    EXPECT_EQ(terminal.Text(6), "Label:" + std::string(23, ' ') + expected.substr(0, 51));
    std::string row7 = expected.substr(51);
    row7.erase(row7.find_last_not_of(' ') + 1);
    EXPECT_EQ(terminal.Text(7), row7);
    EXPECT_EQ(terminal.Cursor(), std::make_pair(6, c.column));
    // Rewriting the line's two rows would take some 130 bytes.
    EXPECT_LE(terminal.bytes_.size() - before, 45u) << terminal.bytes_.substr(before);
  }
}

TEST(AnsiDisplay, WiderTerminalShiftsNothingBeyondColumnEighty) {
  Terminal terminal(25, 100);
  // Inserting a character in row 6 pushes the rest of the terminal's row to the right, which would
  // carry this text along unless the display prevents it.
  terminal.Feed("\x1b[6;81Hshell text");
  AnsiDisplay display(terminal.Sink(), TerminalFeatures{}, 25, 100, 1);
  std::string line(60, 'a');
  PutAnswer(display, line);
  display.Flush();
  PutAnswer(display, "b" + line);
  display.Flush();
  EXPECT_EQ(terminal.Text(6).substr(29, 3), "baa");
  EXPECT_EQ(terminal.At(6, 81).chars[0], static_cast<uint32_t>('s'));
}

TEST(AnsiDisplay, WritingColumnEightyRepositionsAfterThePendingWrap) {
  Terminal terminal(25, 80);
  AnsiDisplay display(terminal.Sink(), TerminalFeatures{}, 25, 80, 1);
  // Once column 80 is written the terminal holds its wrap back, so its real position is ambiguous
  // for the next cell and for the final cursor, which is asked for at column 81 and shown at 80.
  display.PutCell(5, 80, Cell{'E', 7, 0});
  display.PutCell(6, 1, Cell{'F', 7, 0});
  display.SetCursor(5, 81);
  display.Flush();
  EXPECT_EQ(terminal.Glyph(5, 80), U'E');
  EXPECT_EQ(terminal.Glyph(6, 1), U'F');
  EXPECT_EQ(terminal.Cursor(), std::make_pair(5, 80));
}

TEST(AnsiDisplay, CursorStylesAndTheEndPutTheCursorBack) {
  Terminal terminal(25, 80);
  AnsiDisplay display(terminal.Sink(), TerminalFeatures{}, 25, 80, 1);
  display.Flush();
  EXPECT_FALSE(terminal.cursorVisible) << "hidden outside line entry";
  display.SetCursorStyle(CursorStyle::Underline);
  display.Flush();
  EXPECT_TRUE(terminal.cursorVisible);
  EXPECT_EQ(terminal.cursorShape, VTERM_PROP_CURSORSHAPE_UNDERLINE);
  display.SetCursorStyle(CursorStyle::HalfBlock);
  display.Flush();
  EXPECT_EQ(terminal.cursorShape, VTERM_PROP_CURSORSHAPE_BLOCK);
  EXPECT_FALSE(terminal.cursorBlink);
  display.SetCursorStyle(CursorStyle::Hidden);
  PutText(display, 3, 1, "Returning");
  display.SetCursor(3, 10);
  // Finish leaves row 3, where the model's cursor is, for the start of row 4. It also shows the
  // cursor although the last style set was Hidden.
  display.Finish();
  EXPECT_TRUE(terminal.cursorVisible);
  EXPECT_EQ(terminal.cursorShape, VTERM_PROP_CURSORSHAPE_BLOCK);
  EXPECT_TRUE(terminal.cursorBlink) << "the terminal's default shape";
  EXPECT_EQ(terminal.Cursor(), std::make_pair(4, 1)) << "the shell continues on the row below";
  terminal.Feed("x");
  EXPECT_EQ(Terminal::Index(terminal.At(4, 1).fg), -1) << "attributes are off for the shell";
}

TEST(AnsiDisplay, PlainOutputScrollsTheTerminalAndMovesTheViewport) {
  Terminal terminal(25, 80);
  AnsiDisplay display(terminal.Sink(), TerminalFeatures{}, 25, 80, 1);
  PutText(display, 24, 1, "prompt? ", 15, 0);
  PutText(display, 25, 1, "1       2       3");
  display.SetCursor(24, 9);
  display.Flush();
  // The second line is written over the labels on row 25, and its line end scrolls the terminal by
  // one. The prompt moves to row 23 and the label row to 24, where the 3 in column 17 is still
  // visible after the 11 new characters.
  display.WritePlain("*Break*\r\nHit any key\r\n");
  EXPECT_EQ(terminal.Text(23), "prompt? *Break*");
  EXPECT_EQ(terminal.Text(24), "Hit any key     3");
  EXPECT_EQ(terminal.Text(25), "");
  // The key-label row is blanked at the end where it now stands, sparing the plain text written
  // over it; the cursor stays where the plain output left it.
  for (int column = 1; column <= 80; ++column) display.PutCell(25, column, Cell{' ', 7, 0});
  display.Finish();
  EXPECT_EQ(terminal.Text(23), "prompt? *Break*");
  EXPECT_EQ(terminal.Text(24), "Hit any key");
  EXPECT_EQ(terminal.Text(25), "");
  EXPECT_EQ(terminal.Cursor(), std::make_pair(25, 1));
}

TEST(AnsiDisplay, PlainOutputWrapsAtColumnEightyOnAWideTerminal) {
  Terminal terminal(30, 100);
  AnsiDisplay display(terminal.Sink(), TerminalFeatures{}, 30, 100, 1);
  // Column 81 means the row is full, so the plain text begins on row 3. Its 85 characters split
  // into 80 and 5, though the terminal has room for 100.
  display.SetCursor(2, 81);
  display.Flush();
  display.WritePlain(std::string(85, 'w') + "\r\n");
  EXPECT_EQ(terminal.Text(3), std::string(80, 'w'));
  EXPECT_EQ(terminal.Text(4), std::string(5, 'w'));
  EXPECT_EQ(terminal.Cursor(), std::make_pair(5, 1));
}

TEST(AnsiDisplay, RedrawSendsEveryKnownCellAgain) {
  Terminal terminal(25, 80);
  AnsiDisplay display(terminal.Sink(), TerminalFeatures{}, 25, 80, 1);
  PutText(display, 10, 5, "kept", 10, 0);
  display.Flush();
  terminal.Feed("\x1b[0m\x1b[2J");  // the terminal was cleared behind the program's back
  // The display's record of the screen still matches its model, so without this call the flush
  // would find nothing to send.
  display.Redraw();
  display.Flush();
  EXPECT_EQ(terminal.Text(10), "    kept");
  EXPECT_EQ(Terminal::Index(terminal.At(10, 5).fg), 10);
  EXPECT_FALSE(terminal.cursorVisible);
}

}  // namespace
}  // namespace host
