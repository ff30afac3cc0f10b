// CairoLibrary: dlopen of the graphics and font libraries, and the search for the printer's font.
#include "host/printer/CairoLibrary.h"

#include <dlfcn.h>

#include <cstdint>
#include <string_view>

#include "host/charset/Cp437.h"

namespace host {

namespace {

// The libraries' own sonames (set by the build). cairo links fontconfig itself, so the second
// dlopen finds the library cairo already brought in: the patterns handed between them are of one
// library.
constexpr const char* kCairoSoname = ORBIQUIL_CAIRO_LIBRARY;
constexpr const char* kFontconfigSoname = ORBIQUIL_FONTCONFIG_LIBRARY;

// Looks `name` up in `handle` into `pointer`; false when the library has no such function.
template <typename Function>
bool LookUp(void* handle, const char* name, Function*& pointer) {
  pointer = reinterpret_cast<Function*>(dlsym(handle, name));
  return pointer != nullptr;
}

const CairoLibrary* Load() {
  void* cairo = dlopen(kCairoSoname, RTLD_NOW | RTLD_LOCAL);
  if (cairo == nullptr) return nullptr;
  void* fontconfig = dlopen(kFontconfigSoname, RTLD_NOW | RTLD_LOCAL);
  if (fontconfig == nullptr) return nullptr;
  static CairoLibrary library;
  bool complete = true;
#define ORBIQUIL_CAIRO_IN_CAIRO(name, ...) complete = LookUp(cairo, #name, library.name) && complete;
#define ORBIQUIL_CAIRO_IN_FONTCONFIG(name, ...) complete = LookUp(fontconfig, #name, library.name) && complete;
  ORBIQUIL_CAIRO_FUNCTIONS(ORBIQUIL_CAIRO_IN_CAIRO)
  ORBIQUIL_FONTCONFIG_FUNCTIONS(ORBIQUIL_CAIRO_IN_FONTCONFIG)
#undef ORBIQUIL_CAIRO_IN_CAIRO
#undef ORBIQUIL_CAIRO_IN_FONTCONFIG
  // The handles stay open for the rest of the run: the functions are used until the end.
  return complete ? &library : nullptr;
}

// The Unicode character of a code page 437 code, from its UTF-8 form.
fc::Char32 UnicodeOf(std::uint8_t code) {
  std::string_view utf8 = Cp437ToUtf8(code);
  auto byte = [&](std::size_t i) { return static_cast<fc::Char32>(static_cast<unsigned char>(utf8[i])); };
  switch (utf8.size()) {
    case 1: return byte(0);
    case 2: return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    default: return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
  }
}

cairo::FontFace* FindFontFace(const CairoLibrary& fc) {
  if (!fc.FcInit()) return nullptr;
  fc::CharSet* needed = fc.FcCharSetCreate();
  fc::Pattern* wanted = fc.FcPatternCreate();
  cairo::FontFace* face = nullptr;
  if (needed != nullptr && wanted != nullptr) {
    for (int code = 32; code <= 255; ++code) fc.FcCharSetAddChar(needed, UnicodeOf(static_cast<std::uint8_t>(code)));
    fc.FcPatternAddString(wanted, "family", reinterpret_cast<const fc::Char8*>("monospace"));
    fc.FcPatternAddInteger(wanted, "spacing", fc::kMono);
    fc.FcPatternAddCharSet(wanted, "charset", needed);
    fc.FcConfigSubstitute(nullptr, wanted, fc::kMatchPattern);
    fc.FcDefaultSubstitute(wanted);
    fc::Result result = 0;
    // The fonts best first; the first monospaced one that has every character is the printer's.
    fc::FontSet* fonts = fc.FcFontSort(nullptr, wanted, 0, nullptr, &result);
    for (int i = 0; fonts != nullptr && i < fonts->count && face == nullptr; ++i) {
      fc::Pattern* font = fonts->fonts[i];
      int spacing = 0;
      fc::CharSet* has = nullptr;
      if (fc.FcPatternGetInteger(font, "spacing", 0, &spacing) != fc::kResultMatch || spacing != fc::kMono) continue;
      if (fc.FcPatternGetCharSet(font, "charset", 0, &has) != fc::kResultMatch || !fc.FcCharSetIsSubset(needed, has)) {
        continue;
      }
      fc::Pattern* prepared = fc.FcFontRenderPrepare(nullptr, wanted, font);
      if (prepared == nullptr) continue;
      cairo::FontFace* candidate = fc.cairo_ft_font_face_create_for_pattern(prepared);
      fc.FcPatternDestroy(prepared);  // the face holds what it needs of it
      if (candidate != nullptr && fc.cairo_font_face_status(candidate) == cairo::kSuccess) {
        face = candidate;
      } else if (candidate != nullptr) {
        fc.cairo_font_face_destroy(candidate);
      }
    }
    if (fonts != nullptr) fc.FcFontSetDestroy(fonts);
  }
  if (wanted != nullptr) fc.FcPatternDestroy(wanted);
  if (needed != nullptr) fc.FcCharSetDestroy(needed);
  return face;
}

}  // namespace

const CairoLibrary* LoadCairoLibrary() {
  static const CairoLibrary* library = Load();
  return library;
}

cairo::FontFace* PrinterFontFace(const CairoLibrary& library) {
  static cairo::FontFace* face = FindFontFace(library);
  return face;
}

}  // namespace host
