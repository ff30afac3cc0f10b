// PrintedPages: what a printout's bytes make on paper, page by page, as a plain text printer in
// code page 437 puts them there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// The printing width of a line, in columns.
constexpr int kPageColumns = 80;

// One character put on the paper: its code page 437 code (32 to 255), at a line and a column of
// the page (both from 0).
struct PlacedGlyph {
  int line = 0;
  int column = 0;
  std::uint8_t code = 0;

  friend bool operator==(const PlacedGlyph&, const PlacedGlyph&) = default;
};

// The glyphs of one page, in the order they were printed (a glyph printed over another stands
// after it).
struct PrintedPage {
  std::vector<PlacedGlyph> glyphs;
};

// The pages of one printout on paper of `linesPerPage` lines. A byte of 32 or more prints its
// glyph and moves one column on; one that would pass the last column starts the next line first.
// CR goes back to the first column and LF down one line, in the same column; a form feed starts
// a new page, at its first line; a TAB moves to the next tab stop (every 8 columns), a backspace
// one column back (never before the first); every other control byte does nothing. A line past
// the foot of a page continues at the top of the next. Pages after the last printed glyph hold
// nothing and are left out (the printout's last form feed makes no empty page); an empty page
// before a printed one stays.
std::vector<PrintedPage> LayOutPrintout(std::string_view bytes, int linesPerPage);

// A page as lines of code page 437 bytes, as it reads: a glyph printed over another replaces it,
// a column with nothing printed is a blank, and each line ends after its last glyph.
std::vector<std::string> PageLines(const PrintedPage& page);

}  // namespace host
