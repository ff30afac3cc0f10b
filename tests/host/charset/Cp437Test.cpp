// Tests for the code page 437 glyph table and its inverse.
#include "host/charset/Cp437.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

namespace host {
namespace {

// The one code point of a glyph, or -1 when the text is not exactly one UTF-8 character.
long SingleCodePoint(std::string_view utf8) {
  if (utf8.empty()) return -1;
  const auto lead = static_cast<unsigned char>(utf8[0]);
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (utf8.size() != length) return -1;
  long value = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if ((c & 0xC0) != 0x80) return -1;
    value = value << 6 | (c & 0x3F);
  }
  return value;
}

TEST(Cp437, GlyphsOfChosenCodes) {
  struct Row {
    int code;
    std::string_view glyph;
  };
  const Row rows[] = {
      {0, " "},   {1, "☺"},   {2, "☻"},   {3, "♥"},   {7, "•"},   {8, "◘"},   {10, "◙"},
      {13, "♪"},  {27, "←"},  {31, "▼"},  {32, " "},  {'A', "A"}, {'~', "~"}, {127, "⌂"},
      {128, "Ç"}, {129, "ü"}, {130, "é"}, {156, "£"}, {158, "₧"}, {176, "░"}, {179, "│"},
      {196, "─"}, {201, "╔"}, {219, "█"}, {224, "α"}, {225, "ß"}, {230, "µ"}, {249, "∙"},
      {250, "·"}, {254, "■"}, {255, "\u00A0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(Cp437ToUtf8(static_cast<std::uint8_t>(row.code)), row.glyph);
  }
}

// Every code from 1 up is one distinct character, and typing that character gives the code back.
TEST(Cp437, EveryGlyphRoundTrips) {
  std::set<long> seen;
  for (int code = 1; code < 256; ++code) {
    SCOPED_TRACE(code);
    const long codePoint = SingleCodePoint(Cp437ToUtf8(static_cast<std::uint8_t>(code)));
    ASSERT_GE(codePoint, 0);
    EXPECT_TRUE(seen.insert(codePoint).second);
    EXPECT_EQ(UnicodeToCp437(static_cast<char32_t>(codePoint)), std::optional<std::uint8_t>(code));
  }
}

TEST(Cp437, TypedCharacters) {
  struct Row {
    char32_t typed;
    std::optional<std::uint8_t> code;
  };
  const Row rows[] = {
      {U' ', 32},      {U'a', 'a'},        {U'~', '~'},    {U'\u00E9', 130}, {U'\u00A3', 156},
      {U'\u2591', 176}, {U'\u00A0', 255},  {U'\u03B2', 225}, {U'\u03BC', 230},
      {U'\u20AC', std::nullopt}, {U'\u00E3', std::nullopt}, {U'\U0001F600', std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<unsigned long>(row.typed));
    EXPECT_EQ(UnicodeToCp437(row.typed), row.code);
  }
}

// The first character of some bytes in each character set: what it is and how long it is.
TEST(CharsetToCp437, ReadsTheFirstCharacterInEachSet) {
  using K = ReadCharacter::Kind;
  struct Row {
    const char* codeset;
    std::string bytes;
    ReadCharacter read;
  };
  const Row rows[] = {
      {"UTF-8", "a", {K::Code, 1, 'a'}},
      {"UTF-8", "\x01", {K::Code, 1, 1}},                  // ASCII bytes are themselves
      {"UTF-8", "\xc3\xa9x", {K::Code, 2, 130}},            // é
      {"UTF-8", "\xe2\x96\x91", {K::Code, 3, 176}},         // ░
      {"UTF-8", "\xe2\x98\xba", {K::Code, 3, 1}},           // the smiling face is code 1
      {"UTF-8", "\xe2\x82\xac", {K::NoPlace, 3, 0}},        // €
      {"UTF-8", "\xf0\x9f\x98\x80", {K::NoPlace, 4, 0}},    // an emoji
      {"UTF-8", "\xc2\x85", {K::NoPlace, 2, 0}},            // a C1 control
      {"UTF-8", "\xe2\x82", {K::Incomplete, 0, 0}},
      {"UTF-8", "\xe2\x82x", {K::Broken, 2, 0}},            // the x is read afresh
      {"UTF-8", "\xc3(", {K::Broken, 1, 0}},
      {"UTF-8", "\x80\x80", {K::Broken, 1, 0}},             // a stray continuation byte
      {"UTF-8", "\xc0\xaf", {K::Broken, 1, 0}},             // overlong
      {"UTF-8", "\xed\xa0\x80", {K::Broken, 1, 0}},         // a surrogate
      {"UTF-8", "\xf4\x90\x80\x80", {K::Broken, 1, 0}},     // past U+10FFFF
      {"utf8", "\xc3\xa9", {K::Code, 2, 130}},
      {"ISO-8859-1", "\xe9", {K::Code, 1, 130}},
      {"ISO-8859-1", "\xa3", {K::Code, 1, 156}},            // £
      {"ISO-8859-1", "\xa0", {K::Code, 1, 255}},            // no-break space
      {"ISO-8859-1", "\xa4", {K::NoPlace, 1, 0}},           // ¤
      {"ISO-8859-1", "\x85", {K::NoPlace, 1, 0}},           // a C1 control
      {"ISO-8859-15", "\xa4", {K::NoPlace, 1, 0}},          // €
      {"ISO-8859-15", "\xe9", {K::Code, 1, 130}},
      {"KOI8-R", "\x80", {K::Code, 1, 196}},                // ─
      {"KOI8-R", "\xc1", {K::NoPlace, 1, 0}},               // Cyrillic a
      {"ANSI_X3.4-1968", "\xe9", {K::Broken, 1, 0}},        // the C locale: ASCII
      {"ANSI_X3.4-1968", "z", {K::Code, 1, 'z'}},
      {"NO-SUCH-SET", "\xe9", {K::Broken, 1, 0}},           // read as ASCII
      {"EUC-JP", "\xa1\xf2", {K::Code, 2, 156}},            // £ in two bytes
      {"EUC-JP", "\xa1", {K::Incomplete, 0, 0}},
      {"EUC-JP", "\xa4\xa2", {K::NoPlace, 2, 0}},           // a kana
      {"EUC-JP", "\xff", {K::Broken, 1, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.codeset) + " " + testing::PrintToString(row.bytes));
    const CharsetToCp437 charset(row.codeset);
    const ReadCharacter read = charset.Read(row.bytes);
    EXPECT_EQ(static_cast<int>(read.kind), static_cast<int>(row.read.kind));
    EXPECT_EQ(read.length, row.read.length);
    EXPECT_EQ(int{read.code}, int{row.read.code});
  }
}

TEST(CharsetToCp437, ConvertsWholeTexts) {
  EXPECT_EQ(CharsetToCp437("ISO-8859-1").Convert("J\xe9r\xf4me", '?'), "J\x82r\x93me");
  EXPECT_EQ(CharsetToCp437("UTF-8").Convert("J\xc3\xa9r\xc3\xb4me", '?'), "J\x82r\x93me");
  EXPECT_EQ(CharsetToCp437("UTF-8").Convert("a\xe2\x82\xac" "b\xff\xc3", '?'), "a?b??");
  EXPECT_EQ(CharsetToCp437("ANSI_X3.4-1968").Convert("caf\xe9", '_'), "caf_");
  // Copies share one converter and read alike.
  const CharsetToCp437 original("EUC-JP");
  const CharsetToCp437 copy = original;
  EXPECT_EQ(copy.Convert("\xa1\xf2x", '?'), "\x9cx");
}

TEST(Cp437ToCharset, WritesEachGlyphAsTheSetHasIt) {
  struct Row {
    const char* codeset;
    int code;
    std::string bytes;  // empty: the set has no such character
  };
  const Row rows[] = {
      {"UTF-8", 201, "\u2554"},
      {"UTF-8", 1, "\u263A"},
      {"ISO-8859-1", 130, "\xE9"},
      {"ISO-8859-1", 255, "\xA0"},
      {"ISO-8859-1", 201, ""},
      {"KOI8-R", 205, "\xA0"},
      {"KOI8-R", 196, "\x80"},  // whether a terminal may be sent it is not the set's question
      {"EUC-JP", 224, "\xA6\xC1"},
      {"ANSI_X3.4-1968", 130, ""},
      {"ANSI_X3.4-1968", 'A', "A"},
      {"no such set", 130, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.codeset) + ", code " + std::to_string(row.code));
    const Cp437ToCharset set(row.codeset);
    EXPECT_EQ(set.Glyph(static_cast<std::uint8_t>(row.code)), row.bytes);
    // A copy shares the converter and writes alike.
    const Cp437ToCharset copy = set;
    EXPECT_EQ(copy.Glyph(static_cast<std::uint8_t>(row.code)), row.bytes);
  }
}

// The set is the one of the locale that LC_ALL, LC_CTYPE or LANG name; one the system lacks is C.
TEST(CharsetToCp437, LocaleCodesetFollowsTheEnvironment) {
  const char* saved = std::getenv("LC_ALL");
  const std::string before = saved != nullptr ? saved : "";
  struct Row {
    const char* locale;
    const char* codeset;
  };
  const Row rows[] = {
      {"C", "ANSI_X3.4-1968"},
      {"POSIX", "ANSI_X3.4-1968"},
      {"C.UTF-8", "UTF-8"},
      {"xx_NOWHERE.UTF-8", "ANSI_X3.4-1968"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.locale);
    setenv("LC_ALL", row.locale, 1);
    EXPECT_EQ(LocaleCodeset(), row.codeset);
  }
  if (saved != nullptr) {
    setenv("LC_ALL", before.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
}

}  // namespace
}  // namespace host
