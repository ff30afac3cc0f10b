// Forms as data: a batch from a CSV file printing what a run at the keyboard prints, its checks,
// copies, the record and its replay, prefilled answers in a terminal, and the ISO date stamp.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "E2eSupport.h"

namespace e2e {
namespace {

// A form with a label twice and a letter outside ASCII (code page 437: é is 130).
const std::string kForm = DefinitionFile({"Order", "Name", "Street", "Phone", "Street", "Caf\x82"});

// The printout with every stamp line's date and time blotted out, so that runs at different times
// compare equal.
std::string WithoutStamps(const std::string& printed) {
  return std::regex_replace(printed, std::regex("Form generated on: [0-9-]{10} at: [0-9:]{8}"),
                            "Form generated on: DATE at: TIME");
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The answers typed at the keyboard (through a redirected standard input, CR after each): one form
// for each list of answers, a new form between them, then the exit.
std::string Typed(const std::vector<std::vector<std::string>>& forms) {
  std::string keys;
  for (size_t i = 0; i < forms.size(); ++i) {
    if (i > 0) keys += "n\r";
    for (const std::string& answer : forms[i]) keys += answer + "\r";
  }
  return keys + "e\r";
}

// The answers of the rows below, as the keyboard types them (UTF-8 in, as the C.UTF-8 locale reads).
const std::vector<std::vector<std::string>> kAnswers = {
    {"Smith, \"J\"", "1 High St", "555-0100", "Flat 2", "au lait"},
    {"M\xc3\xbcller", "", "", "  padded  ", "cr\xc3\xa8me"},
};

TEST(Data, BatchPrintsWhatTheKeyboardPrints) {
  // Columns reordered and in other case, a repeated label going to its fields in order, quotes,
  // commas, doubled quotes and blanks in quotes, a byte-order mark, CR LF and LF line ends, an
  // empty line, and UTF-8 letters; the Street columns' k-th goes to the k-th Street.
  const std::string data =
      "\xef\xbb\xbf" "phone , STREET,name,Street,caf\xc3\xa9\r\n"
      "555-0100,1 High St,\"Smith, \"\"J\"\"\",Flat 2,au lait\r\n"
      "\n"
      ",,M\xc3\xbcller,\"  padded  \",\"cr\xc3\xa8me\"\n";
  const std::map<std::string, std::string> utf8 = {{"LC_ALL", "C.UTF-8"}};

  Workspace typed;
  typed.WriteFile("FORM.CFG", kForm);
  ASSERT_EQ(RunWithoutTerminal(typed, {"FORM.CFG"}, Typed(kAnswers), utf8), 0) << ReadFile(typed.Path() / "stderr.txt");

  Workspace batch;
  batch.WriteFile("FORM.CFG", kForm);
  batch.WriteFile("data.csv", data);
  ASSERT_EQ(RunWithoutTerminal(batch, {"--answers", "data.csv", "FORM.CFG"}, "", utf8), 0)
      << ReadFile(batch.Path() / "stderr.txt");
  EXPECT_EQ(Count(batch.Printed(), "\f\r\n"), 2u);
  EXPECT_EQ(WithoutStamps(batch.Printed()), WithoutStamps(typed.Printed()));
  // Nothing on the screen: a batch writes nothing on standard output.
  EXPECT_EQ(ReadFile(batch.Path() / "stdout.txt"), "");

  // The same data from standard input.
  Workspace piped;
  piped.WriteFile("FORM.CFG", kForm);
  ASSERT_EQ(RunWithoutTerminal(piped, {"FORM.CFG", "--answers", "-"}, data, utf8), 0);
  EXPECT_EQ(WithoutStamps(piped.Printed()), WithoutStamps(typed.Printed()));
}

TEST(Data, BadDataPrintsNothingAndNamesEachPlace) {
  const struct {
    const char* name;
    std::string data;
    std::vector<std::string> messages;  // each a line of standard error
  } cases[] = {
      {"unknown column", "Name,Fone\nx,y\n", {"d.csv:1:6: the column \"Fone\" names no field of the form"}},
      {"more cells", "Name\nx,y\n", {"d.csv:2:3: this record has 2 cells, but the header names 1 columns"}},
      {"too long",
       "Name\n" + std::string(256, 'a') + "\n",
       {"d.csv:2:1: an answer of 256 characters; an answer holds at most 255"}},
      {"no place", "Name\nx\xe2\x82\xac\n", {"d.csv:2:2: a character that code page 437 has no place for (U+20AC)"}},
      {"nul",
       std::string("Name\nx\0y\n", 9),
       {"d.csv:2:1: an answer with a NUL in it, which no key types into an answer"}},
      {"tab", "Name\n\"a\tb\"\n", {"d.csv:2:1: an answer with a TAB in it, which no key types into an answer"}},
      {"line break", "Name\n\"a\nb\"\n", {"d.csv:2:3: a line end inside a quoted cell: an answer cannot hold one"}},
      {"unclosed", "Name\n\"abc\nde\n", {"d.csv:2:1: a quote that is never closed"}},
      {"broken bytes", "Name\nab\xc3(\n", {"d.csv:2:3: bytes that are no character of UTF-8 (0xC3)"}},
      {"empty", "", {"d.csv:1:1: the data is empty: its first row names the columns"}},
      // Every fault is told, not only the first, across rows and columns.
      {"several",
       "Name,Phone\n\"x\"y,ok\nfine,\"\n",
       {"d.csv:2:4: text after the closing quote of a cell", "d.csv:3:6: a quote that is never closed"}},
  };
  ForEachSideBySide(cases, [](const auto& c) {
    SCOPED_TRACE(c.name);
    Workspace workspace;
    workspace.WriteFile("FORM.CFG", kForm);
    workspace.WriteFile("d.csv", c.data);
    EXPECT_EQ(RunWithoutTerminal(workspace, {"--answers", "d.csv", "FORM.CFG"}, "", {{"LC_ALL", "C.UTF-8"}}), 65);
    EXPECT_FALSE(std::filesystem::exists(workspace.PrinterPath()));
    std::string expected;
    for (const std::string& line : c.messages) expected += line + "\n";
    EXPECT_EQ(ReadFile(workspace.Path() / "stderr.txt"), expected);
  });
}

TEST(Data, CopiesPrintEachFormThatManyTimes) {
  const struct {
    std::vector<std::string> options;
    int status;
    size_t forms;
  } cases[] = {
      {{"--copies", "3"}, 0, 6},
      {{"--copies", "1"}, 0, 2},
      {{"--copies", "0"}, 2, 0},
      {{"--copies", "100"}, 2, 0},
      {{"--copies"}, 2, 0},
  };
  ForEachSideBySide(cases, [](const auto& c) {
    SCOPED_TRACE(c.options.size() > 1 ? c.options[1] : "no value");
    Workspace workspace;
    workspace.WriteFile("FORM.CFG", kForm);
    workspace.WriteFile("d.csv", "Name\nA\nB\n");
    std::vector<std::string> arguments = {"--answers", "d.csv", "FORM.CFG"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    EXPECT_EQ(RunWithoutTerminal(workspace, arguments, ""), c.status);
    EXPECT_EQ(Count(workspace.Printed(), "Generated by:"), c.forms);
    if (c.forms == 6) {
      // In record order, each form's copies together.
      std::string printed = workspace.Printed();
      EXPECT_LT(printed.rfind("Name: A\r\n"), printed.find("Name: B\r\n"));
    } else if (c.status == 2) {
      EXPECT_EQ(ReadFile(workspace.Path() / "stderr.txt").rfind("orbiquil: --copies", 0), 0u);
    }
  });
}

TEST(Data, ALongBatchShowsItsProgressOnATerminalAndTouchesNothingElse) {
  Workspace workspace;
  workspace.WriteFile("FORM.CFG", DefinitionFile({"T", "Name"}));
  std::string data = "Name\n";
  for (int i = 1; i <= 150; ++i) data += std::to_string(i) + "\n";
  workspace.WriteFile("d.csv", data);
  workspace.WriteFile("short.csv", "Name\nx\n");
  for (const char* file : {"d.csv", "short.csv"}) {
    SCOPED_TRACE(file);
    VirtualTerminal vt(workspace.Options({"--answers", file, "FORM.CFG"}));
    EXPECT_EQ(vt.WaitForExit(), 0) << vt.ScreenText();
    const std::string output = vt.Output();
    if (std::string(file) == "d.csv") {
      // One line, written again as it goes, and ended at the end.
      EXPECT_NE(output.find("\rorbiquil: 1 of 150 forms printed (0%)"), std::string::npos) << output;
      EXPECT_NE(output.find("\rorbiquil: 150 of 150 forms printed (100%)\r\n"), std::string::npos) << output;
    } else {
      EXPECT_EQ(output, "");  // a short batch shows nothing
    }
    // No query, no mode, no colour: the terminal is as it was.
    EXPECT_EQ(output.find('\x1b'), std::string::npos);
    EXPECT_EQ(TermiosDifference(vt.TermiosAtStart(), vt.TermiosNow()), "");
  }
  EXPECT_EQ(Count(workspace.Printed(), "Generated by:"), 151u);
}

TEST(Data, CopiesAtTheKeyboardComeBeforeTheMenu) {
  // Two copies of the new form, then one carbon copy from the menu; the record gets one row.
  Workspace workspace;
  workspace.WriteFile("FORM.CFG", DefinitionFile({"T", "Name"}));
  EXPECT_EQ(RunWithoutTerminal(workspace, {"--copies", "2", "--record", "r.csv", "FORM.CFG"}, "x\rc\re\r"), 0);
  EXPECT_EQ(Count(workspace.Printed(), "Name: x\r\n"), 3u);
  EXPECT_EQ(Count(ReadFile(workspace.Path() / "r.csv"), ",x\n"), 1u);
}

TEST(Data, RecordOfKeyboardAndBatchRunsReplays) {
  Workspace workspace;
  workspace.WriteFile("FORM.CFG", kForm);
  const std::map<std::string, std::string> utf8 = {{"LC_ALL", "C.UTF-8"}};
  // A run at the keyboard with a carbon copy (which adds no row), then a batch, into one record.
  std::string keys = Typed({kAnswers[0]});
  keys.insert(keys.size() - 2, "c\r");
  ASSERT_EQ(RunWithoutTerminal(workspace, {"--record", "rec.csv", "FORM.CFG"}, keys, utf8), 0);
  workspace.WriteFile("d.csv", "Name,Caf\xc3\xa9\n\"x, y\",\"  z\"\n");
  ASSERT_EQ(RunWithoutTerminal(workspace, {"--answers", "d.csv", "--record", "rec.csv", "FORM.CFG"}, "", utf8), 0);
  const std::string record = ReadFile(workspace.Path() / "rec.csv");
  std::istringstream lines(record);
  std::string header, first, second, more;
  std::getline(lines, header);
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_EQ(header, "orbiquil-printed,Name,Street,Phone,Street,Caf\xc3\xa9");
  EXPECT_TRUE(std::regex_match(first, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2},"
                                                 "\"Smith, \"\"J\"\"\",1 High St,555-0100,Flat 2,au lait")))
      << first;
  EXPECT_TRUE(std::regex_match(second, std::regex(".{19},\"x, y\",,,,\"  z\""))) << second;
  EXPECT_FALSE(std::getline(lines, more));
  EXPECT_EQ(record.back(), '\n');

  // The record replays to the same printouts, in any locale: it is UTF-8, and says so by its first column.
  const std::string printed = workspace.Printed();
  const size_t carbonCopy = printed.find("\f\r\n") + 3;
  const std::string originals = printed.substr(carbonCopy);  // the keyboard's form, then the batch's
  std::filesystem::remove(workspace.PrinterPath());
  ASSERT_EQ(RunWithoutTerminal(workspace, {"--answers", "rec.csv", "FORM.CFG"}, "", {{"LC_ALL", "C"}}), 0)
      << ReadFile(workspace.Path() / "stderr.txt");
  EXPECT_EQ(WithoutStamps(workspace.Printed()), WithoutStamps(originals));

  // A record of another form is refused, and nothing is printed or appended.
  Workspace other;
  other.WriteFile("OTHER.CFG", DefinitionFile({"Other", "Name", "Phone"}));
  other.WriteFile("rec.csv", record);
  EXPECT_EQ(RunWithoutTerminal(other, {"--record", "rec.csv", "OTHER.CFG"}, "a\rb\re\r"), 65);
  EXPECT_EQ(ReadFile(other.Path() / "rec.csv"), record);
  EXPECT_FALSE(std::filesystem::exists(other.PrinterPath()));
  EXPECT_EQ(ReadFile(other.Path() / "stderr.txt"),
            "rec.csv:1:23: the record's header does not fit the form: \"Street\" where the form has \"Phone\" "
            "(nothing is appended)\n");
}

TEST(Data, TwoRunsRecordingSideBySideLeaveWholeRows) {
  Workspace workspace;
  workspace.WriteFile("FORM.CFG", kForm);
  std::string data = "Name,Street\n";
  for (int i = 0; i < 300; ++i)
    data += "name " + std::to_string(i) + "," + std::string(200, static_cast<char>('a' + i % 26)) + "\n";
  workspace.WriteFile("d.csv", data);
  RunSideBySide(2, [&](size_t) {
    EXPECT_EQ(RunWithoutTerminal(workspace, {"--answers", "d.csv", "--record", "rec.csv", "FORM.CFG"}, ""), 0);
  });
  std::istringstream lines(ReadFile(workspace.Path() / "rec.csv"));
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "orbiquil-printed,Name,Street,Phone,Street,Caf\xc3\xa9");
  std::map<std::string, int> rows;
  while (std::getline(lines, line)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, std::regex(".{19},(name [0-9]+),([a-z])\\2{199},,,"))) << line;
    ++rows[m[1]];
  }
  EXPECT_EQ(rows.size(), 300u);
  for (const auto& [name, count] : rows) EXPECT_EQ(count, 2) << name;
}

TEST(Data, PrinterFaultMidRunTellsWhereTheRestBegins) {
  Workspace workspace;
  workspace.WriteFile("FORM.CFG", kForm);
  std::string data = "Name\n";
  for (int i = 1; i <= 10; ++i) data += "form " + std::to_string(i) + "\n";
  workspace.WriteFile("d.csv", data);
  // The printer file may not grow past three forms and a half.
  const size_t form = 200;  // bytes of one printed form of this definition, a little over
  struct rlimit saved {};
  getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit limit = saved;
  limit.rlim_cur = 3 * form + form / 2;
  signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &limit);
  int status = RunWithoutTerminal(workspace, {"--answers", "d.csv", "--record", "rec.csv", "FORM.CFG"}, "");
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(status, 57);
  const std::string told = ReadFile(workspace.Path() / "stderr.txt");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(told, m, std::regex("orbiquil: ([0-9]+) of 10 forms printed whole; --from ([0-9]+) "
                                                    "prints the rest\n$")))
      << told;
  const int whole = std::stoi(m[1]);
  EXPECT_EQ(std::stoi(m[2]), whole + 1);
  EXPECT_EQ(Count(workspace.Printed(), "Generated by:"), static_cast<size_t>(whole));
  // The rest, printed with --from, makes the record whole: each form once.
  ASSERT_EQ(
      RunWithoutTerminal(workspace, {"--answers", "d.csv", "--record", "rec.csv", "--from", m[2], "FORM.CFG"}, ""), 0)
      << ReadFile(workspace.Path() / "stderr.txt");
  EXPECT_EQ(Count(workspace.Printed(), "Generated by:"), 10u);
  const std::string record = ReadFile(workspace.Path() / "rec.csv");
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(Count(record, ",form " + std::to_string(i) + ","), 1u) << i;
}

TEST(Data, PrefillShowsAndKeepsTheAnswersAndNewFormStartsAgain) {
  Workspace workspace;
  workspace.WriteFile("FORM.CFG", DefinitionFile({"Order", "Name", "Phone"}));
  workspace.WriteFile(
      "start.csv",
      "orbiquil-printed,Name,Phone\n2027-01-02T10:00:00,old,old phone\n2027-01-02T10:05:00,Jane Roe,555-0100\n");
  VirtualTerminal vt(workspace.Options({"--record", "start.csv", "--prefill", "start.csv", "FORM.CFG"}));
  // Shown, the cursor at the answer's end; Enter alone keeps it, and an edit changes it.
  ASSERT_TRUE(WaitForField(vt, 6, "Name", "Jane Roe")) << vt.ScreenText();
  EXPECT_EQ(vt.CursorPosition(), (Position{6, 38}));
  vt.SendKeys(keys::kEnter);
  ASSERT_TRUE(WaitForField(vt, 8, "Phone", "555-0100")) << vt.ScreenText();
  vt.SendKeys(std::string(keys::kBackspace) + "1" + keys::kEnter);
  ASSERT_TRUE(WaitForMenu(vt)) << vt.ScreenText();
  // New form: the record's last row, the form just printed, is where it starts.
  vt.SendKeys("n\r");
  ASSERT_TRUE(WaitForField(vt, 6, "Name", "Jane Roe")) << vt.ScreenText();
  vt.SendKeys(std::string(keys::kHome) + "J" + keys::kEnter);
  ASSERT_TRUE(WaitForField(vt, 8, "Phone", "555-0101")) << vt.ScreenText();
  vt.SendKeys(keys::kEnter);
  ASSERT_TRUE(WaitForMenu(vt)) << vt.ScreenText();
  vt.SendKeys("e\r");
  EXPECT_EQ(vt.WaitForExit(), 0);
  const std::string printed = workspace.Printed();
  EXPECT_EQ(Count(printed, "Name: Jane Roe\r\n\r\nPhone: 555-0101\r\n"), 2u);
}

TEST(Data, PrefillThatNoAnswerCouldBeIsRefusedBeforeTheFormOpens) {
  Workspace workspace;
  workspace.WriteFile("FORM.CFG", DefinitionFile({"Order", "Name"}));
  workspace.WriteFile("start.csv", "Name\n" + std::string(300, 'x') + "\n");
  EXPECT_EQ(RunWithoutTerminal(workspace, {"--prefill", "start.csv", "FORM.CFG"}, "e\r"), 65);
  EXPECT_EQ(ReadFile(workspace.Path() / "stderr.txt"),
            "start.csv:2:1: an answer of 300 characters; an answer holds at most 255\n");
  // No page was shown: the screen's text on standard output ends with the reading screen.
  EXPECT_EQ(ReadFile(workspace.Path() / "stdout.txt").find("Orbi-Quil v1.0 KWIX!"), std::string::npos);
}

TEST(Data, IsoDateStamp) {
  const struct {
    const char* setting;
    int status;
    const char* stamp;  // the date's shape in the stamp line
  } cases[] = {
      {"iso", 0, "[0-9]{4}-[0-9]{2}-[0-9]{2}"},
      {"ISO", 0, "[0-9]{4}-[0-9]{2}-[0-9]{2}"},
      {"us", 0, "[0-9]{2}-[0-9]{2}-[0-9]{4}"},
      {"", 0, "[0-9]{2}-[0-9]{2}-[0-9]{4}"},
      {"de", 2, ""},
  };
  ForEachSideBySide(cases, [](const auto& c) {
    SCOPED_TRACE(c.setting);
    Workspace workspace;
    workspace.WriteFile("FORM.CFG", DefinitionFile({"T", "Name"}));
    workspace.WriteFile("d.csv", "Name\nx\n");
    EXPECT_EQ(RunWithoutTerminal(workspace, {"--answers", "d.csv", "FORM.CFG"}, "", {{"ORBIQUIL_DATE", c.setting}}),
              c.status);
    if (c.status != 0) {
      EXPECT_FALSE(std::filesystem::exists(workspace.PrinterPath()));
      EXPECT_EQ(ReadFile(workspace.Path() / "stderr.txt"),
                "orbiquil: ORBIQUIL_DATE is us (MM-DD-YYYY, as when unset) or iso (YYYY-MM-DD), not 'de'\n");
      return;
    }
    // Every line keeps its length: the stamp line stays 42 characters.
    std::vector<std::string> lines = PrintedLines(workspace.Printed());
    ASSERT_GE(lines.size(), 5u);
    EXPECT_TRUE(std::regex_match(lines[4], std::regex(std::string("Form generated on: ") + c.stamp +
                                                      " at: [0-9]{2}:[0-9]{2}:[0-9]{2}")))
        << lines[4];
    EXPECT_EQ(lines[4].size(), 42u);
  });
}

TEST(Data, TheReadmesBatchExampleRunsAsItStands) {
  // The first lines of --answers a new user copies, run in a copy of the tree's example.
  const std::string readme = ReadFile(SourceDirectory() / "README.md");
  const size_t command = readme.find("orbiquil --answers");
  ASSERT_NE(command, std::string::npos);
  const size_t start = readme.rfind("```sh\n", command), end = readme.find("```", command);
  ASSERT_NE(start, std::string::npos);
  const std::string block = readme.substr(start + 6, end - start - 6);
  Workspace workspace;
  std::filesystem::create_directory(workspace.Path() / "examples");
  std::filesystem::copy_file(SourceDirectory() / "examples/ORBIQUIL.CFG", workspace.Path() / "examples/ORBIQUIL.CFG");
  const std::string program = std::filesystem::path(ProgramPath()).parent_path().string();
  const std::string script = "cd '" + workspace.Path().string() + "' && PATH='" + program +
                             "':\"$PATH\" ORBIQUIL_PRINTER='" + workspace.PrinterPath() +
                             "' sh -e >told.txt 2>&1 <<'EOF'\n" + block + "EOF\n";
  const int status = std::system(script.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << block << ReadFile(workspace.Path() / "told.txt");
  EXPECT_EQ(Count(workspace.Printed(), "Generated by:"), 1u) << workspace.Printed();
}

// Whether the program is blocked in a poll or a read. A batch's wait for its data is a poll on the
// data alone, without the wake-up pipe that the POSIX forms' waits of a run at the keyboard have
// besides, so the poll's descriptors are not counted as WaitsForKey counts them.
bool WaitsForData(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  if (!(file >> number)) return false;
  bool waits = number == SYS_ppoll || number == SYS_read;
#ifdef SYS_poll
  waits = waits || number == SYS_poll;
#endif
  return waits;
}

TEST(Data, AFifoNamedAsTheDataWaitsForItsWriter) {
  Workspace workspace;
  workspace.WriteFile("FORM.CFG", DefinitionFile({"T", "Name"}));
  const std::filesystem::path fifo = workspace.Path() / "d.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  VirtualTerminal vt(workspace.Options({"--answers", "d.fifo", "FORM.CFG"}));
  // The FIFO open and waited on before any program writes it.
  ASSERT_TRUE(Eventually(
      [&] { return vt.Running() && HasOpen(vt.ProgramPid(), fifo) && WaitsForData(vt.ProgramPid()); }, 10s))
      << vt.Output();
  {
    std::ofstream writer(fifo);
    writer << "Name\nAnn\nBob\n";
  }
  EXPECT_EQ(vt.WaitForExit(), 0) << vt.Output();
  EXPECT_EQ(Count(workspace.Printed(), "Generated by:"), 2u);
}

TEST(Data, ASignalEndsTheWaitForTheRecordThatAnotherProgramHolds) {
  Workspace workspace;
  workspace.WriteFile("FORM.CFG", DefinitionFile({"T", "Name"}));
  workspace.WriteFile("rec.csv", "orbiquil-printed,Name\n");
  // Another program holds the record under both kinds of lock, as a run writing its row does, for
  // as long as it likes.
  const int held = open((workspace.Path() / "rec.csv").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(held, F_SETLK, &whole), 0);
  VirtualTerminal vt(workspace.Options({"--record", "rec.csv", "FORM.CFG"}));
  ASSERT_TRUE(WaitForField(vt, 6, "Name")) << vt.ScreenText();
  vt.SendKeys("Ann\r");
  ASSERT_TRUE(Eventually([&] { return Count(workspace.Printed(), "Generated by:") == 1; })) << vt.ScreenText();
  vt.Kill(SIGTERM);
  EXPECT_EQ(vt.WaitForExit(), 128 + SIGTERM);
  close(held);
  EXPECT_EQ(ReadFile(workspace.Path() / "rec.csv"), "orbiquil-printed,Name\n");
}

TEST(Data, AFileInAFolderThatIsNotThereIsAPathNotFound) {
  // As for a definition: a file that is not there is 53, a folder that is not there 76.
  const struct {
    std::vector<std::string> arguments;
    int status;
    const char* message;
  } cases[] = {
      {{"--answers", "d.csv", "FORM.CFG"}, 53, "d.csv: File not found (No such file or directory)\n"},
      {{"--answers", "gone/d.csv", "FORM.CFG"}, 76, "gone/d.csv: Path not found (No such file or directory)\n"},
      {{"--record", "gone/r.csv", "FORM.CFG"}, 76, "gone/r.csv: Path not found (No such file or directory)\n"},
  };
  ForEachSideBySide(cases, [](const auto& c) {
    SCOPED_TRACE(c.arguments[1]);
    Workspace workspace;
    workspace.WriteFile("FORM.CFG", DefinitionFile({"T", "Name"}));
    EXPECT_EQ(RunWithoutTerminal(workspace, c.arguments, "x\re\r"), c.status);
    EXPECT_EQ(ReadFile(workspace.Path() / "stderr.txt"), c.message);
    EXPECT_EQ(workspace.Printed(), "");
  });
}

}  // namespace
}  // namespace e2e
