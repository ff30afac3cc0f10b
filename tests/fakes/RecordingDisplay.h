// RecordingDisplay and RecordingPlainOutput: a display that mirrors the cells it reads at each
// flush and logs every call, and a plain output that collects its bytes.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "console/Display.h"

namespace fakes {

class RecordingDisplay : public console::Display {
 public:
  static constexpr int kRows = console::kRows;
  static constexpr int kColumns = console::kColumns;
  static constexpr int kScrollRows = console::kScrollRows;

  void ScrollUp(console::Cell blank) override {
    ++scrolls;
    log.push_back("ScrollUp");
    for (int row = 1; row < kScrollRows; ++row) {
      cells[I(row)] = cells[I(row + 1)];
      touched[I(row)] = touched[I(row + 1)];
    }
    // The new row is the display's to show: the model marks it written, not changed.
    cells[I(kScrollRows)].fill(blank);
    touched[I(kScrollRows)].fill(true);
  }

  // Takes every move it is told of, as a terminal that moves its cells would.
  bool ShiftCells(const console::ScreenCells&, int row, int column, int count, console::Cell blank) override {
    ++shifts;
    log.push_back("ShiftCells " + std::to_string(row) + "," + std::to_string(column) + " by " +
                  std::to_string(count));
    if (!acceptShifts) return false;
    auto& line = cells[I(row)];
    std::array<console::Cell, kColumns> moved = line;
    for (int c = column; c <= kColumns; ++c) {
      const int source = c - count;
      moved[I(c)] = source >= column && source <= kColumns ? line[I(source)] : blank;
    }
    line = moved;
    return true;
  }

  void SetCursor(int row, int column) override {
    log.push_back("SetCursor " + std::to_string(row) + "," + std::to_string(column));
    cursorRow = row;
    cursorColumn = column;
  }

  void SetCursorStyle(console::CursorStyle style) override {
    log.push_back("SetCursorStyle");
    cursorStyle = style;
  }

  void SetBorder(int colour) override {
    log.push_back("SetBorder " + std::to_string(colour));
    border = colour;
  }

  void Bell() override {
    ++bells;
    log.push_back("Bell");
  }

  // Copies the changed cells into the mirror; `copiedCells` counts them.
  void Flush(const console::ScreenCells& screen) override {
    ++flushes;
    log.push_back("Flush");
    for (int row = 1; row <= kRows; ++row) {
      for (int column = 1; column <= kColumns; ++column) {
        if (!screen.Changed(row, column)) continue;
        ++copiedCells;
        At(row, column) = screen.At(row, column);
        Touched(row, column) = true;
      }
    }
  }

  void WritePlain(std::string_view text) override {
    log.push_back("WritePlain");
    plain += text;
  }

  console::Cell& At(int row, int column) { return cells[I(row)][I(column)]; }
  const console::Cell& At(int row, int column) const { return cells[I(row)][I(column)]; }
  bool& Touched(int row, int column) { return touched[I(row)][I(column)]; }

  static std::size_t I(int oneBased) { return static_cast<std::size_t>(oneBased - 1); }

  // Counts the log entries that begin with `prefix`.
  int Count(std::string_view prefix) const {
    int n = 0;
    for (const std::string& entry : log) n += entry.starts_with(prefix) ? 1 : 0;
    return n;
  }

  // The mirror starts as blanks in 7 on 0, like the model; `touched` tells which cells the display
  // has actually been given (a scroll gives the whole new row 24).
  std::array<std::array<console::Cell, kColumns>, kRows> cells{};
  std::array<std::array<bool, kColumns>, kRows> touched{};
  std::vector<std::string> log;
  bool acceptShifts = true;
  int copiedCells = 0;  // changed cells read at the flushes
  int shifts = 0;
  int scrolls = 0;
  int bells = 0;
  int flushes = 0;
  int cursorRow = 0;  // 0 until the first SetCursor
  int cursorColumn = 0;
  console::CursorStyle cursorStyle = console::CursorStyle::Hidden;
  int border = -1;  // -1 until the first SetBorder
  std::string plain;
};

class RecordingPlainOutput : public console::PlainOutput {
 public:
  void Write(std::string_view text) override { bytes += text; }
  void Flush() override { ++flushes; }

  std::string bytes;
  int flushes = 0;
};

}  // namespace fakes
