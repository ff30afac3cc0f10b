// Terminfo: every read of the terminal description database, in one place. The other host files
// get plain values from here and never include the database's headers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/terminal/KeyString.h"

namespace host {

// The capabilities the display uses, as terminfo gives them, padding removed. Empty where the
// entry lacks one.
struct TerminfoCapabilities {
  bool known = false;                    // TERM is set and terminfo has an entry for it
  std::optional<int> colours;            // colors
  bool backColourErase = false;          // bce
  bool autoWrap = false;                 // am
  std::optional<std::string> hideCursor;       // civis
  std::optional<std::string> showCursor;       // cnorm
  std::optional<std::string> resetAttributes;  // sgr0
  std::optional<std::string> bell;             // bel
  std::optional<std::string> cursorAddress;    // cup, parameterised
  std::optional<std::string> scrollRegion;     // csr, parameterised
  std::optional<std::string> cursorShape;      // Ss, parameterised
  std::optional<std::string> resetCursorShape;  // Se
  std::optional<std::string> lineDrawingPairs;  // acsc: pairs of (VT100 glyph, terminal's byte)
  std::optional<std::string> enterLineDrawing;  // smacs
  std::optional<std::string> exitLineDrawing;   // rmacs
  std::optional<std::string> enableLineDrawing;  // enacs: sent once before the first smacs
  // The key strings: the cursor and editing keys, F1 to F12, the Ctrl forms of the cursor keys,
  // keypad Enter and the terminal's Backspace (as Key::Char(8)); empty strings are left out.
  std::vector<KeyString> keyStrings;
};

// The entry of the terminal named `term` (the caller's $TERM) for the terminal on `fd`, loaded for
// the read and freed again, so whatever terminal was current stays so (ExpandTerminfo needs none).
// An unknown or missing (null) terminal gives `known` false; nothing is printed.
TerminfoCapabilities ReadTerminfo(int fd, const char* term);

// A parameterised terminfo string with its parameters filled in, padding removed.
std::string ExpandTerminfo(const std::string& capability, int first, int second = 0);

}  // namespace host
