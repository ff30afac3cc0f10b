// TerminalFeatures: what differs between the terminals the display runs on.
#pragma once

#include <string>
#include <string_view>

namespace host {

struct TerminfoCapabilities;

// What differs between the terminals the display runs on. The defaults are the ANSI/xterm forms;
// FromTerminfo replaces them with $TERM's own strings where terminfo has them.
struct TerminalFeatures {
  int colours = 16;               // below 16: bright foregrounds are shown by bold; below 8, no colours
  bool cursorAddressing = true;   // the terminal can move its cursor to any cell (cup)
  bool backColourErase = false;   // erased and scrolled-in cells take the current background
  bool autoWrap = true;           // a glyph after the last column goes on at the next row
  // The terminal has left and right margins (it answered the query for their mode): an insert
  // on a terminal wider than 80 columns can be kept to columns 1 to 80.
  bool leftRightMargins = false;
  bool linuxConsole = false;      // cursor sizes by ESC [ ? n c rather than by shape
  std::string hideCursor = "\x1b[?25l";
  std::string showCursor = "\x1b[?25h";
  std::string resetAttributes = "\x1b[0m";
  std::string bell = "\a";
  // Parameterised strings in terminfo's language; empty means the ANSI form, which every terminal
  // the program meets uses anyway.
  std::string cursorAddress;      // cup
  std::string scrollRegion;       // csr
  std::string cursorShape;        // Ss
  std::string resetCursorShape = "\x1b[0 q";
  // The character set of the user's locale, which the screen is sent in.
  std::string codeset = "UTF-8";
  // The line-drawing set (acsc, smacs, rmacs), for box glyphs the locale's set lacks; empty where
  // the terminal has none.
  std::string lineDrawingPairs;
  std::string enterLineDrawing;
  std::string exitLineDrawing;
  std::string enableLineDrawing;  // enacs, where the terminal needs it before the first switch

  // The strings of the terminal named `term` ($TERM) from its entry (Terminfo's ReadTerminfo), for
  // a screen sent in `codeset`. A terminal terminfo does not know keeps the defaults.
  static TerminalFeatures FromTerminfo(const TerminfoCapabilities& entry, std::string_view term,
                                       std::string_view codeset);
};

}  // namespace host
