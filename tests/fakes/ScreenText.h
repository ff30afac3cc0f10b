// ScreenText: the characters of a row of screen cells, for comparing whole rows in tests.
#pragma once

#include <string>

#include "console/Display.h"

namespace fakes {

enum class Blanks { Kept, Trimmed };

// Columns 1 to 80 of `row` in anything that holds a screen's cells by row and column (a model's
// console::ScreenCells, a display's mirror of them); with Blanks::Trimmed, the blanks at its end
// taken off.
template <typename Cells>
std::string RowText(const Cells& cells, int row, Blanks blanks = Blanks::Kept) {
  std::string text;
  for (int column = 1; column <= console::kColumns; ++column) {
    text += static_cast<char>(cells.At(row, column).character);
  }
  if (blanks == Blanks::Trimmed) text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace fakes
