// Cp437Glyphs: the bytes that show each screen code on a terminal in the locale's character set.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// How each of the 256 screen codes is sent so that it takes exactly one column:
// - in UTF-8, as its code page 437 glyph;
// - in any other set, as the set's own character where the set has the glyph in one byte that is
//   no control (never a byte from 0x80 to 0x9F, which 8-bit terminals take as C1 controls);
// - else, for the box and block glyphs, as the terminal's line-drawing character where it has one
//   (by the same rule for its byte);
// - else as one ASCII look-alike.
class Cp437Glyphs {
 public:
  struct Glyph {
    std::string bytes;
    bool lineDrawing = false;  // sent while the terminal's line-drawing set is in use
  };

  // `codeset` as nl_langinfo(CODESET) names it. `lineDrawingPairs` is the terminal's acsc: pairs of
  // a line-drawing character (as the VT100 names it) and the byte the terminal shows it for; empty
  // when the terminal has no line-drawing set or cannot switch to it.
  explicit Cp437Glyphs(std::string_view codeset = "UTF-8", std::string_view lineDrawingPairs = {});

  const Glyph& operator[](std::uint8_t code) const { return glyphs_[code]; }
  bool UsesLineDrawing() const { return usesLineDrawing_; }

 private:
  bool usesLineDrawing_ = false;  // before the table: asked with every glyph sent
  std::array<Glyph, 256> glyphs_;
};

}  // namespace host
