// Tests for the code page 437 glyph table and its inverse.
#include "host/Cp437.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace host
