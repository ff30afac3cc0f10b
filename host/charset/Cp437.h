// Cp437: the PC character set, code by code, to Unicode and back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// The UTF-8 form of one screen code. Codes 1-31 and 127 are their graphic symbols (1 is a smiling
// face, 127 a house), since the screen shows them rather than acting on them; 0 shows as a blank
// and 255 as a no-break space.
std::string_view Cp437ToUtf8(std::uint8_t code);

// The code for a typed Unicode character, or nothing when the PC set has no such character.
// Control characters never come here: the key decoder handles bytes below 32 and 127 itself.
std::optional<std::uint8_t> UnicodeToCp437(char32_t c);

// The character set of the user's locale, as setlocale(LC_CTYPE, "") chooses the locale (LC_ALL,
// LC_CTYPE, LANG), named as nl_langinfo(CODESET) names it. A locale the system does not have is the
// C locale, whose set is ASCII ("ANSI_X3.4-1968"). The program's own locale is put back as it was.
std::string LocaleCodeset();

// One character read from text in a character set.
struct ReadCharacter {
  enum class Kind : std::uint8_t {
    Code,        // `code` is its code page 437 code
    NoPlace,     // a character of the set that code page 437 has no place for
    Broken,      // bytes that are no character of the set: one broken sequence
    Incomplete,  // the text ends inside a character; more bytes may complete it
  };
  Kind kind = Kind::Broken;
  std::size_t length = 0;  // the bytes it takes; 0 when Incomplete
  std::uint8_t code = 0;   // with Code only

  friend bool operator==(const ReadCharacter&, const ReadCharacter&) = default;
};

// Whether `codeset` names UTF-8 ("UTF-8", "utf8" and the like).
bool NamesUtf8(std::string_view codeset);
// Whether `codeset` names ASCII, the set of the C locale ("ANSI_X3.4-1968", "US-ASCII" and the like).
bool NamesAscii(std::string_view codeset);

// An iconv converter from one set to another, closed by its last owner (Cp437.cpp).
class Iconv;

// Reads text in one character set (typed keys, the command line) into code page 437. UTF-8 is read
// here; any other set through iconv, into a table of the bytes 128 to 255 where the set has one
// byte per character. ASCII bytes are themselves in every set. A set iconv does not know is read as
// ASCII. Copies share the converter.
class CharsetToCp437 {
 public:
  explicit CharsetToCp437(std::string_view codeset = "UTF-8");

  // The first character of `text`, which must not be empty. A character whose code page 437 code is
  // below 32 (U+263A, the smiling face, is code 1) gives that code.
  ReadCharacter Read(std::string_view text) const;
  // The whole text, with `substitute` for each character that has no place, each broken sequence
  // and an unfinished last character.
  std::string Convert(std::string_view text, char substitute) const;

 private:
  enum class SetKind : std::uint8_t { Utf8, SingleByte, Multibyte };

  ReadCharacter ReadUtf8(std::string_view text) const;
  ReadCharacter ReadMultibyte(std::string_view text) const;

  SetKind set_ = SetKind::Utf8;
  // With SingleByte: what each of the bytes 128 to 255 is.
  std::array<ReadCharacter, 128> high_{};
  std::shared_ptr<const Iconv> converter_;  // with Multibyte
};

// Writes code page 437 glyphs in one character set (the screen, a redirected output), the way back
// of CharsetToCp437: UTF-8 here, any other set through iconv. Copies share the converter.
class Cp437ToCharset {
 public:
  explicit Cp437ToCharset(std::string_view codeset = "UTF-8");

  // The glyph of `code` (Cp437ToUtf8) as the set writes it, in as many bytes as the set takes;
  // empty where the set has no such character, or iconv does not know the set.
  std::string Glyph(std::uint8_t code) const;

 private:
  bool utf8_ = true;
  std::shared_ptr<const Iconv> converter_;  // outside UTF-8; empty for a set iconv does not know
};

}  // namespace host
