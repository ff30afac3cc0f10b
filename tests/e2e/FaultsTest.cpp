// The program under bad input and faults: definition files that are garbage, huge, endless or not
// files at all; glyphs of every code page 437 byte in labels; a printer that fails or blocks in the
// middle of a form; stop, continue and crash signals; keys typed while the program is busy.
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <regex>

#include "E2eSupport.h"

namespace e2e {
namespace {

std::string ReportPattern(const std::string& message) {
  return message + " in module ORBIQUIL at address [0-9A-F]{4}:[0-9A-F]{4}";
}

constexpr const char* kReportWords = " in module ORBIQUIL at address ";

// The pids of `parent`'s children.
std::vector<pid_t> Children(pid_t parent) {
  std::ifstream in("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
  std::vector<pid_t> pids;
  pid_t pid = 0;
  while (in >> pid) pids.push_back(pid);
  return pids;
}

// The process state letter from /proc (R, S, T, ...), or 0 when the process is gone.
char ProcessState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return 0;
  return stat[close + 2];
}

// The UTF-8 text of a code page 437 byte as the terminal should show it. The controls that have
// glyphs are listed here; the rest comes from the C library's own table of the code page.
std::string Glyph(unsigned char code) {
  static const std::map<unsigned char, std::string> kControls = {
      {1, "☺"},  {2, "☻"},  {3, "♥"},  {4, "♦"},  {5, "♣"},  {6, "♠"},  {8, "◘"},
      {14, "♫"}, {15, "☼"}, {16, "►"}, {17, "◄"}, {18, "↕"}, {19, "‼"}, {20, "¶"},
      {21, "§"}, {22, "▬"}, {23, "↨"}, {24, "↑"}, {25, "↓"}, {27, "←"}, {127, "⌂"},
  };
  if (auto found = kControls.find(code); found != kControls.end()) return found->second;
  iconv_t convert = iconv_open("UTF-8", "IBM437");
  if (convert == reinterpret_cast<iconv_t>(-1)) return "?";
  char in[1] = {static_cast<char>(code)};
  char out[8] = {};
  char* inPointer = in;
  char* outPointer = out;
  size_t inLeft = 1;
  size_t outLeft = sizeof out;
  size_t converted = iconv(convert, &inPointer, &inLeft, &outPointer, &outLeft);
  iconv_close(convert);
  if (converted == static_cast<size_t>(-1)) return "?";
  return std::string(out, sizeof out - outLeft);
}

// ---- Definition files that are not what a definition should be ----

// Either loading ended with a report below the reading line, or the reading screen gave way to the
// entry pages (whose labels, from garbage, may be anything).
struct Outcome {
  bool loaded = false;
  std::string message;  // of the report
};

// `readingSeen`: the reading screen was already seen, and may have given way by now.
Outcome LoadingOutcome(VirtualTerminal& vt, Duration timeout, bool readingSeen) {
  Outcome outcome;
  if (!readingSeen && !vt.WaitForText(kReading, 3s, 1)) return outcome;
  bool ended = vt.WaitUntil(
      [&] {
        return vt.RowTextLocked(3).find(kReportWords) != std::string::npos || vt.RowTextLocked(1) != kReading;
      },
      timeout);
  if (!ended) return outcome;
  std::string report = vt.RowText(3);
  size_t words = report.find(kReportWords);
  if (words == std::string::npos) {
    outcome.loaded = true;
  } else {
    outcome.message = report.substr(0, words);
  }
  return outcome;
}

// Answers every field with Enter, then exits; the Enters left over only show the menu again.
void FinishWithEmptyAnswers(VirtualTerminal& vt) {
  vt.SendKeys(std::string(20, '\r'));
  ASSERT_TRUE(WaitForMenu(vt)) << vt.ScreenText();
  vt.SendKeys("e\r");
  ASSERT_EQ(vt.WaitForExit(), 0) << vt.ScreenText();
  EXPECT_EQ(vt.RowText(1), kThanks);
}

TEST(Faults, BadDefinitionFilesEndWithAReportOrLoad) {
  struct Case {
    const char* name;
    // Makes the file in the workspace and gives the argument that names it.
    std::function<std::string(const Workspace&)> make;
    // 0: the form loads with `firstLabel` on row 6; -1: it loads or ends with error 5 or 62;
    // otherwise the error that ends it.
    int number;
    const char* message;
    const char* firstLabel = nullptr;
    const char* neverPrinted = nullptr;  // a label beyond the 21st item
    // Runs while the program starts, for a file that needs a partner (a FIFO's writer).
    std::function<void(const Workspace&, VirtualTerminal&)> partner = nullptr;
  };
  // Random bytes; a Ctrl-Z among them ends the file early, so some are made without it, to let the
  // labels come with every other byte in them.
  auto garbage = [](unsigned seed, bool ctrlZ) {
    return [seed, ctrlZ](const Workspace& workspace) {
      std::mt19937 random(seed);
      std::string bytes(64 * 1024, '\0');
      for (char& byte : bytes) {
        byte = static_cast<char>(random() & 0xFF);
        if (!ctrlZ && byte == '\x1a') byte = 'Z';
      }
      workspace.WriteFile("GARBAGE.CFG", bytes);
      return std::string("garbage.cfg");
    };
  };
  const std::filesystem::path fifoName = "FORM.FIF";
  const Case cases[] = {
      {"binary garbage, seed 1", garbage(1, true), -1, nullptr},
      {"binary garbage, seed 2", garbage(2, true), -1, nullptr},
      {"binary garbage without Ctrl-Z, seed 1", garbage(1, false), -1, nullptr},
      {"binary garbage without Ctrl-Z, seed 2", garbage(2, false), -1, nullptr},
      {"binary garbage without Ctrl-Z, seed 3", garbage(3, false), -1, nullptr},
      {"100 MB: only the first 21 items are read",
       [](const Workspace& workspace) {
         std::vector<std::string> lines = {"BIG"};
         for (int k = 1; k <= 22; ++k) lines.push_back("Field " + std::to_string(k));
         workspace.WriteFile("BIG.CFG", DefinitionFile(lines));
         std::filesystem::resize_file(workspace.Path() / "BIG.CFG", 100u * 1024 * 1024);
         return std::string("big.cfg");
       },
       0, nullptr, "Field 1", "Field 21"},
      {"one line of 40,000 characters",
       [](const Workspace& workspace) {
         workspace.WriteFile("LONG.CFG", std::string(40000, 'L') + "\r\nName\r\n");
         return std::string("long.cfg");
       },
       5, "Illegal function call"},
      {"a FIFO whose writer writes a form and closes",
       [&](const Workspace& workspace) {
         mkfifo((workspace.Path() / fifoName).c_str(), 0644);
         return fifoName.string();
       },
       0, nullptr, "Piped label", nullptr,
       [&](const Workspace& workspace, VirtualTerminal& vt) {
         // Opened for both ends, so that the bytes wait in the FIFO until the program reads them;
         // closed once the program has it open, so that it then meets the end. Another row's
         // program started meanwhile must not inherit it, or the end would never come.
         std::filesystem::path fifo = workspace.Path() / fifoName;
         int fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
         ASSERT_GE(fd, 0);
         std::string form = DefinitionFile({"PIPED", "Piped label"});
         ASSERT_EQ(write(fd, form.data(), form.size()), static_cast<ssize_t>(form.size()));
         bool opened = Eventually([&] { return HasOpen(vt.ProgramPid(), fifo); }, 3s);
         // The program opens the file below the reading screen; once the writer is gone the form
         // may load at once, before the outcome is looked for.
         bool reading = vt.WaitForText(kReading, 3s, 1);
         close(fd);
         ASSERT_TRUE(opened);
         ASSERT_TRUE(reading) << vt.ScreenText();
       }},
      {"a directory",
       [](const Workspace& workspace) {
         std::filesystem::create_directory(workspace.Path() / "SUB");
         return std::string("sub");
       },
       75, "Path/File access error"},
      {"/dev/zero: an item that never ends", [](const Workspace&) { return std::string("/dev/zero"); }, 5,
       "Illegal function call"},
      {"/dev/null", [](const Workspace&) { return std::string("/dev/null"); }, 62, "Input past end of file"},
  };
  ForEachSideBySide(cases, [&](const Case& c) {
    SCOPED_TRACE(c.name);
    Workspace workspace;
    std::string argument = c.make(workspace);
    VirtualTerminal vt(workspace.Options({argument}));
    if (c.partner) c.partner(workspace, vt);
    Outcome outcome = LoadingOutcome(vt, 5s, c.partner != nullptr);
    ASSERT_TRUE(outcome.loaded || !outcome.message.empty()) << "neither loaded nor reported\n" << vt.ScreenText();
    if (c.number == 0) {
      ASSERT_TRUE(outcome.loaded) << vt.ScreenText();
      ASSERT_TRUE(WaitForField(vt, 6, c.firstLabel)) << vt.ScreenText();
    } else if (c.number > 0) {
      ASSERT_FALSE(outcome.loaded) << vt.ScreenText();
      EXPECT_EQ(vt.RowText(1), kReading);
      EXPECT_EQ(vt.RowText(2), "");
      EXPECT_TRUE(std::regex_match(vt.RowText(3), std::regex(ReportPattern(c.message)))) << vt.RowText(3);
    }
    if (outcome.loaded) {
      FinishWithEmptyAnswers(vt);
      std::string printed = workspace.Printed();
      ASSERT_GE(printed.size(), 3u);
      EXPECT_EQ(printed.substr(printed.size() - 3), "\f\r\n") << "the form was not printed whole";
      if (c.neverPrinted) {
        EXPECT_EQ(printed.find(c.neverPrinted), std::string::npos);
      }
      return;
    }
    int status = c.number;
    if (c.number < 0) {
      // Garbage ends with an item too long, or meets a Ctrl-Z before its first item ends.
      status = outcome.message == "Illegal function call" ? 5 : 62;
      EXPECT_TRUE(status == 5 || outcome.message == "Input past end of file") << outcome.message;
    }
    ASSERT_TRUE(AnswerKeyPrompt(vt)) << vt.ScreenText();
    EXPECT_EQ(vt.WaitForExit(), status) << vt.ScreenText();
  });
}

// ---- Code page 437 in labels ----

TEST(Faults, LabelBytesShowTheirGlyphsAndPrintUnchanged) {
  // Every byte that the item reader keeps and the screen shows as a glyph: the control codes that
  // neither end an item nor act on the screen (so not 7, 9 to 13, 26 or 28 to 31), 127, and 128 to
  // 255.
  std::vector<std::string> labels;
  std::string controls;
  for (int code : {1, 2, 3, 4, 5, 6, 8, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 27, 127}) {
    controls += static_cast<char>(code);
  }
  labels.push_back(controls);
  for (int first = 128; first <= 255; first += 26) {
    std::string label;
    for (int code = first; code < std::min(first + 26, 256); ++code) label += static_cast<char>(code);
    labels.push_back(label);
  }
  std::vector<std::string> lines = {"GLYPHS \x82\xb0\xb1\xdb"};
  lines.insert(lines.end(), labels.begin(), labels.end());
  Workspace workspace;
  workspace.WriteFile("GLYPHS.CFG", DefinitionFile(lines));
  VirtualTerminal vt(workspace.Options({"glyphs.cfg"}));

  for (size_t k = 0; k < labels.size(); ++k) {
    const std::string& label = labels[k];
    int row = 6 + 2 * static_cast<int>(k);
    SCOPED_TRACE("label " + std::to_string(k + 1));
    ASSERT_TRUE(vt.WaitUntil([&] { return vt.CursorPositionLocked() == Position{row, 30}; }, 3s)) << vt.ScreenText();
    for (size_t i = 0; i < label.size(); ++i) {
      auto code = static_cast<unsigned char>(label[i]);
      TerminalCell cell = vt.CellAt(row, static_cast<int>(i) + 1);
      EXPECT_EQ(cell.text, Glyph(code)) << "byte " << int(code) << " in column " << i + 1;
      EXPECT_EQ(cell.foreground, PcColour(15)) << "byte " << int(code) << ": " << Describe(cell.foreground);
    }
    for (int column = static_cast<int>(label.size()) + 1; column < 29; ++column) {
      EXPECT_EQ(vt.CellAt(row, column).text, " ") << "column " << column;
    }
    EXPECT_EQ(vt.CellAt(row, 29).text, ":");
    vt.SendKeys("x\r");
  }
  ASSERT_TRUE(WaitForMenu(vt)) << vt.ScreenText();
  std::vector<std::string> printed = PrintedLines(workspace.Printed());
  ASSERT_EQ(printed.size(), 8 + 2 * labels.size() + 4);
  EXPECT_EQ(printed[1], lines[0]);
  for (size_t k = 0; k < labels.size(); ++k) EXPECT_EQ(printed[7 + 2 * k], labels[k] + ": x") << "label " << k + 1;
  vt.SendKeys("e\r");
  EXPECT_EQ(vt.WaitForExit(), 0);
}

// ---- Printers that fail or block in the middle of a form ----

// A form as the printer gets it, with `stamp` as its date line.
std::string FormBytes(const std::string& title, const std::string& stamp, const std::vector<std::string>& labels,
                      const std::vector<std::string>& answers) {
  std::string form = "\r\n" + title + "\r\n\r\n\r\n" + stamp + "\r\n" + std::string(42, '-') + "\r\n\r\n";
  for (size_t k = 0; k < labels.size(); ++k) {
    form += labels[k] + ": " + answers[k] + "\r\n";
    if (k < 19) form += "\r\n";  // none after the twentieth field
  }
  return form + "\r\n\r\n\r\nGenerated by: Orbi-Quil v1.0\r\n\f\r\n";
}

const std::vector<std::string> kLabels = {"Name", "Street", "City", "State", "Phone (home, work)", "Date of birth"};
const std::vector<std::string> kAnswers = {"Jon Smith", "Main Street", "Springfield", "IL", "555 1234",
                                           "01-02-1970"};

void TypeExampleAnswers(VirtualTerminal& vt) {
  for (int k = 0; k < 6; ++k) {
    ASSERT_TRUE(WaitForField(vt, 6 + 2 * k, kLabels[static_cast<size_t>(k)])) << vt.ScreenText();
    vt.SendKeys(kAnswers[static_cast<size_t>(k)] + "\r");
  }
}

// The screen after a printer failure: the wait message, an empty row, the report, an empty row and
// the key prompt; then the key ends the program with the error's number.
void ExpectPrinterReport(VirtualTerminal& vt, const char* message, int number, Duration timeout) {
  ASSERT_TRUE(vt.WaitForText(kReportWords, timeout, 14)) << vt.ScreenText();
  EXPECT_EQ(vt.RowText(12), std::string(19, ' ') + kWait);
  EXPECT_EQ(vt.RowText(13), "");
  EXPECT_TRUE(std::regex_match(vt.RowText(14), std::regex(ReportPattern(message)))) << vt.RowText(14);
  ASSERT_TRUE(vt.WaitForText(kKeyPrompt, 3s, 16)) << vt.ScreenText();
  EXPECT_EQ(vt.RowText(15), "");
  ASSERT_TRUE(AnswerKeyPrompt(vt)) << vt.ScreenText();
  EXPECT_EQ(vt.WaitForExit(), number) << vt.ScreenText();
  EXPECT_EQ(TermiosDifference(vt.TermiosAtStart(), vt.TermiosNow()), "");
  EXPECT_TRUE(vt.CursorVisible());
}

// The stamp line of a printed form, when its first five lines came.
std::string StampOf(const std::string& printed) {
  std::vector<std::string> lines = PrintedLines(printed);
  return lines.size() > 4 ? lines[4] : "";
}

TEST(Faults, AFilePrinterThatCanGrowNoFurtherFailsMidForm) {
  using ::testing::Test;
  // The file size limit stops the file at 200 bytes, inside the fourth field's line. The write that
  // would pass it fails with EFBIG, which the printer reports as an I/O error; a program that leaves
  // SIGXFSZ at its default would die of the signal instead.
  constexpr size_t kLimit = 200;
  struct Case {
    const char* name;
    const char* shell;
  };
  const Case cases[] = {
      {"SIGXFSZ ignored from the start", "trap '' XFSZ; exec \"$0\" \"$@\""},
      {"SIGXFSZ at its default", "exec \"$0\" \"$@\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace workspace;
    TerminalOptions options = workspace.Options({});
    options.command = {"prlimit", "--fsize=" + std::to_string(kLimit), "--", "sh", "-c", c.shell, ProgramPath(),
                       "orbiquil.cfg"};
    VirtualTerminal vt(options);
    TypeExampleAnswers(vt);
    ExpectPrinterReport(vt, "Device I/O error", 57, 3s);
    if (Test::HasFatalFailure()) {
      std::optional<int> status = vt.WaitForExit(1s);
      ADD_FAILURE() << "exit status " << (status ? std::to_string(*status) : "none") << ", terminal modes left "
                    << TermiosDifference(vt.TermiosAtStart(), vt.TermiosNow());
    }
    std::string printed = workspace.Printed();
    std::string form = FormBytes("EMPLOYEE ADDRESS CARD", StampOf(printed), kLabels, kAnswers);
    ASSERT_LT(kLimit, form.size());
    EXPECT_EQ(printed, form.substr(0, kLimit));
    EXPECT_EQ(printed.find('\f'), std::string::npos);
  }
}

TEST(Faults, APrinterThatBlocksTimesOutWithTheEarlierBytesDelivered) {
  // Another writer has filled the line and nobody reads it; taking one byte off makes a little room,
  // less than a form needs.
  PtyPrinter printer;
  size_t filled = printer.Fill('#');
  ASSERT_GT(filled, 0u);
  ASSERT_EQ(printer.Read(1), "#");
  Workspace workspace;
  std::vector<std::string> definition = {"BLOCKED"};
  for (int k = 1; k <= 20; ++k) definition.push_back("Field number " + std::to_string(k) + " of twenty");
  workspace.WriteFile("BLOCKED.CFG", DefinitionFile(definition));
  TerminalOptions options = workspace.Options({"blocked.cfg"});
  options.environment["ORBIQUIL_PRINTER"] = printer.Path();
  VirtualTerminal vt(options);
  std::string answer(40, 'a');
  for (int k = 1; k <= 20; ++k) {
    ASSERT_TRUE(WaitForField(vt, 6 + 2 * ((k - 1) % 9), definition[static_cast<size_t>(k)])) << vt.ScreenText();
    vt.SendKeys(answer + "\r");
  }
  ASSERT_TRUE(vt.WaitForText(kWait, 3s, 12)) << vt.ScreenText();
  // The send timeout is 10 s.
  ExpectPrinterReport(vt, "Device timeout", 24, 15s);

  std::string delivered = printer.Read();
  ASSERT_GE(delivered.size(), filled - 1);
  EXPECT_EQ(delivered.substr(0, filled - 1), std::string(filled - 1, '#'));
  delivered.erase(0, filled - 1);
  ASSERT_FALSE(delivered.empty()) << "nothing of the form came before the timeout";
  std::vector<std::string> labels(definition.begin() + 1, definition.begin() + 21);
  std::string form = FormBytes("BLOCKED", StampOf(delivered), labels, std::vector<std::string>(20, answer));
  ASSERT_LT(delivered.size(), form.size()) << "the whole form went out";
  EXPECT_EQ(delivered, form.substr(0, delivered.size()));
  EXPECT_NE(delivered.find(labels[0] + ": " + answer + "\r\n"), std::string::npos) << delivered;
}

// ---- Signals ----

TEST(Faults, StopAndContinueFromOutside) {
  // A job-control shell runs the program as its foreground job, so that a stop signal really stops
  // it; the shell reports the stopped job and writes its own text, then brings the program back to
  // the foreground once the test creates the file "go".
  Workspace workspace;
  workspace.WriteFile("ONE.CFG", DefinitionFile({"ONE", "Name"}));
  TerminalOptions options = workspace.Options({});
  options.command = {"bash", "-c",
                     "set -m; \"$0\" \"$@\"; "
                     "while [ ! -e go ]; do sleep 0.02; done; printf 'shell text'; fg %1 >/dev/null",
                     ProgramPath(), "one.cfg"};
  VirtualTerminal vt(options);
  ASSERT_TRUE(WaitForField(vt, 6, "Name")) << vt.ScreenText();
  vt.SendKeys("ab");
  ASSERT_TRUE(WaitForField(vt, 6, "Name", "ab")) << vt.ScreenText();
  termios raw = vt.TermiosNow();
  ASSERT_NE(TermiosDifference(vt.TermiosAtStart(), raw), "") << "the entry does not run in raw mode";
  std::vector<pid_t> children = Children(vt.ProgramPid());
  ASSERT_EQ(children.size(), 1u);
  pid_t program = children[0];

  kill(program, SIGTSTP);
  ASSERT_TRUE(Eventually([&] { return ProcessState(program) == 'T'; }, 3s)) << ProcessState(program);
  EXPECT_EQ(TermiosDifference(vt.TermiosAtStart(), vt.TermiosNow()), "");
  EXPECT_TRUE(Eventually([&] { return vt.Shape() == CursorShape::Block; }, 1s)) << "the entry's cursor shape stayed";
  EXPECT_TRUE(vt.CursorVisible());

  workspace.WriteFile("go", "");
  ASSERT_TRUE(Eventually([&] { return ProcessState(program) != 'T'; }, 3s));
  ASSERT_TRUE(WaitForField(vt, 6, "Name", "ab")) << vt.ScreenText();
  EXPECT_EQ(vt.RowText(1), kHeading);
  ASSERT_NE(vt.Output().find("shell text"), std::string::npos);
  EXPECT_EQ(vt.ScreenText().find("shell text"), std::string::npos) << "the screen was not drawn again\n"
                                                                   << vt.ScreenText();
  EXPECT_EQ(vt.Shape(), CursorShape::Underline);
  EXPECT_TRUE(Eventually([&] { return TermiosDifference(raw, vt.TermiosNow()).empty(); }, 1s))
      << TermiosDifference(raw, vt.TermiosNow());
  vt.SendKeys("c");
  ASSERT_TRUE(WaitForField(vt, 6, "Name", "abc")) << vt.ScreenText();
  vt.SendKeys("\r");
  ASSERT_TRUE(WaitForMenu(vt)) << vt.ScreenText();
  vt.SendKeys("e\r");
  ASSERT_EQ(vt.WaitForExit(), 0) << vt.ScreenText();
  EXPECT_EQ(PrintedLines(workspace.Printed())[7], "Name: abc");
  EXPECT_EQ(TermiosDifference(vt.TermiosAtStart(), vt.TermiosNow()), "");
}

TEST(Faults, ACrashSignalPutsTheTerminalBack) {
  // In a field the cursor has the entry's underline shape; while the printer holds its line the
  // cursor is hidden. Either way the shell gets its block cursor back.
  const struct {
    int signal;
    bool printing;
  } cases[] = {{SIGABRT, false}, {SIGABRT, true}, {SIGBUS, false}, {SIGBUS, true}};
  ForEachSideBySide(cases, [](const auto& c) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.printing ? " while printing" : " in a field"));
    PtyPrinter printer;
    printer.Hold();
    Workspace workspace;
    OneFieldRun vt(workspace, {{"ORBIQUIL_PRINTER", printer.Path()}});
    ASSERT_TRUE(vt.AsksTheField());
    vt.SendKeys("abc");
    ASSERT_TRUE(WaitForField(vt, 6, "Name", "abc")) << vt.ScreenText();
    if (c.printing) {
      vt.SendKeys("\r");
      ASSERT_TRUE(vt.WaitForText(kWait, 3s, 12)) << vt.ScreenText();
      ASSERT_TRUE(Eventually([&] { return !vt.CursorVisible(); }, 2s));
    } else {
      ASSERT_TRUE(Eventually([&] { return vt.Shape() == CursorShape::Underline; }, 2s));
    }
    vt.Kill(c.signal);
    ASSERT_EQ(vt.WaitForExit(), 128 + c.signal) << vt.ScreenText();
    EXPECT_EQ(TermiosDifference(vt.TermiosAtStart(), vt.TermiosNow()), "");
    EXPECT_EQ(vt.StatusFlagsNow(), vt.StatusFlagsAtStart());
    EXPECT_TRUE(vt.CursorVisible());
    EXPECT_EQ(vt.Shape(), CursorShape::Block);
  });
}

// ---- Keys typed while the program is busy ----

TEST(Faults, KeysTypedDuringTheLoadingPauseGoIntoTheFirstField) {
  Workspace workspace;
  OneFieldRun vt(workspace);
  ASSERT_TRUE(vt.WaitForText(kReading, 3s, 1)) << vt.ScreenText();
  vt.SendKeys("abc");
  ASSERT_TRUE(WaitForField(vt, 6, "Name", "abc")) << vt.ScreenText();
  vt.SendKeys("\r");
  ASSERT_TRUE(WaitForMenu(vt)) << vt.ScreenText();
  EXPECT_EQ(PrintedLines(workspace.Printed())[7], "Name: abc");
  vt.SendKeys("e\r");
  EXPECT_EQ(vt.WaitForExit(), 0);
}

TEST(Faults, ACtrlCTypedDuringPrintingBreaksTheMenusEntry) {
  // The printer holds its line while the key is typed, then takes the whole form.
  PtyPrinter printer;
  printer.Hold();
  Workspace workspace;
  OneFieldRun vt(workspace, {{"ORBIQUIL_PRINTER", printer.Path()}});
  ASSERT_TRUE(vt.AsksTheField());
  vt.SendKeys("x\r");
  ASSERT_TRUE(vt.WaitForText(kWait, 3s, 12)) << vt.ScreenText();
  vt.SendKeys(keys::kCtrlC);
  // The key waits unread while the printer holds the program; the form printed whole and the
  // break taken at the menu's entry, below, show that it was not read before.
  ASSERT_TRUE(vt.WaitUntil([&] { return vt.KeysWaiting() == 1; }, 2s));
  EXPECT_TRUE(vt.Running());
  EXPECT_EQ(vt.RowText(12), std::string(19, ' ') + kWait) << "the break did not wait for an entry";
  printer.Release();

  ASSERT_TRUE(vt.WaitForText(kKeyPrompt, 5s, 13)) << vt.ScreenText();
  EXPECT_EQ(vt.RowText(12), std::string(14, ' ') + kMenu + "*Break*");
  ASSERT_TRUE(AnswerKeyPrompt(vt)) << vt.ScreenText();
  EXPECT_EQ(vt.WaitForExit(), 130) << vt.ScreenText();
  std::vector<std::string> lines = PrintedLines(printer.Read());
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[7], "Name: x");
  EXPECT_EQ(lines[13], "\f");
}

// ---- The definition is read once ----

TEST(Faults, ANewFormDoesNotReadTheDefinitionAgain) {
  struct Case {
    const char* name;
    std::function<void(const Workspace&)> change;
  };
  const Case cases[] = {
      {"deleted", [](const Workspace& workspace) { std::filesystem::remove(workspace.Path() / "TWO.CFG"); }},
      {"rewritten",
       [](const Workspace& workspace) {
         workspace.WriteFile("TWO.CFG", DefinitionFile({"NEW", "Other"}));
       }},
  };
  ForEachSideBySide(cases, [](const Case& c) {
    SCOPED_TRACE(c.name);
    Workspace workspace;
    workspace.WriteFile("TWO.CFG", DefinitionFile({"TWO", "Name", "City"}));
    VirtualTerminal vt(workspace.Options({"two.cfg"}));
    ASSERT_TRUE(WaitForField(vt, 6, "Name")) << vt.ScreenText();
    c.change(workspace);
    for (int pass = 1; pass <= 2; ++pass) {
      SCOPED_TRACE("pass " + std::to_string(pass));
      ASSERT_TRUE(WaitForField(vt, 6, "Name")) << vt.ScreenText();
      vt.SendKeys("n" + std::to_string(pass) + "\r");
      ASSERT_TRUE(WaitForField(vt, 8, "City")) << vt.ScreenText();
      vt.SendKeys("c" + std::to_string(pass) + "\r");
      ASSERT_TRUE(WaitForMenu(vt)) << vt.ScreenText();
      vt.SendKeys(pass == 1 ? "n\r" : "e\r");
    }
    ASSERT_EQ(vt.WaitForExit(), 0) << vt.ScreenText();
    std::vector<std::string> lines = PrintedLines(workspace.Printed());
    ASSERT_EQ(lines.size(), 32u);
    for (size_t first : {0u, 16u}) {
      EXPECT_EQ(lines[first + 1], "TWO");
      EXPECT_EQ(lines[first + 7], "Name: n" + std::to_string(first / 16 + 1));
      EXPECT_EQ(lines[first + 9], "City: c" + std::to_string(first / 16 + 1));
    }
  });
}

}  // namespace
}  // namespace e2e
