// PlainWriter: the teletype's rules for each byte, the wrap after column 80, the terminal's own
// scrolling, and the cells it keeps.
#include "host/terminal/PlainWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace host {
namespace {

// Feeds bytes to a PlainWriter and checks what it sends, where its cursor ends, which cells it
// remembers and where the viewport's top lies. Begin gives the starting cursor, and Write reckons
// wraps and scrolls from it. The caller holds top and passes it by reference; it drops by one for
// each row the terminal scrolls, so it can fall below 1.
TEST(PlainWriter, EachByteAsATeletypeTakesIt) {
  struct Case {
    const char* name;
    TerminalCursor from;
    bool lineFeedReturns;
    std::string text;
    std::string bytes;  // glyphs as themselves
    TerminalCursor to;
    int top;  // from 1
  };
  // A TAB goes out as blanks: from column 3 six of them fill columns 3 to 8, x lands in 9 and the
  // cursor rests at 10.
  const Case cases[] = {
      {"text, CR and LF", {3, 5, false}, false, "ab\r\ncd", "ab\r\ncd", {4, 3, false}, 1},
      {"LF alone keeps the column", {3, 5, false}, false, "\nx", "\nx", {4, 6, false}, 1},
      {"LF alone returns where the driver does", {3, 5, false}, true, "\nx", "\nx", {4, 2, false}, 1},
      {"column 80 waits to wrap", {3, 79, false}, false, "ab", "ab", {3, 80, true}, 1},
      {"the next glyph wraps", {3, 80, true}, false, "c", "\r\nc", {4, 2, false}, 1},
      {"Backspace stops at column 1", {3, 2, false}, false, "\b\b", "\b", {3, 1, false}, 1},
      {"TAB to the next stop", {3, 3, false}, false, "\tx", "      x", {3, 10, false}, 1},
      {"TAB at column 80 ends at the wrap", {3, 80, false}, false, "\tx", " \r\nx", {4, 2, false}, 1},
      {"the bell", {3, 1, false}, false, "\a", "<bell>", {3, 1, false}, 1},
      {"a line feed on the last row scrolls the viewport", {30, 1, false}, false, "a\r\nb\r\n", "a\r\nb\r\n",
       {30, 1, false}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlainWriter writer(30, c.lineFeedReturns, "<bell>");
    writer.Begin(c.from);
    // In the last case both line feeds come on row 30, the bottom one, so top goes to 0 and then
    // to -1.
    int top = 1;
    std::string out;
    writer.Write(c.text, Pen{}, top, out, [&](std::uint8_t code) { out += static_cast<char>(code); });
    EXPECT_EQ(out, c.bytes);
    const TerminalCursor at = writer.Cursor();
    EXPECT_EQ(at.row, c.to.row);
    EXPECT_EQ(at.column, c.to.column);
    EXPECT_EQ(at.wrapPending, c.to.wrapPending);
    EXPECT_EQ(top, c.top);
  }
}

// What it wrote stays on the screen row it was written on, through the terminal's scrolling and
// the screen's.
TEST(PlainWriter, KeepsItsCellsOnTheirScreenRows) {
  // The cursor starts on the last of 25 rows, so the line feed scrolls once and top becomes 0.
  // Terminal row 24 is then screen row 25 (24 - 0 + 1), where a and b are looked up.
  PlainWriter writer(25, false, "");
  writer.Begin({25, 1, false});
  int top = 1;
  std::string out;
  writer.Write("ab\r\nc", Pen{14, 1}, top, out, [&](std::uint8_t code) { out += static_cast<char>(code); });
  EXPECT_EQ(top, 0);
  EXPECT_EQ(writer.WroteInRow(25).count(), 2u) << "a and b, on the row that moved up";
  EXPECT_EQ(writer.CellAt(25, 2), (console::Cell{'b', 14, 1}));
  writer.ScrollUp();
  EXPECT_TRUE(writer.WroteInRow(25).test(0)) << "row 25 does not scroll";
  writer.Resize(10);
  EXPECT_EQ(writer.Cursor().row, 10);
}

}  // namespace
}  // namespace host
