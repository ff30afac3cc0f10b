// ResizeFuzz: the screen model drawn on a terminal through the real display while the terminal
// changes its size at any moment (down to one cell, up to 70 by 210) and the program writes,
// moves, scrolls, shifts and flushes. Whatever came before, once the terminal holds the screen
// again and the display has been told, the terminal's rows show the model's cells and its cursor
// stands where the model's is; so they do after every flush while the display knows the size.
//
// Input layout: byte 0 the terminal's starting rows (24 + b % 40), byte 1 its columns
// (80 + b % 120), byte 2 the features (bit 0 background colour erase, bit 1 left and right
// margins, bit 2 LF returns the carriage). Then operations of three bytes each: the operation, and
// two arguments.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "console/TextScreen.h"
#include "host/terminal/AnsiDisplay.h"
#include "host/terminal/TerminalProbe.h"
#include "runtime/ProgramEnd.h"
#include "tests/fakes/VtermScreen.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  int rows = 24 + data[0] % 40;
  int columns = 80 + data[1] % 120;
  host::TerminalFeatures features;
  features.backColourErase = (data[2] & 1) != 0;
  features.leftRightMargins = (data[2] & 2) != 0;
  const bool lineFeedReturns = (data[2] & 4) != 0;

  // A libvterm terminal taking the display's bytes, as the pseudo-terminal would pass them on.
  fakes::VtermScreen terminal(rows, columns);
  terminal.lineFeedReturns = lineFeedReturns;
  host::AnsiDisplay display([&](std::string_view bytes) { terminal.Feed(bytes); }, features, rows, columns,
                            host::ChooseViewportTop(rows, 1), lineFeedReturns);
  console::TextScreen screen(display, nullptr, 1, 1);
  screen.ClearScreen();

  // The terminal's rows show the model's printable cells, and its cursor stands where the model's
  // is (in column 80 when that is past the end of the row).
  const auto checkShown = [&] {
    const int top = display.ViewportTop();
    Check(top >= 1 && top + 24 <= terminal.Rows());
    for (int row = 1; row <= console::kRows; ++row) {
      for (int column = 1; column <= console::kColumns; ++column) {
        const std::uint8_t character = screen.CellAt(row, column).character;
        // Printable ASCII shows as itself in UTF-8; the other glyphs are the glyph table's business.
        if (character < 0x21 || character > 0x7E || !screen.Cells().Written(row, column)) continue;
        Check(terminal.Cell(top + row - 1, column).chars[0] == character);
      }
    }
    const console::CursorPosition cursor = screen.Cursor();
    Check(terminal.Cursor() == std::make_pair(top + cursor.row - 1, std::min(cursor.column, console::kColumns)));
  };
  // Whether the display knows the terminal's size and the screen fits: each flush must then leave
  // the terminal showing the model.
  bool told = true;

  for (std::size_t at = 3; at + 3 <= size; at += 3) {
    const std::uint8_t a = data[at + 1];
    const std::uint8_t b = data[at + 2];
    try {
      switch (data[at] % 11) {
        case 0:  // the window changes; the program hears of it later (or never, before a flush)
          told = told && rows == 1 + a % 70 && columns == 1 + b % 210;
          rows = 1 + a % 70;
          columns = 1 + b % 210;
          terminal.Resize(rows, columns);
          break;
        case 1:  // the program hears of the size the terminal has now
          display.Resize(rows, columns);
          display.Refresh();
          told = true;
          break;
        case 2:
          screen.MoveCursor(1 + a % 25, 1 + b % 80);
          break;
        case 3:
          screen.WriteText(std::string(1 + b % 40, static_cast<char>('!' + a % 94)));
          break;
        case 4:
          screen.WriteLine(std::string(b % 90, static_cast<char>('A' + a % 26)));
          break;
        case 5:
          screen.PutGlyph(a);
          break;
        case 6:
          screen.SetColour(a % 32, b % 8);
          break;
        case 7:
          screen.ShiftRun(screen.Cursor(), a % 81, static_cast<int>(b % 17) - 8);
          break;
        case 8:
          screen.Flush();
          if (told && rows >= console::kRows && columns >= console::kColumns) checkShown();
          break;
        case 9:
          if (a % 8 == 0) screen.ClearScreen();
          if (a % 8 == 1) screen.SetKeyLabelLine(!screen.KeyLabelLine());
          break;
        case 10:
          display.Redraw();
          break;
      }
    } catch (const runtime::ProgramEnd&) {
      // An error the screen raises for bad arguments ends nothing here.
    }
  }

  // The window is made to hold the screen again, and the program hears of it.
  rows = std::max(rows, 25);
  columns = std::max(columns, 80);
  terminal.Resize(rows, columns);
  display.Resize(rows, columns);
  screen.Flush();
  checkShown();
  return 0;
}
