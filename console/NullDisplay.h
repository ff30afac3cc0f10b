// NullDisplay: a display that shows nothing, for a run whose screen no terminal shows.
#pragma once

#include <string_view>

#include "console/Display.h"

namespace console {

// The model alone. A shift is taken as done, so the model moves its cells without marking them.
class NullDisplay final : public Display {
 public:
  void ScrollUp(Cell) override {}
  bool ShiftCells(const ScreenCells&, int, int, int, Cell) override { return true; }
  void SetCursor(int, int) override {}
  void SetCursorStyle(CursorStyle) override {}
  void SetBorder(int) override {}
  void Bell() override {}
  void Flush(const ScreenCells&) override {}
  void WritePlain(std::string_view) override {}
};

}  // namespace console
