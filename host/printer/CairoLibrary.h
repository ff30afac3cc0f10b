// CairoLibrary: the 2D graphics library that makes the PDF pages, and the font configuration
// library that finds their font, both loaded the first time a PDF printer is asked for, so that a
// machine without them still prints everywhere else. Their few types and functions are declared
// here as their stable C interfaces define them, so that building the program needs neither
// library's development files.
#pragma once

#include <type_traits>

namespace host {

namespace cairo {

struct Context;   // cairo_t
struct Surface;   // cairo_surface_t
struct FontFace;  // cairo_font_face_t

using Status = int;  // cairo_status_t
constexpr Status kSuccess = 0;
constexpr Status kWriteError = 11;

// cairo_pdf_metadata_t
constexpr int kMetadataTitle = 0;
constexpr int kMetadataCreator = 4;

// cairo_text_extents_t
struct TextExtents {
  double xBearing, yBearing, width, height, xAdvance, yAdvance;
};

using WriteFunction = Status (*)(void* closure, const unsigned char* data, unsigned int length);

}  // namespace cairo

namespace fc {

struct Pattern;  // FcPattern
struct CharSet;  // FcCharSet
struct Config;   // FcConfig

using Bool = int;
using Char8 = unsigned char;
using Char32 = unsigned int;
using Result = int;  // FcResult
constexpr Result kResultMatch = 0;
constexpr int kMatchPattern = 0;  // FcMatchPattern
constexpr int kMono = 100;        // FC_MONO

struct FontSet {  // FcFontSet
  int count;
  int size;
  Pattern** fonts;
};

}  // namespace fc

// Each function the PDF printer calls, under its own name, then its type.
#define ORBIQUIL_CAIRO_FUNCTIONS(X)                                                                  \
  X(cairo_pdf_surface_create_for_stream,                                                             \
    cairo::Surface*(cairo::WriteFunction write, void* closure, double width, double height))         \
  X(cairo_pdf_surface_set_metadata, void(cairo::Surface*, int metadata, const char* utf8))           \
  X(cairo_surface_finish, void(cairo::Surface*))                                                     \
  X(cairo_surface_status, cairo::Status(cairo::Surface*))                                            \
  X(cairo_surface_destroy, void(cairo::Surface*))                                                    \
  X(cairo_create, cairo::Context*(cairo::Surface*))                                                  \
  X(cairo_status, cairo::Status(cairo::Context*))                                                    \
  X(cairo_destroy, void(cairo::Context*))                                                            \
  X(cairo_set_font_face, void(cairo::Context*, cairo::FontFace*))                                    \
  X(cairo_set_font_size, void(cairo::Context*, double size))                                         \
  X(cairo_text_extents, void(cairo::Context*, const char* utf8, cairo::TextExtents*))                \
  X(cairo_move_to, void(cairo::Context*, double x, double y))                                        \
  X(cairo_show_text, void(cairo::Context*, const char* utf8))                                        \
  X(cairo_show_page, void(cairo::Context*))                                                          \
  X(cairo_ft_font_face_create_for_pattern, cairo::FontFace*(fc::Pattern*))                           \
  X(cairo_font_face_status, cairo::Status(cairo::FontFace*))                                         \
  X(cairo_font_face_destroy, void(cairo::FontFace*))

#define ORBIQUIL_FONTCONFIG_FUNCTIONS(X)                                                             \
  X(FcInit, fc::Bool())                                                                              \
  X(FcPatternCreate, fc::Pattern*())                                                                 \
  X(FcPatternDestroy, void(fc::Pattern*))                                                            \
  X(FcPatternAddString, fc::Bool(fc::Pattern*, const char* object, const fc::Char8* value))         \
  X(FcPatternAddInteger, fc::Bool(fc::Pattern*, const char* object, int value))                      \
  X(FcPatternAddCharSet, fc::Bool(fc::Pattern*, const char* object, const fc::CharSet* value))      \
  X(FcPatternGetString, fc::Result(const fc::Pattern*, const char* object, int n, fc::Char8** value)) \
  X(FcPatternGetInteger, fc::Result(const fc::Pattern*, const char* object, int n, int* value))      \
  X(FcPatternGetCharSet, fc::Result(const fc::Pattern*, const char* object, int n, fc::CharSet** value)) \
  X(FcCharSetCreate, fc::CharSet*())                                                                 \
  X(FcCharSetAddChar, fc::Bool(fc::CharSet*, fc::Char32))                                            \
  X(FcCharSetIsSubset, fc::Bool(const fc::CharSet* a, const fc::CharSet* b))                        \
  X(FcCharSetDestroy, void(fc::CharSet*))                                                            \
  X(FcConfigSubstitute, fc::Bool(fc::Config*, fc::Pattern*, int kind))                               \
  X(FcDefaultSubstitute, void(fc::Pattern*))                                                         \
  X(FcFontSort, fc::FontSet*(fc::Config*, fc::Pattern*, fc::Bool trim, fc::CharSet** coverage,      \
                             fc::Result* result))                                                    \
  X(FcFontSetDestroy, void(fc::FontSet*))                                                            \
  X(FcFontRenderPrepare, fc::Pattern*(fc::Config*, fc::Pattern* pattern, fc::Pattern* font))

struct CairoLibrary {
#define ORBIQUIL_CAIRO_POINTER(name, ...) std::add_pointer_t<__VA_ARGS__> name = nullptr;
  ORBIQUIL_CAIRO_FUNCTIONS(ORBIQUIL_CAIRO_POINTER)
  ORBIQUIL_FONTCONFIG_FUNCTIONS(ORBIQUIL_CAIRO_POINTER)
#undef ORBIQUIL_CAIRO_POINTER
};

// Both libraries with every function found, or null when either cannot be loaded. Loaded once;
// later calls give the same answer.
const CairoLibrary* LoadCairoLibrary();

// The printer's font: a monospaced face that has a glyph for every code page 437 character from
// 32 to 255, as fontconfig finds it, ready for cairo (shared by every document of the run, and
// kept to the end). Null when no installed font has them all. Found once.
cairo::FontFace* PrinterFontFace(const CairoLibrary& library);

// The Debian packages that bring what is missing, for the message that names them.
constexpr const char* kCairoPackage = "libcairo2";
constexpr const char* kFontPackage = "fonts-dejavu-core";

}  // namespace host
