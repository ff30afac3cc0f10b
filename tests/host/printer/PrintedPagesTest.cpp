// PrintedPages: a printout's bytes as a plain text printer puts them on pages; a folder's PDF names.
#include "host/printer/PrintedPages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/printer/PdfPort.h"

namespace {

using Pages = std::vector<std::vector<std::string>>;

// Turns each page into its plain lines so that a whole printout compares as nested lists: an empty
// outer list means no page, an empty inner one a page with nothing on it.
Pages LaidOut(const std::string& bytes, int linesPerPage) {
  Pages pages;
  for (const host::PrintedPage& page : host::LayOutPrintout(bytes, linesPerPage))
    pages.push_back(host::PageLines(page));
  return pages;
}

TEST(PrintedPagesTest, BytesAsATextPrinterPutsThemOnPaper) {
  const std::string eighty(80, 'x');
  const struct {
    const char* name;
    std::string bytes;
    // 60 where the page length plays no part, 2 to reach the foot: with "a\r\n\r\n\r\n\fb" the
    // second line feed opens page two, the third moves down it, and the form feed goes on to page
    // three, which leaves page two empty.
    int linesPerPage;
    // Blank lines at a page's end are left out, leading ones kept. A form feed keeps the column,
    // so the b of "a\f\fb" lands in the second column of page three.
    Pages pages;
  } cases[] = {
      {"CR LF starts a line; an empty line stays", "\r\nab\r\n\r\ncd\r\n", 60, {{"", "ab", "", "cd"}}},
      {"the last form feed makes no empty page", "ab\r\n\f\r\n", 60, {{"ab"}}},
      {"a form feed inside starts a page at its top", "a\r\nb\f\r\nc\r\n\f\r\n", 60, {{"a", "b"}, {"", "c"}}},
      {"an empty page between two stays", "a\f\fb", 60, {{"a"}, {}, {" b"}}},
      {"a form past the foot goes on at the top of the next page", "a\r\nb\r\nc\r\nd\r\ne\f\r\n", 2,
       {{"a", "b"}, {"c", "d"}, {"e"}}},
      {"line feeds past the foot, then a form feed: that page stays empty", "a\r\n\r\n\r\n\fb", 2,
       {{"a"}, {}, {"b"}}},
      {"a line feed alone keeps the column", "ab\ncd", 60, {{"ab", "  cd"}}},
      {"a CR alone prints over the line", "abc\rX", 60, {{"Xbc"}}},
      {"a TAB goes to the next stop of 8", "a\tb\t\tc\r\n12345678\td", 60,
       {{"a       b               c", "12345678        d"}}},
      {"a backspace goes one column back, never before the first", "ab\b_\r\b\bX", 60, {{"X_"}}},
      {"other control bytes print nothing", std::string("a\x01\x1a\x1b") + '\0' + "b\x07", 60, {{"ab"}}},
      {"code page 437 glyphs print as themselves", "\xc9\xcd\xbb \xab\x9c\xe0\xe1\xe2 \x7f\xff", 60,
       {{"\xc9\xcd\xbb \xab\x9c\xe0\xe1\xe2 \x7f\xff"}}},
      {"a glyph past the last column starts the next line", eighty + "yz", 60, {{eighty, "yz"}}},
      {"a TAB stops at the last column", std::string(78, 'x') + "\t\tz", 60, {{std::string(78, 'x'), "z"}}},
      {"nothing printed, no page", "\r\n\f\r\n", 60, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LaidOut(c.bytes, c.linesPerPage), c.pages);
  }
}

TEST(PrintedPagesTest, AFoldersFileIsNamedFromTheTitleDateTimeAndNumber) {
  const struct {
    // A run of characters that are not kept becomes one hyphen, with none left at either end:
    // "../etc/passwd" gives etc-passwd. A title with nothing to keep becomes form.
    const char* title;
    int sequence;
    const char* name;
  } cases[] = {
      {"EMPLOYEE ADDRESS CARD", 1, "EMPLOYEE-ADDRESS-CARD_2027-01-03_08-04-05_1.pdf"},
      {"  ../etc/passwd  ", 2, "etc-passwd_2027-01-03_08-04-05_2.pdf"},
      {"Caf\x82 \xc9\xcd\xbb \x01 \"Q\"", 12, "Caf-Q_2027-01-03_08-04-05_12.pdf"},
      {"", 3, "form_2027-01-03_08-04-05_3.pdf"},
      {"\xcd\xcd .", 4, "form_2027-01-03_08-04-05_4.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(host::PdfFileName(c.title, 2027, 1, 3, 8, 4, 5, c.sequence), c.name);
  }
  // The cut falls on the title alone: 60 of its 200 characters stay, and the date, time and number
  // follow whole.
  const std::string longName = host::PdfFileName(std::string(200, 'T'), 2027, 1, 3, 8, 4, 5, 1);
  EXPECT_EQ(longName, std::string(60, 'T') + "_2027-01-03_08-04-05_1.pdf");
}

}  // namespace
