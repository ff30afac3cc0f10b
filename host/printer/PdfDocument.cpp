// PdfDocument: the page geometry, and each line of a page drawn as runs of text, so that the PDF
// reads back as the printout's lines.
#include "host/printer/PdfDocument.h"

#include <errno.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "host/charset/Cp437.h"
#include "host/printer/PrintedPages.h"

namespace host {

namespace {

struct PaperSize {
  double width;  // in points, 72 to the inch
  double height;
};

constexpr PaperSize kA4{595.2756, 841.8898};
constexpr PaperSize kLetter{612, 792};
constexpr double kColumnWidth = 72.0 / 12;  // 12 characters to the inch
constexpr double kLineHeight = 72.0 / 6;    // 6 lines to the inch
constexpr double kTopMargin = 36;           // and the same at the foot
// The baseline stands three quarters down the line, where a 10-point face's descenders still fit.
constexpr double kBaseline = kLineHeight * 3 / 4;
// Bytes of the document gathered before they are written.
constexpr std::size_t kWriteChunk = 64 * 1024;

PaperSize SizeOf(Paper paper) { return paper == Paper::Letter ? kLetter : kA4; }

// The document's bytes on their way to the file, and the first failure.
struct Output {
  int fd;
  std::string pending;
  int error = 0;

  void Write(std::string_view bytes) {
    while (error == 0 && !bytes.empty()) {
      ssize_t written = ::write(fd, bytes.data(), bytes.size());
      if (written > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(written));
      } else if (written < 0 && errno == EINTR) {
        continue;
      } else {
        error = written < 0 ? errno : ENOSPC;
      }
    }
  }
  void Flush() {
    Write(pending);
    pending.clear();
  }
};

cairo::Status TakeBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto& out = *static_cast<Output*>(closure);
  out.pending.append(reinterpret_cast<const char*>(data), length);
  if (out.pending.size() >= kWriteChunk) out.Flush();
  return out.error == 0 ? cairo::kSuccess : cairo::kWriteError;
}

// Draws a page: the glyphs of a line are one piece of text from its first column, with blanks
// where nothing was printed, so that a reader takes the line's words and spaces as they stand; a
// glyph printed over another (after a backspace or a CR) starts a piece of its own at its column.
void DrawPage(const CairoLibrary& cairo, cairo::Context* cr, const PrintedPage& page, double left) {
  std::string run;
  int line = -1;
  int start = 0;
  int next = 0;  // the column after the run's last glyph
  auto flush = [&] {
    if (run.empty()) return;
    cairo.cairo_move_to(cr, left + start * kColumnWidth, kTopMargin + line * kLineHeight + kBaseline);
    cairo.cairo_show_text(cr, run.c_str());
    run.clear();
  };
  for (const PlacedGlyph& glyph : page.glyphs) {
    if (glyph.line != line || glyph.column < next) {
      flush();
      start = glyph.line != line ? 0 : glyph.column;
      next = start;
      line = glyph.line;
    }
    run.append(static_cast<std::size_t>(glyph.column - next), ' ');
    run += Cp437ToUtf8(glyph.code);
    next = glyph.column + 1;
  }
  flush();
}

}  // namespace

Paper LocalePaper() {
  locale_t locale = ::newlocale(LC_PAPER_MASK, "", nullptr);
  if (locale == nullptr) return Paper::A4;
  // The paper's measures are numbers held in the place of the answer's pointer.
  const auto height = static_cast<int>(reinterpret_cast<std::intptr_t>(::nl_langinfo_l(_NL_PAPER_HEIGHT, locale)));
  const auto width = static_cast<int>(reinterpret_cast<std::intptr_t>(::nl_langinfo_l(_NL_PAPER_WIDTH, locale)));
  ::freelocale(locale);
  return height == 279 && width == 216 ? Paper::Letter : Paper::A4;
}

int LinesPerPage(Paper paper) { return static_cast<int>((SizeOf(paper).height - 2 * kTopMargin) / kLineHeight); }

int WritePdf(int fd, const std::vector<std::string>& printouts, Paper paper, std::string_view title,
             const CairoLibrary& cairo, cairo::FontFace* font) {
  const PaperSize size = SizeOf(paper);
  const int lines = LinesPerPage(paper);
  const double left = (size.width - kPageColumns * kColumnWidth) / 2;
  Output out{fd, {}};
  cairo::Surface* surface = cairo.cairo_pdf_surface_create_for_stream(TakeBytes, &out, size.width, size.height);
  const std::string titleText(title);
  if (!titleText.empty()) cairo.cairo_pdf_surface_set_metadata(surface, cairo::kMetadataTitle, titleText.c_str());
  cairo.cairo_pdf_surface_set_metadata(surface, cairo::kMetadataCreator, "orbiquil");
  cairo::Context* cr = cairo.cairo_create(surface);
  // The face's size is the one at which a character is one column wide.
  cairo.cairo_set_font_face(cr, font);
  cairo.cairo_set_font_size(cr, 10);
  cairo::TextExtents extents{};
  cairo.cairo_text_extents(cr, "M", &extents);
  if (extents.xAdvance > 0) cairo.cairo_set_font_size(cr, 10 * kColumnWidth / extents.xAdvance);
  bool anyPage = false;
  for (const std::string& printout : printouts) {
    for (const PrintedPage& page : LayOutPrintout(printout, lines)) {
      DrawPage(cairo, cr, page, left);
      cairo.cairo_show_page(cr);
      anyPage = true;
    }
  }
  // A document needs a page: a run that printed nothing visible gets one empty sheet.
  if (!anyPage) cairo.cairo_show_page(cr);
  cairo::Status drawn = cairo.cairo_status(cr);
  cairo.cairo_destroy(cr);
  cairo.cairo_surface_finish(surface);
  if (drawn == cairo::kSuccess) drawn = cairo.cairo_surface_status(surface);
  cairo.cairo_surface_destroy(surface);
  out.Flush();
  if (out.error != 0) return out.error;
  return drawn == cairo::kSuccess ? 0 : ENOMEM;
}

}  // namespace host
