// ScreenText: the characters of a screen model's row, for comparing whole rows in tests.
#pragma once

#include <string>

#include "console/TextScreen.h"

namespace fakes {

// Columns 1 to 80 of `row`, with the blanks at its end taken off.
inline std::string ScreenRow(const console::TextScreen& screen, int row) {
  std::string text;
  for (int column = 1; column <= console::kColumns; ++column) {
    text += static_cast<char>(screen.CellAt(row, column).character);
  }
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace fakes
