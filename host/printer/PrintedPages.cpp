// PrintedPages: a plain text printer's carriage, line by line and page by page.
#include "host/printer/PrintedPages.h"

#include <algorithm>

namespace host {

namespace {

constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kFormFeed = 12;
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kSpace = 32;
constexpr int kTabStop = 8;

}  // namespace

std::vector<PrintedPage> LayOutPrintout(std::string_view bytes, int linesPerPage) {
  std::vector<PrintedPage> pages;
  std::size_t page = 0;  // the page the carriage is on
  int line = 0;
  int column = 0;  // kPageColumns: past the last column, where only a control byte may follow
  for (char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte >= kSpace) {
      if (column == kPageColumns) {
        column = 0;
        ++line;
      }
      if (line >= linesPerPage) {
        page += static_cast<std::size_t>(line / linesPerPage);
        line %= linesPerPage;
      }
      if (pages.size() <= page) pages.resize(page + 1);
      pages[page].glyphs.push_back({line, column, byte});
      ++column;
      continue;
    }
    switch (byte) {
      case kCarriageReturn: column = 0; break;
      case kLineFeed: ++line; break;
      case kFormFeed:
        // From the page the carriage is on, which line feeds may have taken past the foot.
        page += static_cast<std::size_t>(line / linesPerPage) + 1;
        line = 0;
        break;
      case kTab: column = std::min(kPageColumns, (column / kTabStop + 1) * kTabStop); break;
      case kBackspace: column = std::max(0, column - 1); break;
      default: break;
    }
  }
  return pages;
}

std::vector<std::string> PageLines(const PrintedPage& page) {
  std::vector<std::string> lines;
  for (const PlacedGlyph& glyph : page.glyphs) {
    const auto row = static_cast<std::size_t>(glyph.line);
    const auto column = static_cast<std::size_t>(glyph.column);
    if (lines.size() <= row) lines.resize(row + 1);
    if (lines[row].size() <= column) lines[row].resize(column + 1, ' ');
    lines[row][column] = static_cast<char>(glyph.code);
  }
  return lines;
}

}  // namespace host
