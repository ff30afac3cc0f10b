// The whole run on in-memory services: the screens, the menu's answers and the ends.
#include "workflow/FormWorkflow.h"

#include <gtest/gtest.h>

#include <string>

#include "console/LineEditor.h"
#include "console/TextScreen.h"
#include "devices/InputFile.h"
#include "devices/PrinterChannel.h"
#include "fakes/FakeFileSystem.h"
#include "fakes/FixedClock.h"
#include "fakes/RecordingDisplay.h"
#include "fakes/ScreenText.h"
#include "fakes/ScriptedKeys.h"
#include "fakes/StringPort.h"
#include "runtime/ProgramEnd.h"

namespace workflow {
namespace {

TEST(CommandArgument, TakesTheTailAsTheProgramAlwaysHas) {
  struct Case {
    const char* tail;
    const char* argument;
  } cases[] = {
      {"", ""},
      {"     ", ""},
      {"form.cfg", "FORM.CFG"},
      {"  form.cfg extra ", "FORM.CFG EXTRA "},
      {"\tform.cfg", "\tFORM.CFG"},
      {"a.cfg\rrest", "A.CFG"},
      {"\xe9t\xe9.cfg", "\xe9T\xe9.CFG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    EXPECT_EQ(CommandArgument(c.tail), c.argument);
  }
  // The program's own name is left out and the other arguments are joined with one space; with
  // argc 1 the tail is empty, which leads to the usage screen.
  const char* argv[] = {"orbiquil", "form.cfg", "extra"};
  EXPECT_EQ(CommandTail(3, argv), "form.cfg extra");
  EXPECT_EQ(CommandTail(1, argv), "");
}

// Members are initialised in the order declared, and the later ones are built from the earlier
// ones, so services has to stay last.
class FormWorkflowTest : public ::testing::Test {
 protected:
  fakes::RecordingDisplay display;
  // The cursor starts at row 10, column 1, as if a shell had already written nine rows; the usage
  // test counts its rows from there.
  console::TextScreen screen{display, nullptr, 10, 1};
  fakes::ScriptedKeys keys;
  console::LineEditor editor{screen, keys};
  fakes::FakeFileSystem fileSystem;
  devices::InputFiles files{fileSystem, keys};
  fakes::StringPort port;
  devices::PrinterChannel printer{port};
  fakes::FixedClock clock{devices::LocalTime{1993, 3, 5, 14, 7, 9, 0}};
  int pauses = 0;
  // The pause only counts, so no test waits and the number of pauses can be checked.
  Services services{screen, editor, files, printer, clock, [this] { ++pauses; }};

  // The workflow reports its end by throwing ProgramEnd; it is caught and handed back by value so
  // that a test can look at the kind and status.
  runtime::ProgramEnd Run(const char* argument) {
    try {
      FormWorkflow(argument, services);
    } catch (const runtime::ProgramEnd& end) {
      return end;
    }
  }

  std::string Row(int row) const { return fakes::RowText(screen.Cells(), row, fakes::Blanks::Trimmed); }

  void DefineForm() {
    // The first item is the title and the next two are labels, so each filled-in form takes
    // exactly two answer lines.
    fileSystem.AddFile("FORM.CFG", "Service Request\r\nName\r\nPhone\r\n");
  }
};

TEST_F(FormWorkflowTest, UsageScreenWritesAtTheShellsCursorAndEnds) {
  runtime::ProgramEnd end = Run("");
  EXPECT_EQ(end.Kind(), runtime::EndKind::Normal);
  EXPECT_EQ(display.bells, 1);
  EXPECT_EQ(pauses, 1);
  EXPECT_EQ(Row(10), "");
  EXPECT_EQ(Row(11), "No configuration filename given! Must specify configuration filename on command");
  EXPECT_EQ(Row(12), "line when invoking Orbi-Quil, example: ORBIQUIL ORBIQUIL.CFG. For installation");
  EXPECT_EQ(Row(13), "and operation instructions for Orbi-Quil, please read the ORBIQUIL.DOC file.");
  EXPECT_EQ(Row(14), "");
  EXPECT_EQ(Row(15), "Returning to system . . .");
  EXPECT_EQ(screen.CellAt(11, 1).foreground, 12);
  EXPECT_EQ(screen.CellAt(15, 1).foreground, 7);
  EXPECT_EQ(screen.Cursor(), (console::CursorPosition{16, 1}));
  // Nothing above the shell's cursor was touched.
  EXPECT_FALSE(display.Touched(9, 1));
}

TEST_F(FormWorkflowTest, TypicalRunWithCarbonCopyNewFormAndExit) {
  DefineForm();
  keys.Line("J. Smith").Line("")               // the pages
      .Line("c")                               // a carbon copy
      .Line("n").Line("A. Jones").Line("555")  // a new form
      .Line("e");
  runtime::ProgramEnd end = Run("FORM.CFG");

  EXPECT_EQ(end.Kind(), runtime::EndKind::Normal);
  EXPECT_EQ(pauses, 2);  // after reading, and on the exit screen
  EXPECT_EQ(Row(1), "Thank you for using Orbi-Quil, the KWIX! Form Generation Utility!");
  EXPECT_EQ(screen.CellAt(1, 1).foreground, 10);
  EXPECT_EQ(Row(2), "");
  EXPECT_EQ(Row(3), "Returning to system . . .");
  EXPECT_EQ(screen.Cursor(), (console::CursorPosition{4, 1}));

  // Three copies, each a job of its own; the carbon copy is the first copy again.
  ASSERT_EQ(port.jobs.size(), 3u);
  EXPECT_EQ(port.jobs[0], port.jobs[1]);
  // An empty answer still prints its label, colon and blank.
  EXPECT_NE(port.jobs[0].find("Name: J. Smith\r\n\r\nPhone: \r\n"), std::string::npos);
  EXPECT_NE(port.jobs[2].find("Name: A. Jones\r\n\r\nPhone: 555\r\n"), std::string::npos);
  // The definition was read once, for all three.
  EXPECT_EQ(fileSystem.FileNamed("FORM.CFG").opens, 1);
  // The run ends by an exception, and the definition file must be closed even so.
  EXPECT_EQ(fileSystem.OpenHandles(), 0);
}

TEST_F(FormWorkflowTest, MenuShowsItselfAgainForAnyOtherLine) {
  DefineForm();
  keys.Line("a").Line("b");
  // The whole line has to match: a trailing blank or a longer word is refused, so "C " and "Copy"
  // print nothing and the job count stays at one.
  for (const char* other : {"", "C ", "Copy", "x", "E "}) keys.Line(other);
  keys.Line("E");
  runtime::ProgramEnd end = Run("FORM.CFG");
  EXPECT_EQ(end.Kind(), runtime::EndKind::Normal);
  EXPECT_EQ(port.jobs.size(), 1u);
}

TEST_F(FormWorkflowTest, MenuScreenLayout) {
  DefineForm();
  // The q is typed without Enter, so the keys run out while the menu is still reading and its
  // screen stays up to be examined.
  keys.Line("a").Line("b").Type("q");  // the script ends at the menu
  Run("FORM.CFG");
  EXPECT_EQ(Row(12), std::string(14, ' ') + "Generate [C]arbon copy, [N]ew form or [E]xit to DOS? q");
  EXPECT_EQ(screen.CellAt(12, 15).foreground, 15);
  // Fourteen blanks and the 53 characters of the prompt, its last blank included, fill columns 1
  // to 67, so the typed key lands in column 68.
  EXPECT_EQ(screen.CellAt(12, 68).character, 'q');
  for (int row : {1, 11, 13}) EXPECT_EQ(Row(row), "");
}

TEST_F(FormWorkflowTest, PrinterFailureIsReportedBelowTheWaitMessage) {
  DefineForm();
  keys.Line("a").Line("b");
  // The port takes 20 bytes and then fails, so the failure comes in the middle of a job.
  port.failAt = 20;
  port.failure = devices::PortCondition::OutOfPaper;
  runtime::ProgramEnd end = Run("FORM.CFG");
  EXPECT_EQ(end.ExitStatus(), 27);
  EXPECT_EQ(Row(12), std::string(19, ' ') + "Please wait while input is sent to printer!");
  EXPECT_EQ(screen.CellAt(12, 20).foreground, 12);
  EXPECT_EQ(port.bytes.size(), 20u);
  EXPECT_EQ(screen.Cursor(), (console::CursorPosition{13, 1}));
}

// Blanks alone make no item, so a file of three blanks fails with 62 just as an empty one does.
TEST_F(FormWorkflowTest, DefinitionFailuresEndBelowTheReadingLine) {
  struct Case {
    const char* name;
    const char* content;  // null: no such file
    int error;
  } cases[] = {
      {"FORM.CFG", nullptr, 53},
      {"FORM.CFG", "", 62},
      {"FORM.CFG", "   ", 62},
      {"A.CFG B.CFG", nullptr, 64},  // refused by the 8.3 rules, and no file has it as its name
      {"LPT1:", nullptr, 54},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new file system for each case keeps one case's FORM.CFG from being found by the next; the
    // screen is shared, so the row checks also show that every run starts again at the top.
    fakes::FakeFileSystem fresh;
    if (c.content) fresh.AddFile(c.name, c.content);
    devices::InputFiles freshFiles{fresh, keys};
    Services s{screen, editor, freshFiles, printer, clock, [] {}};
    try {
      FormWorkflow(c.name, s);
      // Reached only if the workflow returns instead of throwing, which would otherwise pass
      // unnoticed.
      ADD_FAILURE() << "no end";
    } catch (const runtime::ProgramEnd& end) {
      EXPECT_EQ(end.Kind(), runtime::EndKind::Error);
      EXPECT_EQ(end.ExitStatus(), c.error);
    }
    EXPECT_EQ(Row(1), "Reading configuration file . . .");
    EXPECT_EQ(screen.Cursor(), (console::CursorPosition{2, 1}));
    // The definition is loaded before anything is printed, so a failed load sends the printer
    // nothing.
    EXPECT_EQ(port.bytes, "");
  }
}

TEST_F(FormWorkflowTest, AddressOfAFailureNamesTheWorkflowsCallingPlace) {
  // The same failing call in two runs gives the same address; a different call another.
  auto addressOf = [this](const char* content) {
    fakes::FakeFileSystem fresh;
    if (content) fresh.AddFile("FORM.CFG", content);
    devices::InputFiles freshFiles{fresh, keys};
    Services s{screen, editor, freshFiles, printer, clock, [] {}};
    try {
      FormWorkflow("FORM.CFG", s);
    } catch (const runtime::ProgramEnd& end) {
      return end.ConsoleText();
    }
    return std::string();
  };
  std::string missing = addressOf(nullptr);
  std::string empty = addressOf("");
  EXPECT_EQ(missing, addressOf(nullptr));
  // The two runs fail with different errors, 62 for the empty file and 53 for the missing one, so
  // whole texts could differ for that reason alone; only the last 11 characters are compared. A
  // shorter text, such as the empty one returned when nothing was thrown, makes substr throw and
  // fails the test.
  EXPECT_NE(missing.substr(missing.size() - 11), empty.substr(empty.size() - 11));
}

}  // namespace
}  // namespace workflow
