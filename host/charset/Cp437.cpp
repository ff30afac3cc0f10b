// Cp437: the glyph of every PC screen code as UTF-8, and the way back for typed characters.
#include "host/charset/Cp437.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <span>
#include <utility>

#include "runtime/Text.h"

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
    for (std::size_t code = 1; code < kGlyphs.size(); ++code) {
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

std::string LocaleCodeset() {
  constexpr const char* kAscii = "ANSI_X3.4-1968";
  // The locale setlocale(LC_CTYPE, "") would take; the C locale needs nothing loaded.
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    name = std::getenv(variable);
    if (name != nullptr && *name != '\0') break;
  }
  if (name == nullptr || *name == '\0' || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0) {
    return kAscii;
  }
  // Taken for the moment it is read and put back at once: the program's own locale, which the C
  // library's other functions use, stays as it was. (newlocale would do without the switch, but
  // keeps the LOCPATH search path it builds for good.)
  const char* current = setlocale(LC_CTYPE, nullptr);
  const std::string saved = current != nullptr ? current : "C";
  std::string codeset = kAscii;  // a locale setlocale refuses is the C locale
  if (setlocale(LC_CTYPE, "") != nullptr) {
    const char* named = nl_langinfo(CODESET);
    if (named != nullptr && *named != '\0') codeset = named;
  }
  setlocale(LC_CTYPE, saved.c_str());
  return codeset;
}

namespace {

using ReadKind = ReadCharacter::Kind;

constexpr ReadCharacter Code(std::size_t length, std::uint8_t code) { return {ReadKind::Code, length, code}; }
constexpr ReadCharacter NoPlace(std::size_t length) { return {ReadKind::NoPlace, length, 0}; }
constexpr ReadCharacter Broken(std::size_t length) { return {ReadKind::Broken, length, 0}; }
constexpr ReadCharacter kIncomplete{ReadKind::Incomplete, 0, 0};
// No character of any set the program meets is longer.
constexpr std::size_t kMaxCharacterBytes = 8;

ReadCharacter FromUnicode(std::size_t length, char32_t c) {
  if (c < 0x80) return Code(length, static_cast<std::uint8_t>(c));
  const auto code = UnicodeToCp437(c);
  return code ? Code(length, *code) : NoPlace(length);
}

// The name in upper case without its hyphens, underlines and dots, as set names are compared.
std::string PlainSetName(std::string_view codeset) {
  std::string plain;
  for (const char c : codeset) {
    if (c != '-' && c != '_' && c != '.') plain += runtime::UpperCase(c);
  }
  return plain;
}

}  // namespace

bool NamesUtf8(std::string_view codeset) { return PlainSetName(codeset) == "UTF8"; }

bool NamesAscii(std::string_view codeset) {
  const std::string plain = PlainSetName(codeset);
  return plain == "ANSIX341968" || plain == "ASCII" || plain == "USASCII";
}

class Iconv {
 public:
  enum class Result : std::uint8_t { Whole, Incomplete, Broken };

  // The converter from `from` to `to`; null where iconv has none.
  static std::shared_ptr<const Iconv> Open(const char* to, std::string_view from) {
    // The owner first: a handle is never left open by an allocation that fails.
    auto converter = std::make_shared<Iconv>();
    converter->handle_ = iconv_open(to, std::string(from).c_str());
    if (converter->handle_ == kNone) return nullptr;
    return converter;
  }

  Iconv() = default;
  ~Iconv() {
    if (handle_ != kNone) iconv_close(handle_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  // `bytes` converted from the initial state into `out`, `written` bytes of it: Whole when all of
  // them were, Incomplete when they end inside a character, Broken otherwise (no character of the
  // set, or none the other set has, or no room left in `out`).
  Result Convert(std::string_view bytes, std::span<char> out, std::size_t& written) const {
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* outPointer = out.data();
    std::size_t outLeft = out.size();
    const std::size_t result = iconv(handle_, &in, &inLeft, &outPointer, &outLeft);
    written = out.size() - outLeft;
    if (result == static_cast<std::size_t>(-1) && errno == EINVAL) return Result::Incomplete;
    if (result == static_cast<std::size_t>(-1) || inLeft != 0) return Result::Broken;
    return Result::Whole;
  }

 private:
  static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);
  iconv_t handle_ = kNone;
};

namespace {

// The bytes as one character of the converter's set: its code point (UTF-32LE), or Incomplete, or
// Broken when they are no character or more than one.
ReadCharacter ReadOne(const Iconv& converter, std::string_view bytes, char32_t& codePoint) {
  unsigned char out[8];
  std::size_t written = 0;
  const Iconv::Result result =
      converter.Convert(bytes, std::span<char>(reinterpret_cast<char*>(out), sizeof out), written);
  if (result == Iconv::Result::Incomplete) return kIncomplete;
  if (result == Iconv::Result::Broken || written != 4) return Broken(bytes.size());
  codePoint = char32_t{out[0]} | char32_t{out[1]} << 8 | char32_t{out[2]} << 16 | char32_t{out[3]} << 24;
  return Code(bytes.size(), 0);
}

}  // namespace

CharsetToCp437::CharsetToCp437(std::string_view codeset) {
  if (NamesUtf8(codeset)) return;
  std::shared_ptr<const Iconv> converter = Iconv::Open("UTF-32LE", codeset);
  set_ = SetKind::SingleByte;
  for (std::size_t i = 0; i < high_.size(); ++i) {
    const char byte = static_cast<char>(0x80 + i);
    if (!converter) {
      high_[i] = Broken(1);  // a set iconv does not know: ASCII
      continue;
    }
    char32_t codePoint = 0;
    const ReadCharacter read = ReadOne(*converter, std::string_view(&byte, 1), codePoint);
    if (read.kind == ReadKind::Incomplete) {
      // A byte that begins a longer character: a set of several bytes per character.
      set_ = SetKind::Multibyte;
      converter_ = converter;
      return;
    }
    high_[i] = read.kind == ReadKind::Code ? FromUnicode(1, codePoint) : read;
  }
}

ReadCharacter CharsetToCp437::Read(std::string_view text) const {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return Code(1, lead);
  switch (set_) {
    case SetKind::Utf8: return ReadUtf8(text);
    case SetKind::SingleByte: return high_[lead - 0x80];
    case SetKind::Multibyte: return ReadMultibyte(text);
  }
  return Broken(1);
}

ReadCharacter CharsetToCp437::ReadUtf8(std::string_view text) const {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  char32_t codePoint = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
  } else {
    return Broken(1);  // not a lead byte
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (k >= text.size()) return kIncomplete;
    const auto c = static_cast<unsigned char>(text[k]);
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // The second byte also rules out overlong forms, surrogates and code points past U+10FFFF.
    if (k == 1) {
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    // The bytes so far are the broken sequence; the byte that broke it is read afresh.
    if (c < low || c > high) return Broken(k);
    codePoint = codePoint << 6 | (c & 0x3F);
  }
  return FromUnicode(length, codePoint);
}

// The shortest run of bytes that is one character; a lead byte that begins none is broken alone.
ReadCharacter CharsetToCp437::ReadMultibyte(std::string_view text) const {
  for (std::size_t length = 1; length <= kMaxCharacterBytes; ++length) {
    if (length > text.size()) return kIncomplete;
    char32_t codePoint = 0;
    const ReadCharacter read = ReadOne(*converter_, text.substr(0, length), codePoint);
    if (read.kind == ReadKind::Code) return FromUnicode(length, codePoint);
    if (read.kind == ReadKind::Broken) return Broken(1);
  }
  return Broken(1);
}

std::string CharsetToCp437::Convert(std::string_view text, char substitute) const {
  std::string converted;
  while (!text.empty()) {
    const ReadCharacter read = Read(text);
    if (read.kind == ReadKind::Incomplete) {
      converted += substitute;
      break;
    }
    converted += read.kind == ReadKind::Code ? static_cast<char>(read.code) : substitute;
    text.remove_prefix(read.length);
  }
  return converted;
}

Cp437ToCharset::Cp437ToCharset(std::string_view codeset) : utf8_(NamesUtf8(codeset)) {
  if (!utf8_) converter_ = Iconv::Open(std::string(codeset).c_str(), "UTF-8");
}

std::string Cp437ToCharset::Glyph(std::uint8_t code) const {
  const std::string_view glyph = Cp437ToUtf8(code);
  if (utf8_) return std::string(glyph);
  if (!converter_) return "";
  char out[kMaxCharacterBytes];
  std::size_t written = 0;
  if (converter_->Convert(glyph, out, written) != Iconv::Result::Whole) return "";
  return std::string(out, written);
}

}  // namespace host
