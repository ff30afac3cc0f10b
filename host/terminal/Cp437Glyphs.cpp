// Cp437Glyphs: each screen code in the locale's set, through iconv, the line-drawing set or ASCII.
#include "host/terminal/Cp437Glyphs.h"

#include <string>

#include "host/charset/Cp437.h"

namespace host {
namespace {

// ASCII look-alikes of every code: the control symbols, the accented letters by their base letter,
// the box glyphs as - | + and =, the shades and blocks as #.
constexpr std::array<char, 256> MakeLookAlikes() {
  std::array<char, 256> table{};
  constexpr std::string_view low = " oo*****#o#mfdd*><|!PS_|^v><L-^v";  // 0 to 31
  static_assert(low.size() == 32);
  for (std::size_t i = 0; i < low.size(); ++i) table[i] = low[i];
  for (std::size_t i = 32; i < 127; ++i) table[i] = static_cast<char>(i);
  table[127] = '^';  // the house
  constexpr std::string_view letters = "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounNao?--//!<>";  // 128 to 175
  static_assert(letters.size() == 48);
  for (std::size_t i = 0; i < letters.size(); ++i) table[128 + i] = letters[i];
  for (std::size_t i = 176; i <= 178; ++i) table[i] = '#';  // shades
  for (std::size_t i = 179; i <= 218; ++i) table[i] = '+';  // corners, tees and crosses
  table[179] = '|';
  table[186] = '|';
  table[196] = '-';
  table[205] = '=';
  for (std::size_t i = 219; i <= 223; ++i) table[i] = '#';  // blocks
  constexpr std::string_view greek = "aBGpSsutFOOd8fen=+><()/~o..vn2# ";  // 224 to 255
  static_assert(greek.size() == 32);
  for (std::size_t i = 0; i < greek.size(); ++i) table[224 + i] = greek[i];
  return table;
}

constexpr std::array<char, 256> kAscii = MakeLookAlikes();

// The VT100 line-drawing character for the box and block glyphs (176 to 223), 0 for the others.
// Double lines are drawn single: the set has no others.
constexpr std::string_view kLineDrawing =
    "aaa"                                         // 176 to 178: shades, a checkerboard
    "xuuukkuxkjjjk"                               // 179 to 191
    "mvwtqnttmlvwtqnv"                            // 192 to 207
    "vwwmmllnnjl"                                 // 208 to 218
    "00000";                                      // 219 to 223: blocks, a solid block
static_assert(kLineDrawing.size() == 224 - 176);

// Whether a terminal in an 8-bit set shows the byte rather than acting on it. Besides the C0
// controls and DEL, this rules out 0x80 to 0x9F: a terminal that honours 8-bit controls (the Linux
// console outside UTF-8, xterm by default) takes them as C1 controls, 0x9B as CSI, 0x9D as OSC and
// 0x90 as DCS, so that a KOI8-R box glyph sent as itself could start an escape sequence.
bool ShownInEightBitSet(char byte) {
  const auto b = static_cast<unsigned char>(byte);
  return (b >= 0x20 && b < 0x7F) || b >= 0xA0;
}

// The set's own byte for the glyph of `code`, or empty where the set has none in one byte that
// is safe to show.
std::string InSet(const Cp437ToCharset& set, std::uint8_t code) {
  std::string bytes = set.Glyph(code);
  // One byte is one column in any set; a character of several bytes may be wide.
  if (bytes.size() != 1 || !ShownInEightBitSet(bytes[0])) return "";
  return bytes;
}

}  // namespace

Cp437Glyphs::Cp437Glyphs(std::string_view codeset, std::string_view lineDrawingPairs) {
  if (NamesUtf8(codeset)) {
    for (std::size_t code = 0; code < glyphs_.size(); ++code) {
      glyphs_[code].bytes = Cp437ToUtf8(static_cast<std::uint8_t>(code));
    }
    return;
  }
  const Cp437ToCharset set(codeset);
  for (std::size_t code = 0; code < glyphs_.size(); ++code) {
    Glyph& glyph = glyphs_[code];
    const auto c = static_cast<std::uint8_t>(code);
    if (code < 0x80 && code >= 0x20 && code != 0x7F) {
      glyph.bytes = std::string(1, static_cast<char>(code));  // ASCII is in every set
      continue;
    }
    glyph.bytes = code == 0 ? " " : InSet(set, c);
    if (!glyph.bytes.empty()) continue;
    if (code >= 176 && code <= 223) {
      const char wanted = kLineDrawing[code - 176];
      for (std::size_t i = 0; i + 1 < lineDrawingPairs.size(); i += 2) {
        if (lineDrawingPairs[i] != wanted || !ShownInEightBitSet(lineDrawingPairs[i + 1])) continue;
        glyph.bytes = std::string(1, lineDrawingPairs[i + 1]);
        glyph.lineDrawing = true;
        usesLineDrawing_ = true;
        break;
      }
      if (glyph.lineDrawing) continue;
    }
    glyph.bytes = std::string(1, kAscii[code]);
  }
}

}  // namespace host
