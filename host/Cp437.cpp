// Cp437: the glyph of every PC screen code as UTF-8, and the way back for typed characters.
#include "host/Cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace host {
namespace {

// Code 0 shows as a blank; 1-31 and 127 are the symbols the PC screen shows for those codes.
constexpr std::array<std::string_view, 256> kGlyphs = {
    " ",  "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
    " ",  "!",  "\"", "#",  "$",  "%",  "&",  "'",  "(",  ")",  "*",  "+",  ",",  "-",  ".",  "/",
    "0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  ":",  ";",  "<",  "=",  ">",  "?",
    "@",  "A",  "B",  "C",  "D",  "E",  "F",  "G",  "H",  "I",  "J",  "K",  "L",  "M",  "N",  "O",
    "P",  "Q",  "R",  "S",  "T",  "U",  "V",  "W",  "X",  "Y",  "Z",  "[",  "\\", "]",  "^",  "_",
    "`",  "a",  "b",  "c",  "d",  "e",  "f",  "g",  "h",  "i",  "j",  "k",  "l",  "m",  "n",  "o",
    "p",  "q",  "r",  "s",  "t",  "u",  "v",  "w",  "x",  "y",  "z",  "{",  "|",  "}",  "~",  "⌂",
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00A0",
};

char32_t DecodeGlyph(std::string_view utf8) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
  switch (utf8.size()) {
    case 1: return byte(0);
    case 2: return (char32_t{byte(0)} & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3: return (char32_t{byte(0)} & 0x0F) << 12 | (char32_t{byte(1)} & 0x3F) << 6 | (byte(2) & 0x3F);
    default: return 0;  // the table holds nothing longer
  }
}

struct Reverse {
  std::array<std::pair<char32_t, std::uint8_t>, 255> entries{};

  Reverse() {
    // Code 0 is left out: its glyph is the blank, whose code is 32.
    for (int code = 1; code < 256; ++code) {
      entries[code - 1] = {DecodeGlyph(kGlyphs[code]), static_cast<std::uint8_t>(code)};
    }
    std::sort(entries.begin(), entries.end());
  }
};

const Reverse& ReverseTable() {
  static const Reverse table;
  return table;
}

// Characters that look the same as a PC glyph and are what a keyboard or a paste usually gives for it.
std::optional<std::uint8_t> LookAlike(char32_t c) {
  switch (c) {
    case U'\u03B2': return 225;  // Greek small beta, shown by the PC as its sharp s
    case U'\u03BC': return 230;  // Greek small mu, the PC's micro sign
    case U'\u2126': return 234;  // ohm sign, the PC's capital omega
    case U'\u2211': return 228;  // n-ary summation, the PC's capital sigma
    case U'\u2208': return 238;  // element of, the PC's small epsilon
    default: return std::nullopt;
  }
}

}  // namespace

std::string_view Cp437ToUtf8(std::uint8_t code) { return kGlyphs[code]; }

std::optional<std::uint8_t> UnicodeToCp437(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return static_cast<std::uint8_t>(c);
  const auto& entries = ReverseTable().entries;
  const auto it = std::lower_bound(entries.begin(), entries.end(), std::pair<char32_t, std::uint8_t>{c, 0});
  if (it != entries.end() && it->first == c) return it->second;
  return LookAlike(c);
}

}  // namespace host
