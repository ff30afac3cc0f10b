// DefinitionCheckTest: the report of a check, its notes, and how far it reads.
#include "workflow/DefinitionCheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/ExpectRaises.h"
#include "fakes/FakeFileSystem.h"

namespace workflow {
namespace {

using runtime::ErrorNumber;
using runtime::Text;

Text CheckOf(const std::string& content) {
  fakes::FakeFileSystem fileSystem;
  fileSystem.AddFile("FORMS\\FORM.CFG", content);
  return CheckFormDefinition("FORMS\\FORM.CFG", fileSystem);
}

std::string Labels(int first, int last) {
  std::string lines;
  for (int i = first; i <= last; ++i) lines += "Label " + std::to_string(i) + "\r\n";
  return lines;
}

TEST(DefinitionCheck, ReportsFieldsWithTheirPages) {
  EXPECT_EQ(CheckOf("EMPLOYEE ADDRESS CARD\r\nName\r\nCity, State\r\n\"Phone (home, work)\"\r\n"),
            "File:   FORMS\\FORM.CFG\n"
            "Title:  EMPLOYEE ADDRESS CARD\n"
            "Field  Page  Label\n"
            "    1     1  Name\n"
            "    2     1  City\n"
            "    3     1  State\n"
            "    4     1  Phone (home, work)\n"
            "4 fields\n");
  Text twenty = CheckOf("T\r\n" + Labels(1, 20));
  EXPECT_NE(twenty.find("    9     1  Label 9\n   10     2  Label 10\n"), Text::npos) << twenty;
  EXPECT_NE(twenty.find("   19     3  Label 19\n   20     3  Label 20\n20 fields\n"), Text::npos) << twenty;
  EXPECT_EQ(twenty.find("Note:"), Text::npos) << twenty;
}

// Each trap is named, with what was read instead; a file without them has no note.
TEST(DefinitionCheck, NotesTheTrapsAuthorsFallInto) {
  const struct {
    std::string content;
    std::vector<std::string> shown;
  } cases[] = {
      {"Title\nName\nAddress\n",
       {"Title:  TitleNameAddress\n0 fields\n", "the lines end in LF alone", "the title reads \"TitleNameAddress\"",
        "sed 's/$/\\r/'", "label 1 is empty"}},
      {"T\r\nName\nCity\r\nZip\nPhone\r\n",
       {"    1     1  NameCity\n", "lines 2 and 4 end in LF alone", "sed 's/\\r*$/\\r/'"}},
      {"T\r\nName\r\n\r\nCity\r\n,\r\nZip\r\n",
       {"1 field\n", "label 2 is empty, so the form ends there; labels 3 and 6 after it are never asked"}},
      {"T\r\n" + std::string(28, 'x') + "\r\n" + std::string(29, 'y') + "\r\n" + std::string(81, 'z') + "\r\n",
       {"label 2 is 29 characters long: its last character lies under the colon",
        "label 3 is 81 characters long: past 28", "and on into the row below"}},
      {"T\r\nName\r\n\x1a"
       "City\r\n",
       {"1 field\n", "the Ctrl-Z on line 3 ends the file: the text after it is never read"}},
      {"T\r\n" + Labels(1, 20) + "Extra 1\r\nExtra 2, Extra 3\r\n",
       {"20 fields\n", "the 3 items from line 22 on are never read"}},
      {"T\r\n" + Labels(1, 19) + "Last, Extra\r\n", {"the 1 item from line 21 on is never read"}},
      // A file far longer than a definition is looked at only so far.
      {"T\r\n" + Labels(1, 20) + std::string(1 << 21, ','),
       {"20 fields\n", "items from line 22 on are never read", "or more", "only the first 1048576 bytes"}},
      // Every line of a long Unix file ends in LF alone: told at once, however many there are.
      {"T\r\n" + std::string(1 << 19, '\n'), {"lines 2, 3, 4, 5, 6 and 524283 more end in LF alone"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.content));
    Text report = CheckOf(c.content);
    for (const std::string& text : c.shown) EXPECT_NE(report.find(text), Text::npos) << text << " in\n" << report;
  }
  // Neither a Ctrl-Z followed by line ends only, nor blanks after the 21st item, is a trap.
  for (const std::string& content : {std::string("T\r\nName\r\n\x1a\r\n"), "T\r\n" + Labels(1, 20) + "   "}) {
    SCOPED_TRACE(::testing::PrintToString(content));
    EXPECT_EQ(CheckOf(content).find("Note:"), Text::npos) << CheckOf(content);
  }
  // The 28 characters that fit are no trap.
  EXPECT_EQ(CheckOf("T\r\n" + std::string(28, 'x') + "\r\n").find("Note:"), Text::npos);
}

// The check reads no file further than its bound, nor past a read that fails after the loading,
// and says where it stopped; what it could not read it does not judge. A file that ends at the
// bound is read whole.
TEST(DefinitionCheck, StopsReadingAtItsBound) {
  constexpr std::size_t kBound = 1 << 20;
  const std::string twenty = "T\r\n" + Labels(1, 20);
  const struct {
    std::string content;
    std::vector<std::string> shown;
    std::vector<std::string> absent;
    std::size_t readErrorAfter = 0;
  } cases[] = {
      {std::string(2 * kBound, '\0'),
       {"Title:  \n0 fields\n"
        "Note: only the first 1048576 bytes were looked at, up to line 1.\n"
        "      That is before the end of the title: a run reads on, so its title and fields\n"
        "      may differ from these.\n"},
       {"label 1 is empty"}},
      {"T\r\nA\r\n" + std::string(2 * kBound, ' ') + "B\r\n",
       {"1 field\n",
        "up to line 3.\n      That is before the end of label 2: a run reads on, so its fields from label 2\n"
        "      on may differ from these.\n"},
       {"label 2 is empty"}},
      {twenty + std::string(kBound - twenty.size(), ','),
       {"the 1048382 items from line 22 on are never read.\n"},
       {"or more", "only the first"}},
      {twenty + std::string(kBound - twenty.size() + 1, ','),
       {"the 1048382 or more items from line 22 on",
        "Note: only the first 1048576 bytes were looked at, up to line 22.\n"},
       {}},
      // The items end at a Ctrl-Z: they are all counted, though the text after it is not all looked at.
      {twenty + "X,Y\r\n\x1a" + std::string(2 * kBound, 'z'),
       {"the 2 items from line 22 on are never read", "the Ctrl-Z on line 23 ends the file",
        "Note: only the first 1048576 bytes were looked at, up to line 23.\n"},
       {"or more"}},
      {twenty + Labels(21, 200),
       {"20 fields\n", "the 82 or more items from line 22 on",
        "Note: only the first 1024 bytes could be read, up to line 104.\n"},
       {},
       1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.content.substr(0, 40)));
    fakes::FakeFileSystem fileSystem;
    fakes::FakeFileSystem::File& file = fileSystem.AddFile("FORM.CFG", c.content);
    if (c.readErrorAfter > 0) {
      file.readError = devices::HostFailure::DeviceFault;
      file.readErrorAfter = c.readErrorAfter;
    }
    Text report = CheckFormDefinition("FORM.CFG", fileSystem);
    for (const std::string& text : c.shown) EXPECT_NE(report.find(text), Text::npos) << text << " in\n" << report;
    for (const std::string& text : c.absent) EXPECT_EQ(report.find(text), Text::npos) << text << " in\n" << report;
    EXPECT_EQ(fileSystem.OpenHandles(), 0);
  }
}

// A pipe or a device is looked at only as far as a run reads it, and Ctrl-Z is data on it.
TEST(DefinitionCheck, DevicesAreReadOnlyAsFarAsARunReads) {
  fakes::FakeFileSystem fileSystem;
  fileSystem.AddDevice("TTY", "T\r\nA\x1a\r\n" + Labels(1, 30));
  Text report = CheckFormDefinition("TTY", fileSystem);
  EXPECT_NE(report.find("    1     1  A\x1a\n"), Text::npos) << report;
  EXPECT_EQ(report.find("Note:"), Text::npos) << report;
}

// The same errors as a run, raised the same way.
TEST(DefinitionCheck, FailsAsARunFails) {
  fakes::FakeFileSystem fileSystem;
  fileSystem.AddFile("EMPTY.CFG", "");
  fakes::FakeFileSystem::File& failing = fileSystem.AddFile("FAILING.CFG", "T\r\nA");
  failing.readError = devices::HostFailure::DeviceFault;
  ExpectRaises(ErrorNumber::PathFileAccessError, CheckFormDefinition("FAILING.CFG", fileSystem));
  ExpectRaises(ErrorNumber::FileNotFound, CheckFormDefinition("NOSUCH.CFG", fileSystem));
  ExpectRaises(ErrorNumber::PathNotFound, CheckFormDefinition("NOWHERE\\FORM.CFG", fileSystem));
  ExpectRaises(ErrorNumber::BadFileName, CheckFormDefinition("A.CFG B.CFG", fileSystem));
  ExpectRaises(ErrorNumber::InputPastEndOfFile, CheckFormDefinition("EMPTY.CFG", fileSystem));
  ExpectRaises(ErrorNumber::BadFileMode, CheckFormDefinition("LPT1:", fileSystem));
  ExpectRaises(ErrorNumber::BadFileNameOrNumber, CheckFormDefinition("", fileSystem));
  EXPECT_EQ(fileSystem.OpenHandles(), 0);
}

}  // namespace
}  // namespace workflow
