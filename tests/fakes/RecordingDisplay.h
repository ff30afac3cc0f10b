// RecordingDisplay and RecordingPlainOutput: a display that mirrors the cells it is told about and
// logs every call, and a plain output that collects its bytes.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "console/Display.h"

namespace fakes {

class RecordingDisplay : public console::Display {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;
  static constexpr int kScrollRows = 24;

  void PutCell(int row, int column, console::Cell cell) override {
    ++putCells;
    log.push_back("PutCell " + std::to_string(row) + "," + std::to_string(column));
    if (row < 1 || row > kRows || column < 1 || column > kColumns) {
      ++outOfRange;
      return;
    }
    At(row, column) = cell;
    Touched(row, column) = true;
  }

  void ScrollUp(console::Cell blank) override {
    ++scrolls;
    log.push_back("ScrollUp");
    for (int row = 1; row < kScrollRows; ++row) {
      cells[row - 1] = cells[row];
      touched[row - 1] = touched[row];
    }
    cells[kScrollRows - 1].fill(blank);
    touched[kScrollRows - 1].fill(true);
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

  void Flush() override {
    ++flushes;
    log.push_back("Flush");
  }

  void WritePlain(std::string_view text) override {
    log.push_back("WritePlain");
    plain += text;
  }

  console::Cell& At(int row, int column) { return cells[row - 1][column - 1]; }
  const console::Cell& At(int row, int column) const { return cells[row - 1][column - 1]; }
  bool& Touched(int row, int column) { return touched[row - 1][column - 1]; }

  // The characters of one mirrored row, columns 1 to 80.
  std::string RowText(int row) const {
    std::string text;
    for (const console::Cell& cell : cells[row - 1]) text += static_cast<char>(cell.character);
    return text;
  }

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
  int putCells = 0;
  int outOfRange = 0;  // PutCell calls outside the 25 by 80 screen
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
