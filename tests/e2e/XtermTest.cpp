// The program in a real xterm on a virtual X display, driven by X key events as a keyboard drives
// it, in a UTF-8 xterm and in a Latin-1 one: the editing keys and their keypad twins, the keys that
// do nothing or are refused, and the screen's cells and colours read back from xterm's own print.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "E2eSupport.h"
#include "Xterm.h"

namespace e2e {
namespace {

// The colour xterm shows a cell's text in: its print gives a bright colour as bold with the
// colour's base number.
Colour Foreground(const TmuxCell& cell) {
  if (cell.bold && cell.foreground.kind == Colour::Kind::Indexed && cell.foreground.index < 8) {
    return Colour::Indexed(cell.foreground.index + 8);
  }
  return cell.foreground;
}

std::string Dump(const PaneCapture& screen) {
  std::string text;
  for (int row = 1; row <= screen.Rows(); ++row) text += std::to_string(row) + "|" + screen.RowText(row) + "\n";
  return text;
}

struct XtermCase {
  const char* name;
  bool latin1;
  // The program's locale: UTF-8 for the one, ISO 8859-1 (made by localedef) for the other.
  const char* locale;
};
// Named in the test's name by its locale rather than by the bytes of its pointers, which change
// from build to build.
void PrintTo(const XtermCase& run, std::ostream* out) { *out << run.locale; }

class XtermRun : public ::testing::TestWithParam<XtermCase> {};

TEST_P(XtermRun, ATypicalRunWithEveryEditingKey) {
  if (!XProgramsAvailable()) GTEST_SKIP() << "needs Xvfb, xterm and xdotool (tools/install-deps --test)";
  const XtermCase& c = GetParam();
  Workspace workspace;
  XtermOptions options;
  options.command = {ProgramPath(), "orbiquil.cfg"};
  options.workingDirectory = workspace.Path().string();
  options.environment = {{"ORBIQUIL_PRINTER", workspace.PrinterPath()}, {"TERM", "xterm"}};
  if (c.latin1) {
    const std::filesystem::path locales = workspace.Path() / "locales";
    ASSERT_TRUE(MakeLatin1Locale(locales)) << "localedef (package locales)";
    options.environment["LOCPATH"] = locales.string();
    options.environment["LANG"] = "C";
  } else {
    options.environment["LANG"] = "C.UTF-8";
  }
  options.environment["LC_ALL"] = "";
  options.latin1 = c.latin1;
  XServer server;
  // xterm itself runs in LANG's locale; the program in its own.
  options.command.insert(options.command.begin(), {"env", std::string("LC_ALL=") + c.locale});
  Xterm xterm(server, options);

  // Every wait's deadline is generous: xdotool's keys and xterm's redraws come slowly on a busy
  // machine, under the sanitizers most of all.
  ASSERT_TRUE(xterm.WaitForText(FieldRow("Name"), 15s, 6)) << Dump(xterm.PrintScreen()) << Dump(xterm.PrintScreen());
  // Name: Backspace is BackSpace, Ctrl-H and Ctrl-BackSpace alike; Delete, Insert, Home and End.
  xterm.Type("Jon Smithx");
  xterm.Keys({"BackSpace"});
  xterm.Type("yz");
  xterm.Keys({"ctrl+h", "ctrl+BackSpace", "Home", "Delete", "Insert"});
  xterm.Type("J");
  xterm.Keys({"End"});
  xterm.Type("\xc3\xa9");  // é
  ASSERT_TRUE(xterm.WaitForText(FieldRow("Name", "Jon Smith\xc3\xa9"), 15s, 6)) << Dump(xterm.PrintScreen());
  xterm.Keys({"Return"});

  // Street: a word back, the rest deleted; then the keypad's Home, Delete, Insert and End.
  ASSERT_TRUE(xterm.WaitForText(FieldRow("Street"), 15s, 8)) << Dump(xterm.PrintScreen());
  xterm.Type("12 Main Street");
  xterm.Keys({"ctrl+Left", "ctrl+End"});
  xterm.Type("Road");
  xterm.Keys({"KP_Home", "KP_Delete", "KP_Insert"});
  xterm.Type("1");
  xterm.Keys({"KP_End"});
  xterm.Type("!");
  xterm.Keys({"BackSpace"});
  ASSERT_TRUE(xterm.WaitForText(FieldRow("Street", "12 Main Road"), 15s, 8)) << Dump(xterm.PrintScreen());
  xterm.Keys({"Return"});

  // City (the definition's comma makes "City, State" two labels): a word forward to the end, a tab to the next stop;
  // Shift-Tab and Alt-X are refused, the function keys do nothing.
  ASSERT_TRUE(xterm.WaitForText(FieldRow("City"), 15s, 10)) << Dump(xterm.PrintScreen());
  xterm.Type("Springfield");
  xterm.Keys({"Home", "ctrl+Right", "Tab"});
  xterm.Type("IL");
  xterm.Keys({"shift+Tab", "F1", "F12", "alt+x"});
  ASSERT_TRUE(xterm.WaitForText(FieldRow("City", "Springfield     IL"), 15s, 10)) << Dump(xterm.PrintScreen());
  xterm.Keys({"Return"});

  // State: Ctrl-C breaks off right after the typed text.
  ASSERT_TRUE(xterm.WaitForText(FieldRow("State"), 15s, 12)) << Dump(xterm.PrintScreen());
  xterm.Type("555");
  xterm.Keys({"ctrl+c"});
  ASSERT_TRUE(xterm.WaitForText(kKeyPrompt, 15s, 13)) << Dump(xterm.PrintScreen());

  PaneCapture screen = xterm.PrintScreen();
  EXPECT_EQ(screen.RowText(1), kHeading);
  EXPECT_EQ(screen.RowText(6), FieldRow("Name", "Jon Smith\xc3\xa9"));
  EXPECT_EQ(screen.RowText(8), FieldRow("Street", "12 Main Road"));
  EXPECT_EQ(screen.RowText(10), FieldRow("City", "Springfield     IL"));
  EXPECT_EQ(screen.RowText(12), FieldRow("State", "555") + "*Break*");
  EXPECT_EQ(screen.RowText(13), kKeyPrompt);
  struct Look {
    int row;
    int column;
    int foreground;  // PC colour
    int background;
  };
  // The heading and a blank before it, a label, its colon and its answer. (xterm's print leaves
  // out the blanks that end a row.)
  for (const Look& look : {Look{1, 1, 13, 0}, Look{1, 20, 13, 0}, Look{6, 1, 15, 0}, Look{6, 20, 7, 0},
                           Look{6, 29, 15, 0}, Look{6, 30, 15, 0}}) {
    SCOPED_TRACE("row " + std::to_string(look.row) + ", column " + std::to_string(look.column));
    const TmuxCell cell = screen.CellAt(look.row, look.column);
    EXPECT_EQ(Foreground(cell), PcColour(look.foreground)) << Describe(Foreground(cell));
    EXPECT_EQ(cell.background, PcColour(look.background)) << Describe(cell.background);
  }

  // A key pressed during the key prompt's pause is discarded: press one until the program ends
  // (its window stays, and takes the keys after it).
  std::optional<int> status;
  for (auto deadline = std::chrono::steady_clock::now() + 20s;
       !status && std::chrono::steady_clock::now() < deadline;) {
    xterm.Keys({"space"});
    status = xterm.WaitForExit(500ms);
  }
  EXPECT_EQ(status, 130);
  EXPECT_TRUE(workspace.Printed().empty());
}

INSTANTIATE_TEST_SUITE_P(Terminals, XtermRun,
                         ::testing::Values(XtermCase{"Utf8", false, "C.UTF-8"},
                                           XtermCase{"Latin1", true, kLatin1Locale}),
                         [](const ::testing::TestParamInfo<XtermCase>& run) { return run.param.name; });

}  // namespace
}  // namespace e2e
