// PlainWriter: the teletype's rules for each byte, and the cells it leaves on the screen.
#include "host/terminal/PlainWriter.h"

#include <algorithm>
#include <utility>

namespace host {

// Sends teletype bytes to the terminal while following its cursor, and records the glyphs that
// land on the screen as cells. Write handles the controls and gives other bytes to Glyph; both use
// LineFeed to move down or scroll. The cursor is kept in terminal rows, so Begin must set it
// before the first Write, and the caller's `top` turns it into screen rows.
PlainWriter::PlainWriter(int terminalRows, bool lineFeedReturns, std::string bell)
    : rows_(terminalRows), lineFeedReturns_(lineFeedReturns), bell_(std::move(bell)) {}

void PlainWriter::Begin(TerminalCursor at) {
  begun_ = true;
  row_ = at.row;
  column_ = at.column;
  wrapPending_ = at.wrapPending;
}

void PlainWriter::Write(std::string_view text, Pen pen, int& top, std::string& out,
                        const std::function<void(std::uint8_t)>& sendGlyph) {
  for (const char byte : text) {
    const auto code = static_cast<std::uint8_t>(byte);
    switch (code) {
      case '\r':
        out += "\r";
        column_ = 1;
        wrapPending_ = false;
        break;
      case '\n':
        out += "\n";
        LineFeed(top);
        break;
      case '\a':
        out += bell_;
        break;
      case '\b':
        if (column_ > 1 && !wrapPending_) {
          out += "\b";
          --column_;
        }
        wrapPending_ = false;
        break;
      case '\t':
        // At least one space goes out: column 10 takes seven and ends at 17. The row's end stops
        // it too.
        do {
          Glyph(' ', pen, top, out, sendGlyph);
        } while (!wrapPending_ && (column_ - 1) % 8 != 0);
        break;
      default:
        Glyph(code, pen, top, out, sendGlyph);
        break;
    }
  }
}

void PlainWriter::Glyph(std::uint8_t code, Pen pen, int& top, std::string& out,
                        const std::function<void(std::uint8_t)>& sendGlyph) {
  if (wrapPending_) {
    // Teletype output wraps after column 80 even on a wider terminal.
    out += "\r\n";
    // LineFeed resets the column only when `lineFeedReturns_` is set.
    column_ = 1;
    LineFeed(top);
  }
  sendGlyph(code);
  // With `top` 6, terminal row 30 is screen row 25; glyphs outside the screen are sent but not
  // recorded.
  const int row = row_ - top + 1;
  if (row >= 1 && row <= console::kRows) {
    wrote_[Index(row)].set(Index(column_));
    cells_[Index(row)][Index(column_)] = console::Cell{code, pen.foreground, pen.background};
  }
  if (column_ == console::kColumns) {
    wrapPending_ = true;
  } else {
    ++column_;
  }
}

void PlainWriter::LineFeed(int& top) {
  wrapPending_ = false;
  if (lineFeedReturns_) column_ = 1;
  if (row_ < rows_) {
    ++row_;
  } else {
    // The terminal scrolled: the viewport's rows moved up with its content.
    --top;
  }
}

void PlainWriter::ScrollUp() {
  constexpr int kScrollRows = console::kScrollRows;
  std::move(wrote_.begin() + 1, wrote_.begin() + kScrollRows, wrote_.begin());
  // The mask alone empties this row; its old cells stay.
  wrote_[Index(kScrollRows)].reset();
  std::move(cells_.begin() + 1, cells_.begin() + kScrollRows, cells_.begin());
}

void PlainWriter::Resize(int terminalRows) {
  rows_ = terminalRows;
  // The inner max keeps the bounds in order, as std::clamp requires.
  row_ = std::clamp(row_, 1, std::max(rows_, 1));
}

}  // namespace host
