// Tests of the screen codes as sent in the locale's character set: one column each, always.
#include "host/terminal/Cp437Glyphs.h"

#include <gtest/gtest.h>

#include <string>

namespace host {
namespace {

// xterm's line-drawing pairs, as its terminfo entry gives them.
constexpr std::string_view kXtermPairs = "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";

TEST(Cp437Glyphs, EachCodeInTheSetsOwnCharacterTheLineDrawingSetOrALookAlike) {
  struct Row {
    const char* codeset;
    std::string_view pairs;
    int code;
    std::string bytes;
    bool lineDrawing;
  };
  const Row rows[] = {
      {"UTF-8", kXtermPairs, 130, "\u00E9", false},
      {"UTF-8", kXtermPairs, 201, "\u2554", false},  // UTF-8 has every glyph
      {"ISO-8859-1", kXtermPairs, 130, "\xE9", false},
      {"ISO-8859-1", kXtermPairs, 156, "\xA3", false},
      {"ISO-8859-1", kXtermPairs, 248, "\xB0", false},
      {"ISO-8859-1", kXtermPairs, 255, "\xA0", false},
      {"ISO-8859-1", kXtermPairs, 201, "l", true},   // a double corner drawn single
      {"ISO-8859-1", kXtermPairs, 205, "q", true},
      {"ISO-8859-1", kXtermPairs, 219, "#", false},  // xterm's pairs have no solid block
      {"ISO-8859-1", "0X", 219, "X", true},
      {"ISO-8859-1", "", 201, "+", false},           // no line-drawing set: a look-alike
      {"ISO-8859-1", "", 205, "=", false},
      {"ISO-8859-1", "", 1, "o", false},
      {"ISO-8859-1", "", 127, "^", false},
      {"ISO-8859-1", "", 227, "p", false},
      {"ISO-8859-1", "qX", 196, "X", true},          // the terminal's own byte for the line
      {"ANSI_X3.4-1968", kXtermPairs, 130, "e", false},
      {"ANSI_X3.4-1968", kXtermPairs, 179, "x", true},
      {"ANSI_X3.4-1968", kXtermPairs, 177, "a", true},
      {"ANSI_X3.4-1968", kXtermPairs, 0, " ", false},
      {"ANSI_X3.4-1968", kXtermPairs, 'A', "A", false},
      {"KOI8-R", kXtermPairs, 196, "\x80", false},   // KOI8-R has the box glyphs itself
      {"KOI8-R", kXtermPairs, 130, "e", false},
      {"no such set", "", 130, "e", false},          // a set iconv does not know: ASCII
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.codeset) + ", code " + std::to_string(row.code));
    const Cp437Glyphs glyphs(row.codeset, row.pairs);
    const auto& glyph = glyphs[static_cast<std::uint8_t>(row.code)];
    EXPECT_EQ(glyph.bytes, row.bytes);
    EXPECT_EQ(glyph.lineDrawing, row.lineDrawing);
  }
}

TEST(Cp437Glyphs, OutsideUtf8EveryCodeIsOneByte) {
  for (const char* codeset : {"ANSI_X3.4-1968", "ISO-8859-1", "ISO-8859-15", "KOI8-R", "EUC-JP"}) {
    for (std::string_view pairs : {std::string_view(), kXtermPairs}) {
      SCOPED_TRACE(std::string(codeset) + (pairs.empty() ? "" : " with line drawing"));
      const Cp437Glyphs glyphs(codeset, pairs);
      for (int code = 0; code < 256; ++code) {
        const auto& glyph = glyphs[static_cast<std::uint8_t>(code)];
        ASSERT_EQ(glyph.bytes.size(), 1u) << "code " << code;
        // Nothing that a terminal would act on rather than show.
        const auto byte = static_cast<unsigned char>(glyph.bytes[0]);
        EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << "code " << code;
      }
    }
  }
}

}  // namespace
}  // namespace host
