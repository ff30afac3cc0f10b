// AnsiDisplay's bytes replayed into a terminal emulator, and the screen compared by its effect.
#include "host/terminal/AnsiDisplay.h"

#include "console/LineEditor.h"
#include "console/TextScreen.h"
#include "fakes/ScriptedKeys.h"
#include "fakes/VtermScreen.h"
#include "host/charset/Cp437.h"
#include "host/terminal/Cp437Glyphs.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {
namespace {

using console::Cell;
using console::CursorStyle;

// `count` letters, a to z and again.
std::string Letters(int count) {
  std::string letters;
  for (int i = 0; i < count; ++i) letters += static_cast<char>('a' + i % 26);
  return letters;
}

// A libvterm terminal that takes the display's output and is read back cell by cell.
class Terminal : public fakes::VtermScreen {
 public:
  using VtermScreen::VtermScreen;

  // `bytes_` keeps what was sent, before any LF becomes CR LF.
  void Feed(std::string_view bytes) {
    bytes_ += bytes;
    VtermScreen::Feed(bytes);
  }
  AnsiDisplay::Sink Sink() {
    return [this](std::string_view bytes) { Feed(bytes); };
  }

  VTermScreenCell At(int row, int column) const { return Cell(row, column); }
  char32_t Glyph(int row, int column) const { return At(row, column).chars[0]; }
  std::string Text(int row) const { return RowText(row, 80); }
  // The ANSI colour index, or -1 for the terminal's default colour.
  static int Index(const VTermColor& colour) {
    if (VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour)) return -1;
    return VTERM_COLOR_IS_INDEXED(&colour) ? colour.indexed.idx : -2;
  }

  std::string bytes_;
};

// The display behind a screen model, as the program has them: the model is written, the display
// reads it at each flush.
struct Shown {
  Shown(Terminal& terminal, int rows, int columns, int top, TerminalFeatures features = {})
      : display(terminal.Sink(), std::move(features), rows, columns, top, terminal.lineFeedReturns),
        screen(display, nullptr, 1, 1) {}

  // Writes `text` from the cell on, in the colours given; the cursor follows it.
  void Put(int row, int column, std::string_view text, int fg = 7, int bg = 0) {
    screen.SetColour(fg, bg);
    screen.MoveCursor(row, column);
    for (const char c : text) screen.PutGlyph(static_cast<std::uint8_t>(c));
  }
  void Cursor(int row, int column) { screen.MoveCursor(row, column); }
  void Flush() { screen.Flush(); }

  AnsiDisplay display;
  console::TextScreen screen;
};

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
  Shown shown(terminal, 25, 80, 1);
  int column = 1;
  for (const auto& c : cases) shown.Put(3, column++, "X", c.fg, c.bg);
  shown.Flush();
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
  Shown shown(terminal, 25, 80, 1, features);
  shown.Put(1, 1, "A", 12, 0);
  shown.Put(1, 2, "B", 4, 0);
  shown.Put(1, 3, "C", 31, 1);
  shown.Flush();
  EXPECT_EQ(Terminal::Index(terminal.At(1, 1).fg), 1);
  EXPECT_TRUE(terminal.At(1, 1).attrs.bold);
  EXPECT_EQ(Terminal::Index(terminal.At(1, 2).fg), 1);
  EXPECT_FALSE(terminal.At(1, 2).attrs.bold);
  EXPECT_TRUE(terminal.At(1, 3).attrs.bold);
  EXPECT_TRUE(terminal.At(1, 3).attrs.blink);
  EXPECT_EQ(Terminal::Index(terminal.At(1, 3).bg), 4);
}

TEST(AnsiDisplay, FewerThanEightColoursGetNoColourSequences) {
  Terminal terminal(25, 80);
  TerminalFeatures features;
  features.colours = 0;
  features.backColourErase = true;
  Shown shown(terminal, 25, 80, 1, features);
  shown.screen.SetColour(15, 1, 0);
  shown.screen.ClearScreen();
  shown.Put(3, 1, "Heading", 13, 0);
  shown.Put(6, 1, "Name", 10, 0);
  shown.Flush();
  EXPECT_EQ(terminal.Text(3), "Heading");
  EXPECT_EQ(terminal.Text(6), "Name");
  EXPECT_EQ(Terminal::Index(terminal.At(3, 1).fg), -1);
  EXPECT_EQ(Terminal::Index(terminal.At(12, 40).bg), -1);
  // No select graphic rendition at all.
  const std::string& bytes = terminal.bytes_;
  for (std::size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
    const std::size_t end = bytes.find_first_not_of("0123456789;", at + 2);
    EXPECT_TRUE(end == std::string::npos || bytes[end] != 'm') << testing::PrintToString(bytes.substr(at, 12));
  }
}

TEST(AnsiDisplay, ShowsCodePage437Glyphs) {
  struct Case {
    std::uint8_t code;
    char32_t glyph;
  } cases[] = {{1, U'\u263A'}, {3, U'\u2665'}, {8, U'\u25D8'},   {13, U'\u266A'}, {27, U'\u2190'},
               {127, U'\u2302'}, {130, U'\u00E9'}, {176, U'\u2591'}, {219, U'\u2588'}, {'z', U'z'}};
  Terminal terminal(25, 80);
  Shown shown(terminal, 25, 80, 1);
  int column = 1;
  for (const auto& c : cases) shown.Put(2, column++, std::string(1, static_cast<char>(c.code)));
  shown.Cursor(1, 1);
  shown.Flush();
  column = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << int(c.code));
    EXPECT_EQ(terminal.Glyph(2, column++), c.glyph);
  }
  EXPECT_EQ(terminal.Cursor(), std::make_pair(1, 1)) << "the cursor is where the model has it";
}

TEST(AnsiDisplay, OutsideUtf8EachCellIsOneByteOfTheLocalesSet) {
  Terminal terminal(25, 80, false);
  TerminalFeatures features;
  features.codeset = "ISO-8859-1";
  features.lineDrawingPairs = "``aaffggjjkkllmmnnooqqttuuvvwwxx";
  features.enterLineDrawing = "\x1b(0";
  features.exitLineDrawing = "\x1b(B";
  Shown shown(terminal, 25, 80, 1, features);
  // é, a double box corner, two double lines, a corner, a blank, a smiling face, the pound sign.
  shown.Put(2, 10, "\x82\xC9\xCD\xCD\xBB \x01\x9C");
  shown.Put(3, 10, "\xBA");
  shown.Flush();
  EXPECT_NE(terminal.bytes_.find("\xE9\x1b(0lqqk\x1b(B o\xA3"), std::string::npos)
      << testing::PrintToString(terminal.bytes_);
  // The terminal here reads bytes as 7-bit ASCII outside its line-drawing set: the letters of the
  // set are checked as bytes above, the lines and the columns here.
  const char32_t row2[] = {U'i', U'\u250C', U'\u2500', U'\u2500', U'\u2510', U' ', U'o', U'#'};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(terminal.Glyph(2, 10 + i), row2[i]) << "column " << 10 + i;
  EXPECT_EQ(terminal.Glyph(3, 10), U'\u2502');
  EXPECT_EQ(terminal.Cursor(), std::make_pair(3, 11)) << "one column per cell";

  // The report's text goes the same way, and the end leaves the line-drawing set off.
  shown.screen.WriteConsole("\xC4\r\n");
  shown.display.Finish();
  EXPECT_EQ(terminal.Glyph(3, 11), U'\u2500');
  EXPECT_GT(terminal.bytes_.rfind("\x1b(B"), terminal.bytes_.rfind("\x1b(0"));
  const std::string reset = ModeResetBytes(features);
  EXPECT_NE(reset.find("\x1b(B"), std::string::npos);
}

TEST(AnsiDisplay, ALineDrawingSetByShiftsIsNamedOnceBeforeItsFirstUse) {
  Terminal terminal(25, 80, false);
  TerminalFeatures features;
  features.codeset = "ANSI_X3.4-1968";
  features.lineDrawingPairs = "qqxx";
  features.enterLineDrawing = "\x0e";   // shift out, to G1
  features.exitLineDrawing = "\x0f";    // shift in, back to G0
  features.enableLineDrawing = "\x1b)0";  // G1 is the line-drawing set
  Shown shown(terminal, 25, 80, 1, features);
  shown.Put(4, 1, "a\xC4" "b");
  shown.Flush();
  shown.Put(5, 1, "\xB3");
  shown.Flush();
  EXPECT_EQ(terminal.Glyph(4, 2), U'\u2500');
  EXPECT_EQ(terminal.Glyph(4, 3), U'b');
  EXPECT_EQ(terminal.Glyph(5, 1), U'\u2502');
  const std::string& bytes = terminal.bytes_;
  EXPECT_NE(bytes.find("a\x1b)0\x0eq\x0f" "b"), std::string::npos) << testing::PrintToString(bytes);
  EXPECT_EQ(bytes.find("\x1b)0"), bytes.rfind("\x1b)0")) << "named once";
}

TEST(AnsiDisplay, LeavesTheShellsTextWhereTheProgramNeverWrote) {
  Terminal terminal(30, 80);
  terminal.Feed("shell one\r\nshell two\r\n$ run it");
  Shown shown(terminal, 30, 80, 3);
  shown.Put(1, 20, "PROGRAM");
  shown.Flush();
  EXPECT_EQ(terminal.Text(1), "shell one");
  EXPECT_EQ(terminal.Text(2), "shell two");
  EXPECT_EQ(terminal.Text(3), "$ run it           PROGRAM");
  EXPECT_EQ(terminal.Cursor(), std::make_pair(3, 27));
}

TEST(AnsiDisplay, ScrollMovesRowsOneToTwentyFourAndKeepsRowTwentyFive) {
  for (bool backColourErase : {false, true}) {
    SCOPED_TRACE(backColourErase ? "background colour erase" : "no background colour erase");
    Terminal terminal(30, 80);
    terminal.Feed("above\r\ninside");
    TerminalFeatures features;
    features.backColourErase = backColourErase;
    Shown shown(terminal, 30, 80, 2, features);
    shown.Put(24, 1, "last scrolling row");
    shown.Put(25, 1, "KEY LABELS");
    // Written before the scroll and not yet flushed: must scroll with the rest.
    shown.screen.SetColour(14, 1);
    shown.screen.MoveCursor(24, 1);
    shown.screen.NewLine();
    shown.Put(24, 1, "new", 14, 1);
    shown.Flush();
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
}

TEST(AnsiDisplay, TwentyFourRowTerminalHidesRowTwentyFive) {
  Terminal terminal(24, 80);
  Shown shown(terminal, 24, 80, 1);
  shown.Put(24, 1, "bottom");
  shown.Put(25, 75, "hidden");
  shown.screen.NewLine();
  shown.Put(25, 80, "x");
  shown.Flush();
  EXPECT_EQ(terminal.Text(23), "bottom");
  EXPECT_EQ(terminal.Text(24), "");
  EXPECT_EQ(terminal.Cursor(), std::make_pair(24, 80));
}

TEST(AnsiDisplay, BlanksOnAnotherBackgroundAreSentAgain) {
  for (bool backColourErase : {false, true}) {
    SCOPED_TRACE(backColourErase ? "background colour erase" : "no background colour erase");
    Terminal terminal(25, 80);
    TerminalFeatures features;
    features.backColourErase = backColourErase;
    Shown shown(terminal, 25, 80, 1, features);
    shown.screen.SetColour(7, 0, 0);
    shown.screen.ClearScreen();
    shown.Put(5, 1, "text", 7, 0);
    shown.Flush();

    // Only the foreground of the blanks changes: nothing to send but the text's cells.
    std::size_t before = terminal.bytes_.size();
    shown.screen.SetColour(15, 0);
    shown.screen.ClearScreen();
    shown.Flush();
    EXPECT_LT(terminal.bytes_.size() - before, 20u) << testing::PrintToString(terminal.bytes_.substr(before));
    EXPECT_EQ(terminal.Text(5), "");

    shown.screen.SetColour(15, 1);
    shown.screen.ClearScreen();
    shown.Flush();
    for (int row : {1, 5, 12, 24, 25}) {
      for (int column : {1, 40, 80}) {
        EXPECT_EQ(Terminal::Index(terminal.At(row, column).bg), 4) << "row " << row << ", column " << column;
      }
    }
  }
}

TEST(AnsiDisplay, TypingAtTheEndOfALineCostsOneByte) {
  Terminal terminal(25, 80);
  Shown shown(terminal, 25, 80, 1);
  shown.Put(12, 30, "abc", 15, 0);
  shown.screen.SetCursorStyle(CursorStyle::Underline);
  shown.Flush();

  // What the line editor does for one key: hide, write, move on, show again, flush.
  std::size_t before = terminal.bytes_.size();
  shown.screen.SetCursorStyle(CursorStyle::Hidden);
  shown.Put(12, 33, "d", 15, 0);
  shown.screen.SetCursorStyle(CursorStyle::Underline);
  shown.Flush();
  EXPECT_EQ(terminal.bytes_.substr(before), "d");

  // A flush with nothing changed sends nothing.
  before = terminal.bytes_.size();
  shown.Flush();
  EXPECT_EQ(terminal.bytes_.size(), before);

  // Moving left is a backspace; moving right over a cell the terminal shows in the pen's colours
  // writes that cell again.
  shown.Cursor(12, 33);
  shown.Flush();
  shown.Cursor(12, 34);
  shown.Flush();
  EXPECT_EQ(terminal.bytes_.substr(before), "\bd");
  EXPECT_EQ(terminal.Cursor(), std::make_pair(12, 34));
}

// A line of `text` from row 6, column 30, running on over row 7, as the line editor shows it.
void PutAnswer(Shown& shown, std::string text) {
  text.resize(51 + 80, ' ');
  shown.Put(6, 30, text.substr(0, 51), 15, 0);
  shown.Put(7, 1, text.substr(51), 15, 0);
}

TEST(AnsiDisplay, InsertingAndDeletingInsideALineMovesTheTerminalsCells) {
  struct Case {
    const char* name;
    std::string before, after;
    int count;  // characters inserted (deleted when negative) at the start of the line
    int column;  // where the cursor rests afterwards, on row 6
    std::size_t bytes;  // at most; rewriting the line's two rows would take some 130 bytes
  };
  std::string line;
  for (int i = 0; i < 100; ++i) line += static_cast<char>('A' + i % 26);
  const Case cases[] = {
      {"one character inserted at the start", line, "x" + line, 1, 31, 20},
      {"a tab's blanks inserted", line, std::string(8, ' ') + line, 8, 38, 45},
      {"one character deleted at the start", line, line.substr(1), -1, 30, 32},
      {"a word deleted", line, line.substr(5), -5, 30, 45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Terminal terminal(25, 80);
    Shown shown(terminal, 25, 80, 1);
    shown.Put(6, 1, "Label:", 15, 0);
    PutAnswer(shown, c.before);
    shown.Cursor(6, 30);
    shown.Flush();

    std::size_t before = terminal.bytes_.size();
    // As the line editor does it: the intent first, then the line written again.
    shown.screen.ShiftRun({6, 30}, static_cast<int>(c.before.size()), c.count);
    PutAnswer(shown, c.after);
    shown.Cursor(6, c.column);
    shown.Flush();
    std::string expected = c.after;
    expected.resize(51 + 80, ' ');
    EXPECT_EQ(terminal.Text(6), "Label:" + std::string(23, ' ') + expected.substr(0, 51));
    std::string row7 = expected.substr(51);
    row7.erase(row7.find_last_not_of(' ') + 1);
    EXPECT_EQ(terminal.Text(7), row7);
    EXPECT_EQ(terminal.Cursor(), std::make_pair(6, c.column));
    EXPECT_LE(terminal.bytes_.size() - before, c.bytes) << testing::PrintToString(terminal.bytes_.substr(before));
  }
}

TEST(AnsiDisplay, WiderTerminalShiftsNothingBeyondColumnEighty) {
  Terminal terminal(25, 100);
  terminal.Feed("\x1b[6;81Hshell text");
  Shown shown(terminal, 25, 100, 1);
  std::string line(60, 'a');
  PutAnswer(shown, line);
  shown.Flush();
  shown.screen.ShiftRun({6, 30}, 60, 1);
  PutAnswer(shown, "b" + line);
  shown.Flush();
  EXPECT_EQ(terminal.Text(6).substr(29, 3), "baa");
  EXPECT_EQ(terminal.At(6, 81).chars[0], static_cast<uint32_t>('s'));
}

TEST(AnsiDisplay, WritingColumnEightyRepositionsAfterThePendingWrap) {
  Terminal terminal(25, 80);
  Shown shown(terminal, 25, 80, 1);
  shown.Put(6, 1, "F");
  shown.Put(5, 80, "E");
  shown.Flush();
  EXPECT_EQ(terminal.Glyph(5, 80), U'E');
  EXPECT_EQ(terminal.Glyph(6, 1), U'F');
  EXPECT_EQ(terminal.Cursor(), std::make_pair(5, 80));
}

TEST(AnsiDisplay, CursorStylesAndTheEndPutTheCursorBack) {
  Terminal terminal(25, 80);
  Shown shown(terminal, 25, 80, 1);
  shown.Flush();
  EXPECT_FALSE(terminal.cursorVisible) << "hidden outside line entry";
  shown.screen.SetCursorStyle(CursorStyle::Underline);
  shown.Flush();
  EXPECT_TRUE(terminal.cursorVisible);
  EXPECT_EQ(terminal.cursorShape, VTERM_PROP_CURSORSHAPE_UNDERLINE);
  shown.screen.SetCursorStyle(CursorStyle::HalfBlock);
  shown.Flush();
  EXPECT_EQ(terminal.cursorShape, VTERM_PROP_CURSORSHAPE_BLOCK);
  EXPECT_FALSE(terminal.cursorBlink);
  shown.screen.SetCursorStyle(CursorStyle::Hidden);
  shown.Put(3, 1, "Returning");
  shown.Flush();
  shown.display.Finish();
  EXPECT_TRUE(terminal.cursorVisible);
  EXPECT_EQ(terminal.cursorShape, VTERM_PROP_CURSORSHAPE_BLOCK);
  EXPECT_TRUE(terminal.cursorBlink) << "the terminal's default shape";
  EXPECT_EQ(terminal.Cursor(), std::make_pair(4, 1)) << "the shell continues on the row below";
  terminal.Feed("x");
  EXPECT_EQ(Terminal::Index(terminal.At(4, 1).fg), -1) << "attributes are off for the shell";
}

TEST(AnsiDisplay, PlainOutputScrollsTheTerminalAndMovesTheViewport) {
  Terminal terminal(25, 80);
  Shown shown(terminal, 25, 80, 1);
  shown.Put(25, 1, "1       2       3");
  shown.Put(24, 1, "prompt? ", 15, 0);
  shown.Flush();
  shown.screen.WriteConsole("*Break*\r\nHit any key\r\n");
  EXPECT_EQ(terminal.Text(23), "prompt? *Break*");
  EXPECT_EQ(terminal.Text(24), "Hit any key     3");
  EXPECT_EQ(terminal.Text(25), "");
  // The key-label row is blanked at the end where it now stands, sparing the plain text written
  // over it; the cursor stays where the plain output left it.
  shown.screen.SetColour(7, 0);
  shown.Put(25, 1, std::string(17, ' '));
  shown.Flush();
  shown.display.Finish();
  EXPECT_EQ(terminal.Text(23), "prompt? *Break*");
  EXPECT_EQ(terminal.Text(24), "Hit any key");
  EXPECT_EQ(terminal.Text(25), "");
  EXPECT_EQ(terminal.Cursor(), std::make_pair(25, 1));
}

TEST(AnsiDisplay, PlainOutputWrapsAtColumnEightyOnAWideTerminal) {
  Terminal terminal(30, 100);
  Shown shown(terminal, 30, 100, 1);
  shown.Put(2, 80, " ");
  shown.Flush();
  shown.screen.WriteConsole(std::string(85, 'w') + "\r\n");
  EXPECT_EQ(terminal.Text(3), std::string(80, 'w'));
  EXPECT_EQ(terminal.Text(4), std::string(5, 'w'));
  EXPECT_EQ(terminal.Cursor(), std::make_pair(5, 1));
}

TEST(AnsiDisplay, RedrawSendsEveryKnownCellAgain) {
  Terminal terminal(25, 80);
  Shown shown(terminal, 25, 80, 1);
  shown.Put(10, 5, "kept", 10, 0);
  shown.Flush();
  terminal.Feed("\x1b[0m\x1b[2J");  // the terminal was cleared behind the program's back
  shown.display.Redraw();
  shown.display.Refresh();
  EXPECT_EQ(terminal.Text(10), "    kept");
  EXPECT_EQ(Terminal::Index(terminal.At(10, 5).fg), 10);
  EXPECT_FALSE(terminal.cursorVisible);
}

// Keys that, each time the editor waits for one, check that the terminal shows what the model
// holds in every cell the program wrote.
class CheckedKeys : public fakes::ScriptedKeys {
 public:
  // `glyphs`: the set the screen is sent in when it is not UTF-8; the terminal reads it as ASCII
  // with the VT100 line-drawing set.
  CheckedKeys(const Terminal& terminal, const console::TextScreen& screen, int top,
              const Cp437Glyphs* glyphs = nullptr)
      : terminal_(terminal), screen_(screen), top_(top), glyphs_(glyphs) {}

  std::optional<console::Key> NextKey() override {
    if (!KeyWaiting()) Check();
    return ScriptedKeys::NextKey();
  }

  void Check() {
    ++checks;
    // What the flush before this wait sent, for the failure message.
    const std::size_t last = lastSize_;
    lastSize_ = terminal_.bytes_.size();
    for (int row = 1; row <= console::kRows; ++row) {
      for (int column = 1; column <= console::kColumns; ++column) {
        if (!screen_.Cells().Written(row, column)) continue;
        const Cell& cell = screen_.CellAt(row, column);
        const VTermScreenCell shown = terminal_.At(top_ + row - 1, column);
        std::string glyph;
        if (shown.chars[0] == 0) {
          glyph = " ";  // an erased cell
        } else {
          // The terminal's character back to UTF-8.
          const char32_t c = shown.chars[0];
          if (c < 0x80) {
            glyph += static_cast<char>(c);
          } else if (c < 0x800) {
            glyph += static_cast<char>(0xC0 | (c >> 6));
            glyph += static_cast<char>(0x80 | (c & 0x3F));
          } else {
            glyph += static_cast<char>(0xE0 | (c >> 12));
            glyph += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            glyph += static_cast<char>(0x80 | (c & 0x3F));
          }
        }
        const std::string wanted = Wanted(cell.character);
        const bool blank = wanted == " ";
        const bool same = (blank ? glyph == " " : glyph == wanted) &&
                          Terminal::Index(shown.bg) == kAnsi[cell.background] &&
                          (blank || Terminal::Index(shown.fg) == kAnsi[cell.foreground & 7] + (cell.foreground & 8));
        if (!same) {
          ADD_FAILURE() << "at wait " << checks << ", row " << row << ", column " << column << ": '" << glyph
                        << "' shown, code " << int(cell.character) << " in the model; last sent "
                        << testing::PrintToString(terminal_.bytes_.substr(last));
          return;
        }
      }
    }
    // The cursor waits where the model has it (past column 80, in column 80 waiting to wrap).
    const console::CursorPosition cursor = screen_.Cursor();
    EXPECT_EQ(terminal_.Cursor(), std::make_pair(top_ + cursor.row - 1, std::min(cursor.column, 80)))
        << "at wait " << checks << "; last sent " << testing::PrintToString(terminal_.bytes_.substr(last));
  }

  int checks = 0;

 private:
  // The UTF-8 of what the terminal should show for the code.
  std::string Wanted(std::uint8_t code) const {
    if (glyphs_ == nullptr) return std::string(Cp437ToUtf8(code));
    const auto& glyph = (*glyphs_)[code];
    if (!glyph.lineDrawing) return glyph.bytes;
    // The VT100's line-drawing characters, as the terminal shows them.
    switch (glyph.bytes[0]) {
      case 'a': return "\u2592";
      case 'j': return "\u2518";
      case 'k': return "\u2510";
      case 'l': return "\u250C";
      case 'm': return "\u2514";
      case 'n': return "\u253C";
      case 'q': return "\u2500";
      case 't': return "\u251C";
      case 'u': return "\u2524";
      case 'v': return "\u2534";
      case 'w': return "\u252C";
      case 'x': return "\u2502";
      default: return "?";
    }
  }

  std::size_t lastSize_ = 0;
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  const Terminal& terminal_;
  const console::TextScreen& screen_;
  int top_;
  const Cp437Glyphs* glyphs_;
};

// Line entries that edit over the rows' ends, each a script of keys for an entry at column 30.
struct EditScript {
  const char* name;
  int row;  // where the entry starts
  std::function<void(fakes::ScriptedKeys&)> keys;
};

std::vector<EditScript> EditScripts() {
  using console::ExtendedKey;
  using console::Key;
  const Key home = Key::Ext(ExtendedKey::Home);
  const Key insert = Key::Ext(ExtendedKey::Insert);
  const Key del = Key::Ext(ExtendedKey::Delete);
  const Key left = Key::Ext(ExtendedKey::Left);
  const Key right = Key::Ext(ExtendedKey::Right);
  const Key end = Key::Ext(ExtendedKey::End);
  const std::string line = Letters(120);
  std::string boxes;
  for (int i = 0; i < 20; ++i) boxes += "\xC4\xB3" "a" "\xCD" "b" "\xBA";
  return {
      {"inserting and deleting over two rows", 6,
       [=](fakes::ScriptedKeys& k) {
         k.Type(line).Press(home).Press(insert).Type("xyz").Press(del).Press(del).Type({Key::Char(8)});
         k.Press(end).Type({Key::Char(8), Key::Char(8)}).Press(home).Press(insert).Type("\t");
         k.Press(left).Type({Key::Char(8)}).Press(del).Enter();
       }},
      {"type-ahead groups in insert mode", 6,
       [=](fakes::ScriptedKeys& k) {
         k.Type(line.substr(0, 70)).Press(home).Press(insert).Burst("0123456789abcdefghij").Enter();
       }},
      {"emptied and typed again", 6,
       [=](fakes::ScriptedKeys& k) {
         k.Type(line.substr(0, 60)).Type({Key::Char(27)}).Type("new").Type({Key::Char(21)}).Type(line).Enter();
       }},
      {"box glyphs among letters", 6,
       [=](fakes::ScriptedKeys& k) {
         k.Type(boxes).Press(home).Press(right).Press(right).Press(right).Press(left).Press(insert).Type("\xC9");
         k.Press(right).Press(right).Press(right).Press(right).Type({Key::Char(8)}).Press(del);
         k.Press(end).Type("\xDB\xB1z").Type({Key::Char(27)}).Type(boxes.substr(0, 60)).Enter();
       }},
      {"inserting on the last rows scrolls", 23,
       [=](fakes::ScriptedKeys& k) {
         k.Type(line.substr(0, 100)).Press(home).Press(insert).Burst(line.substr(0, 16)).Burst(line.substr(0, 16));
         k.Press(home).Type("!").Press(del).Enter();
       }},
  };
}

TEST(AnsiDisplay, EveryEditShowsTheModelOnTheTerminal) {
  struct Terminal_ {
    const char* name;
    int columns;
    bool backColourErase;
    bool margins;
    bool ascii = false;  // the C locale, box glyphs by the line-drawing set
  } terminals[] = {{"80 columns", 80, false, false},
                   {"80 columns, background colour erase", 80, true, false},
                   {"100 columns", 100, true, false},
                   {"100 columns with left and right margins", 100, true, true},
                   {"ASCII with line drawing", 80, true, false, true}};
  const std::vector<EditScript> scripts = EditScripts();
  for (const auto& t : terminals) {
    for (const EditScript& script : scripts) {
      SCOPED_TRACE(std::string(t.name) + ": " + script.name);
      Terminal terminal(25, t.columns, !t.ascii);
      terminal.Feed("\x1b[6;81Hshell text");
      terminal.lineFeedReturns = t.margins;
      TerminalFeatures features;
      features.backColourErase = t.backColourErase;
      features.leftRightMargins = t.margins;
      if (t.ascii) {
        features.codeset = "ANSI_X3.4-1968";
        features.lineDrawingPairs = "aajjkkllmmnnqqttuuvvwwxx";
        features.enterLineDrawing = "\x1b(0";
        features.exitLineDrawing = "\x1b(B";
      }
      const Cp437Glyphs glyphs(features.codeset, features.lineDrawingPairs);
      Shown shown(terminal, 25, t.columns, 1, features);
      shown.screen.SetColour(15, 0, 0);
      shown.screen.ClearScreen();
      shown.Put(script.row, 1, "Label:", 10, 0);
      shown.screen.SetColour(15, 0, 0);
      shown.Cursor(script.row, 30);
      CheckedKeys keys(terminal, shown.screen, 1, t.ascii ? &glyphs : nullptr);
      script.keys(keys);
      console::LineEditor editor(shown.screen, keys);
      editor.ReadLine("");
      shown.Flush();
      keys.Check();
      EXPECT_GT(keys.checks, 5);
      if (t.columns > 80 && script.row == 6) {
        EXPECT_EQ(terminal.Glyph(6, 81), U's') << "the shell's text beyond the screen stays";
        EXPECT_EQ(terminal.Glyph(6, 90), U't');
      }
    }
  }
}

// Keys that note how many bytes the terminal had received each time the editor waited.
class CountingKeys : public fakes::ScriptedKeys {
 public:
  explicit CountingKeys(const Terminal& terminal) : terminal_(terminal) {}
  std::optional<console::Key> NextKey() override {
    if (!KeyWaiting()) marks.push_back(terminal_.bytes_.size());
    return ScriptedKeys::NextKey();
  }
  // The bytes sent for the key taken at wait `i` (counted from 0), up to the next wait.
  std::size_t BytesFor(std::size_t i) const { return marks.at(i + 1) - marks.at(i); }
  std::string Sent(std::size_t i) const { return terminal_.bytes_.substr(marks.at(i), BytesFor(i)); }

  std::vector<std::size_t> marks;

 private:
  const Terminal& terminal_;
};

TEST(AnsiDisplay, BytesPerKeyOnTheCommonEdits) {
  using console::ExtendedKey;
  using console::Key;
  const std::string line = Letters(100);
  struct Case {
    const char* name;
    int columns;
    bool margins;
    std::function<void(fakes::ScriptedKeys&)> setUp;  // keys before the measured one, typed ahead
    Key key;
    std::size_t most;
  };
  const Case cases[] = {
      {"the character in column 80", 80, false, [&](fakes::ScriptedKeys& k) { k.TypeAhead(line.substr(0, 50)); },
       Key::Char('y'), 3},
      {"Esc on a 40-character line", 80, false, [&](fakes::ScriptedKeys& k) { k.TypeAhead(line.substr(0, 40)); },
       Key::Char(27), 12},
      {"Backspace in insert mode near the start of a 100-character line", 80, false,
       [&](fakes::ScriptedKeys& k) {
         k.TypeAhead(line).TypeAhead({Key::Ext(ExtendedKey::Home), Key::Ext(ExtendedKey::Insert)}).TypeAhead("X");
       },
       Key::Char(8), 23},
      {"inserting at the start of a 100-character line", 80, false,
       [&](fakes::ScriptedKeys& k) {
         k.TypeAhead(line).TypeAhead({Key::Ext(ExtendedKey::Home), Key::Ext(ExtendedKey::Insert)});
       },
       Key::Char('X'), 14},
      {"inserting at 200 columns with left and right margins", 200, true,
       [&](fakes::ScriptedKeys& k) {
         k.TypeAhead(line).TypeAhead({Key::Ext(ExtendedKey::Home), Key::Ext(ExtendedKey::Insert)}).TypeAhead("X");
         k.Press(Key::Char(8));  // the margins are set at the first insert
       },
       Key::Char('X'), 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Terminal terminal(60, c.columns);
    terminal.lineFeedReturns = true;  // as on a terminal's default output modes
    TerminalFeatures features;
    features.backColourErase = true;
    features.leftRightMargins = c.margins;
    Shown shown(terminal, 60, c.columns, 1, features);
    shown.screen.SetColour(15, 0, 0);
    shown.screen.ClearScreen();
    shown.Cursor(6, 30);
    CountingKeys keys(terminal);
    c.setUp(keys);
    keys.Press(c.key);
    keys.Press(Key::Char(13));
    console::LineEditor editor(shown.screen, keys);
    editor.ReadLine("");
    ASSERT_GE(keys.marks.size(), 2u);
    const std::size_t measured = keys.marks.size() - 2;  // the key before Enter
    EXPECT_LE(keys.BytesFor(measured), c.most) << testing::PrintToString(keys.Sent(measured));
  }
}

}  // namespace
}  // namespace host
