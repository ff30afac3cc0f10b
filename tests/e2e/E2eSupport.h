// E2eSupport: the program under test, temporary working directories, reading the printer file, a
// pseudo-terminal as the printer, and a table's rows run side by side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VirtualTerminal.h"

namespace e2e {

// The built program (ORBIQUIL_BINARY) and the source tree (ORBIQUIL_SOURCE).
std::string ProgramPath();
std::filesystem::path SourceDirectory();

// A fresh directory, removed with everything in it at the end of the test. The printer file
// (printer.out, named by ORBIQUIL_PRINTER) lives in it; it holds a copy of the example form as
// ORBIQUIL.CFG.
class Workspace {
 public:
  Workspace();
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::string PrinterPath() const { return (path_ / "printer.out").string(); }
  std::string Printed() const;  // the printer file's bytes; empty when it does not exist
  void WriteFile(const std::string& name, const std::string& bytes) const;

  // A terminal running the program with `arguments` in this directory, printing to the printer file.
  TerminalOptions Options(std::vector<std::string> arguments, int rows = 25, int columns = 80) const;

 private:
  std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& path);

// The printer's output cut at each CR LF; a trailing piece without CR LF is kept as the last line.
std::vector<std::string> PrintedLines(const std::string& bytes);

// Text for the definition file: the lines joined with CR LF, each ended by CR LF.
std::string DefinitionFile(const std::vector<std::string>& lines);

// The terminal's palette index for a PC text colour: the PC numbers blue 1 and red 4 (and cyan 3,
// brown 6) where the terminal numbers red 1 and blue 4.
inline Colour PcColour(int pc) {
  constexpr int kTerminalIndex[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return Colour::Indexed(kTerminalIndex[pc % 8] + (pc & 8));
}

// How many of `pid`'s descriptors lead to `target` (a path, or a name such as "pipe:[123]"), and
// whether any does.
int OpenCount(pid_t pid, const std::filesystem::path& target);
bool HasOpen(pid_t pid, const std::filesystem::path& path);

// The ISO 8859-1 locale the tests run the program in, made by MakeLatin1Locale.
inline constexpr const char* kLatin1Locale = "en_US.ISO-8859-1";
// Makes kLatin1Locale with localedef in `directory` (created if need be; the program gets it as
// LOCPATH), so that the machine needs none installed. False when localedef cannot make it.
bool MakeLatin1Locale(const std::filesystem::path& directory);

// Polls `condition` until it holds or the timeout passes.
bool Eventually(const std::function<bool()>& condition, Duration timeout = 3s);

// A field row as the screen shows it: the label from column 1, the colon in column 29, the answer
// from column 30.
std::string FieldRow(const std::string& label, const std::string& answer = "");

// Waits until the field is asked on terminal row `row`: its label and colon shown and the cursor
// at the end of `typed` (column 30 when nothing is typed).
bool WaitForField(VirtualTerminal& vt, int row, const std::string& label, const std::string& typed = "",
                  Duration timeout = 3s);
// Waits until the menu waits with nothing typed; `top` is the terminal row of screen row 1.
bool WaitForMenu(VirtualTerminal& vt, int top = 1, Duration timeout = 3s);
// True while the program `pid` is blocked waiting for a key (or other input).
bool WaitsForKey(pid_t pid);
// Waits for the key prompt, lets its pause pass (a key pressed during it is discarded), then
// presses a key.
bool AnswerKeyPrompt(VirtualTerminal& vt, Duration timeout = 3s);
// Waits until the printer file holds at least `lines` lines.
bool WaitForPrinted(const Workspace& workspace, size_t lines, Duration timeout = 3s);

// The program on the form of one field, ONE.CFG, which it writes into `workspace`: the field
// "Name", asked on row 6. `environment` is set over the workspace's options, as
// {{"ORBIQUIL_PRINTER", printer.Path()}} for a printer the test holds.
class OneFieldRun : public VirtualTerminal {
 public:
  explicit OneFieldRun(const Workspace& workspace, const std::map<std::string, std::string>& environment = {});

  // Waits until the field is asked with nothing typed; a failure shows the screen.
  testing::AssertionResult AsksTheField();
};

// A pseudo-terminal standing in for a printer: the program opens its slave by name, and the test
// holds both ends, reading the master only when it chooses to. The line is raw, and the test's own
// end of the slave does not block (the program's open of the slave is an open file of its own).
class PtyPrinter {
 public:
  PtyPrinter();
  ~PtyPrinter();
  PtyPrinter(const PtyPrinter&) = delete;
  PtyPrinter& operator=(const PtyPrinter&) = delete;

  const std::string& Path() const { return path_; }

  // Another writer fills the line until it takes no more; gives the number of bytes written.
  size_t Fill(char filler);

  // Stops and restarts the line's output, as a printer's flow control would.
  void Hold();
  void Release();

  // What waits on the master side (up to `most` bytes), read until nothing more has come for
  // 200 ms: once the program has ended, everything it printed.
  std::string Read(size_t most = SIZE_MAX);

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

// Runs `row(0)` to `row(count - 1)` side by side, each in a thread of its own, and returns once all
// have ended: the rows of a table, each with its own program, terminal, workspace and printer, so
// that their pauses and timeouts pass together. A row names itself with a SCOPED_TRACE made inside
// `row` (a trace belongs to the thread that made it). Its failures are reported as anywhere else;
// a fatal one ends that row alone, and an exception that leaves `row` is reported as a failure.
void RunSideBySide(size_t count, const std::function<void(size_t)>& row);

// The same for each element of `rows`, in a thread of its own.
template <typename Rows, typename Row>
void ForEachSideBySide(const Rows& rows, const Row& row) {
  auto first = std::begin(rows);
  RunSideBySide(static_cast<size_t>(std::size(rows)),
                [&](size_t index) { row(*std::next(first, static_cast<std::ptrdiff_t>(index))); });
}

// The texts the program shows.
inline constexpr const char* kHeading = "                   Orbi-Quil v1.0 KWIX! Form Generation Utility";
inline constexpr const char* kReading = "Reading configuration file . . .";
inline constexpr const char* kWait = "Please wait while input is sent to printer!";
inline constexpr const char* kMenu = "Generate [C]arbon copy, [N]ew form or [E]xit to DOS? ";
inline constexpr const char* kThanks = "Thank you for using Orbi-Quil, the KWIX! Form Generation Utility!";
inline constexpr const char* kReturning = "Returning to system . . .";
inline constexpr const char* kKeyPrompt = "Hit any key to return to system";

// Keys as a terminal of the xterm family sends them.
namespace keys {
inline constexpr const char* kEnter = "\r";
inline constexpr const char* kLeft = "\x1b[D";
inline constexpr const char* kRight = "\x1b[C";
inline constexpr const char* kHome = "\x1b[H";
inline constexpr const char* kEnd = "\x1b[F";
inline constexpr const char* kInsert = "\x1b[2~";
inline constexpr const char* kDelete = "\x1b[3~";
inline constexpr const char* kBackspace = "\x7f";
inline constexpr const char* kCtrlRight = "\x1b[1;5C";
inline constexpr const char* kCtrlC = "\x03";
}  // namespace keys

// Runs the program without a terminal: its own session (no controlling terminal), standard input
// from `input` (or from the descriptor `inputFd` when one is given), standard output and error into
// stdout.txt and stderr.txt in the workspace (standard output into `outputFd` when one is given),
// and `settings` over the environment inherited (an empty value unsets the variable); the printer
// is the workspace's printer file unless `settings` names another. Gives the exit status, and in
// `peakKilobytes`, when given, the most memory the program held at once (its peak resident set).
int RunWithoutTerminal(const Workspace& workspace, const std::vector<std::string>& arguments,
                       const std::string& input, std::map<std::string, std::string> settings = {},
                       int inputFd = -1, long* peakKilobytes = nullptr, int outputFd = -1);

}  // namespace e2e
