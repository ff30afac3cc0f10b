// PdfPort: a PDF file, or a folder of them, standing in for the printer: each printout becomes
// pages drawn by cairo, and a file is only ever written whole.
#pragma once

#include <memory>
#include <string>

#include "devices/PrinterPort.h"
#include "host/printer/CairoLibrary.h"
#include "host/printer/PdfDocument.h"

namespace host {

enum class PdfWriting {
  EachPrintout,  // the file is written again after each printout, holding all of the run's so far
  AtEnd,         // the file is written once, at the end of the run (EndOfRun or Close)
};

// The port of `path`: a file that must not exist yet, or, when `path` ends in a slash, an existing
// folder that gets a new file for each printout (then `writing` does not matter). The library and
// the font must have been found.
std::unique_ptr<devices::PrinterPort> MakePdfPort(std::string path, Paper paper, PdfWriting writing,
                                                  const CairoLibrary& library, cairo::FontFace* font);

// The name a folder's file gets: the title made safe for a file name (letters and digits of ASCII,
// each run of anything else one hyphen, at most 60 characters, "form" when nothing is left), then
// the date, the time and the sequence number, as in EMPLOYEE-ADDRESS-CARD_2027-01-03_08-42-31_1.pdf.
std::string PdfFileName(std::string_view title, int year, int month, int day, int hour, int minute,
                        int second, int sequence);

}  // namespace host
