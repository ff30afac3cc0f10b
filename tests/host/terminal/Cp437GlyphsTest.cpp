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
      // KOI8-R has the double box glyphs at 0xA0 to 0xBF, but the single ones, the shades and
      // some signs at 0x80 to 0x9F, the C1 controls of an 8-bit terminal: those are not sent.
      {"KOI8-R", kXtermPairs, 205, "\xA0", false},
      {"KOI8-R", kXtermPairs, 196, "q", true},       // 0x80
      {"KOI8-R", "", 196, "-", false},
      {"KOI8-R", kXtermPairs, 176, "a", true},       // 0x90, DCS
      {"KOI8-R", "", 176, "#", false},
      {"KOI8-R", kXtermPairs, 245, ")", false},      // 0x9B, CSI
      {"KOI8-R", kXtermPairs, 253, "2", false},      // 0x9D, OSC
      {"KOI8-R", kXtermPairs, 130, "e", false},
      {"ISO-8859-1", "q\x9B", 196, "-", false},      // a line-drawing byte that is a C1 control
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

TEST(Cp437Glyphs, OutsideUtf8EveryCodeIsOneByteThatIsNoControl) {
  const struct {
    const char* name;
    std::string_view pairs;
  } terminals[] = {
      {"no line drawing", ""},
      {"xterm's line drawing", kXtermPairs},
      // A terminal whose line-drawing bytes include C1 controls.
      {"line drawing in 0x80 to 0x9F", "q\x80" "x\x81" "l\x9B" "k\x9D" "m\x90" "a\xB0"},
  };
  for (const char* codeset : {"ANSI_X3.4-1968", "ISO-8859-1", "ISO-8859-15", "KOI8-R", "KOI8-U", "CP1251", "EUC-JP"}) {
    for (const auto& [name, pairs] : terminals) {
      SCOPED_TRACE(std::string(codeset) + ", " + name);
      const Cp437Glyphs glyphs(codeset, pairs);
      for (int code = 0; code < 256; ++code) {
        const auto& glyph = glyphs[static_cast<std::uint8_t>(code)];
        ASSERT_EQ(glyph.bytes.size(), 1u) << "code " << code;
        // Nothing that a terminal would act on rather than show: no C0 control, DEL or C1 control.
        const auto byte = static_cast<unsigned char>(glyph.bytes[0]);
        EXPECT_TRUE((byte >= 0x20 && byte < 0x7F) || byte >= 0xA0) << "code " << code;
      }
    }
  }
}

}  // namespace
}  // namespace host
