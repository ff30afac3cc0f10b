// PdfDocument: printouts drawn as the pages of a PDF, in the printer's font, on A4 or Letter paper.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/printer/CairoLibrary.h"

namespace host {

enum class Paper { A4, Letter };

// The paper of the user's locale (LC_ALL, LC_PAPER, LANG): Letter where the locale's paper is
// Letter's 279 by 216 mm, else A4 (a locale the system does not have is the C locale, A4).
Paper LocalePaper();

// The lines of a page: 6 lines to the inch, in the paper's height less half an inch at the top
// and at the foot (64 on A4, 60 on Letter). A line is 80 columns at 12 to the inch, centred.
int LinesPerPage(Paper paper);

// Writes the printouts (each its bytes as sent to the printer, laid out by LayOutPrintout) one
// after the other as the pages of one PDF to `fd`, with `title` (UTF-8) as the document's title.
// Gives 0, or the errno of the write or the drawing that failed.
int WritePdf(int fd, const std::vector<std::string>& printouts, Paper paper, std::string_view title,
             const CairoLibrary& library, cairo::FontFace* font);

}  // namespace host
