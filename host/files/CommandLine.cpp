// CommandLine: --help, --version, --check's answers, and the argument's characters from the locale's set.
#include "host/files/CommandLine.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

#include "host/charset/Cp437.h"
#include "host/os/Descriptor.h"
#include "host/os/ExecutablePath.h"

namespace host {

namespace {

// Reads the argument vector into a CommandLine and answers the requests that need no form on the
// screen. ParseCommandLine makes one pass from left to right, keeps the first fault in its result
// instead of reporting it, and joins what is not an option into the tail. RequestOf and CheckTail
// parse the same line again for a single part of it. The answering functions write to standard
// output or standard error and return the exit status, leaving it to the caller to end the
// program. Text stays in the locale's character set until ArgumentInCp437 converts it.
constexpr std::string_view kHelp =
    "Usage: orbiquil FILE\n"
    "  or:  orbiquil [--record REC] [--prefill ANSWERS] [--copies N] FILE\n"
    "  or:  orbiquil --answers DATA [--copies N] [--from ROW] [--record REC] FILE\n"
    "  or:  orbiquil --check FILE\n"
    "  or:  orbiquil --help | --version\n"
    "Fills in the form that the form definition FILE describes, on an 80x25 text\n"
    "screen, and prints it with a date and time stamp; a menu then offers a carbon\n"
    "copy, a new form, or the way out. Without FILE it says how to call it.\n"
    "\n"
    "Each part of FILE's path is looked up as given, ignoring case; a part that no\n"
    "name has is taken by the short-name rules: at most 8 characters, with an\n"
    "extension of up to 3 (ORBIQUIL.CFG).\n"
    "\n"
    "ORBIQUIL_PRINTER chooses the printer:\n"
    "  cups[:QUEUE]      a text job on the spooler's default or named queue\n"
    "  cups-raw[:QUEUE]  a job of exactly the printed bytes\n"
    "  a device          such as /dev/lp0 or /dev/usb/lp0\n"
    "  a file            appended to; a new file needs a / in its name (./out.txt)\n"
    "  pdf:PATH          a new PDF file of every printout, pages drawn on A4 or\n"
    "                    Letter (ORBIQUIL_PAPER=a4|letter, else the locale's paper);\n"
    "                    print it later with: lp PATH\n"
    "  pdf:FOLDER/       a new PDF file in FOLDER for each printout\n"
    "  unset             /dev/lp0, else the spooler's default queue\n"
    "The spooler's default queue is LPDEST's, else PRINTER's, as for lp. When no\n"
    "printer is found, or it cannot be opened, the first printed line ends the run\n"
    "with \"Device unavailable\" (status 68).\n"
    "Example: ORBIQUIL_PRINTER=pdf:forms.pdf orbiquil ORBIQUIL.CFG\n"
    "\n"
    "ORBIQUIL_DATE=iso stamps the date as YYYY-MM-DD; unset or us, MM-DD-YYYY.\n"
    "\n"
    "Options are whole arguments, anywhere on the line; a value is the next\n"
    "argument; after -- none is an option.\n"
    "  --answers DATA  one printed form for each row of the CSV file DATA (- for\n"
    "                  standard input), no terminal; the first row names the\n"
    "                  labels: orbiquil --answers orders.csv FORM.CFG\n"
    "  --copies N      each form N times, 1 to 99: --copies 2\n"
    "  --from ROW      with --answers, from the ROW-th record on: --from 4\n"
    "  --record REC    append each printed form's date, time and answers to the\n"
    "                  CSV file REC, which replays: orbiquil --answers REC FILE\n"
    "  --prefill ANSWERS  start each field with ANSWERS' last row:\n"
    "                  orbiquil --record f.csv --prefill f.csv FORM.CFG\n"
    "  --check FILE  read FILE as a run would and tell, without a terminal, what it\n"
    "                holds (title, fields, pages) and what in it trips authors\n"
    "                (LF line ends, labels never asked, labels too long, text after\n"
    "                a Ctrl-Z, items past the 21st); ends with 0, or with the\n"
    "                error's number when FILE cannot be found or read\n"
    "  -h, --help    show this help and end\n"
    "  --version     show the version and end\n"
    "\n"
    "Exit status: 0 at the normal end; 1 when standard output could not be\n"
    "written; 2 for a line or setting that cannot be taken; 65 for data that cannot\n"
    "be taken (DATA:LINE:COLUMN: what is wrong, nothing printed); else a run-time\n"
    "error's number, 130 after a break.\n"
    "\n"
    "The manual page: man orbiquil. The user's guide, with advice for every message:\n";

// Where the user's guide is: beside the manual page under the prefix the program is installed
// in, found from the program's own path.
std::string GuidePath() {
  std::string program = ExecutablePath();
  if (!program.empty()) {
    // The last "/bin/" counts, so a prefix that has one of its own stays whole:
    // /opt/bin/x/bin/orbiquil gives the prefix /opt/bin/x.
    std::size_t bin = program.rfind("/bin/");
    if (bin != std::string::npos) {
      std::string guide = program.substr(0, bin) + "/share/doc/orbiquil/ORBIQUIL.DOC";
      if (::access(guide.c_str(), F_OK) == 0) return guide;
    }
  }
  // Reached when the program's path is empty, has no "/bin/" in it, or no guide stands under the
  // prefix. AnswerRequest adds the full stop, so neither result ends with one.
  return "ORBIQUIL.DOC, in share/doc/orbiquil where the program is installed";
}

constexpr std::string_view kCheck = "--check";

// "orbiquil: write error", with the reason where `error` gives one, on standard error.
void TellWriteError(int error) {
  std::string report = "orbiquil: write error";
  if (error != 0) {
    report += ": ";
    report += std::strerror(error);
  }
  report += '\n';
  WriteAll(STDERR_FILENO, report);  // nothing more can be done when this fails too
}

// Writes `text` on standard output: 0, or 1 when it cannot be written, told on standard error.
int WriteOrTell(std::string_view text) {
  // Cleared first, so that a failure that sets no errno is told without a reason rather than with
  // one left over from an earlier call.
  errno = 0;
  if (WriteAll(STDOUT_FILENO, text)) return 0;
  // errno is passed by value here because building the report could change it.
  TellWriteError(errno);
  return 1;
}

}  // namespace

namespace {

// The options that take the next argument as their value.
constexpr std::string_view kAnswers = "--answers";
constexpr std::string_view kCopies = "--copies";
constexpr std::string_view kFrom = "--from";
constexpr std::string_view kRecord = "--record";
constexpr std::string_view kPrefill = "--prefill";

// A whole number from `low` to `high` written in decimal digits alone, or nothing.
std::optional<long> NumberIn(std::string_view text, long low, long high) {
  // Nine digits at most keep the value within 999,999,999, which fits even a 32-bit long, so the
  // sum below cannot overflow. Leading zeros count towards the nine: "007" is 7, but "0000000001"
  // is refused.
  if (text.empty() || text.size() > 9) return std::nullopt;
  long value = 0;
  for (char c : text) {
    // A sign, a blank or a decimal point refuses the whole text; no leading part of it is used.
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

std::string Quoted(std::string_view text) {
  std::string quoted = "'";
  quoted += text;
  quoted += '\'';
  return quoted;
}

// The faults of options that do not go together, once the whole line is read.
std::string CombinationFault(const CommandLine& line, bool fromGiven) {
  // Help, version and check pass whatever options stand beside them: --check with --from 3 has no
  // fault here. A fault found while the line was read, such as --copies 0, is kept all the same.
  if (line.request != CommandLineRequest::Form) return {};
  if (line.answers) {
    if (line.prefill)
      return "--prefill is for a form filled in on the screen; with --answers the data gives every answer";
    // A tail of blanks alone, as from a quoted " ", names no file.
    bool named = line.tail.find_first_not_of(' ') != std::string::npos;
    if (!named) return "--answers needs the form definition FILE as well: orbiquil --answers DATA FILE";
  } else if (fromGiven) {
    // Told by the flag and not by the number, so --from 1 is refused here just as --from 4 is.
    return "--from counts the records of --answers DATA, which is not given";
  }
  // OpenRecordFile gives "-" no special meaning and would take it as a file's name. --answers may
  // be "-", since OpenDataFile reads that as standard input.
  if (line.record && *line.record == "-") return "--record needs a file name; standard output is not one";
  if (line.prefill && *line.prefill == "-") return "--prefill needs a file name; standard input is the keyboard";
  return {};
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  bool requestSeen = false, checkSeen = false, optionsEnded = false;
  bool fromGiven = false, copiesGiven = false;
  bool firstWord = true;
  auto fault = [&line](std::string text) {
    // The first fault stands and later ones are dropped: --copies 0 --from x tells only of
    // --copies. Reading goes on after a fault, so the request and the tail are still filled in.
    if (line.fault.empty()) line.fault = std::move(text);
  };
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (!optionsEnded) {
      // Only the first "--" is taken off the line; a second one is a word of the tail.
      if (argument == "--") {
        optionsEnded = true;
        continue;
      }
      if (argument == "--help" || argument == "-h" || argument == "--version") {
        // The first request wins: --version --help asks for the version. The later one is still
        // taken off the line and does not reach the tail.
        if (!requestSeen) {
          line.request = argument == "--version" ? CommandLineRequest::Version : CommandLineRequest::Help;
          requestSeen = true;
        }
        continue;
      }
      // Only the first --check is an option. A second falls through to the tail, so --check
      // --check checks a file named "--check".
      if (argument == kCheck && !checkSeen) {
        checkSeen = true;
        if (!requestSeen) {
          line.request = CommandLineRequest::Check;
          requestSeen = true;
        }
        continue;
      }
      if (argument == kAnswers || argument == kCopies || argument == kFrom || argument == kRecord ||
          argument == kPrefill) {
        if (i + 1 >= argc) {
          fault(std::string(argument) + " needs a value after it");
          continue;
        }
        // The next argument is the value whatever it looks like: --record --help records to a file
        // named "--help" and asks for no help.
        std::string_view value = argv[++i];
        auto once = [&](std::optional<std::string>& slot) {
          if (slot) fault(std::string(argument) + " is given twice");
          slot = std::string(value);
        };
        if (argument == kAnswers) {
          once(line.answers);
        } else if (argument == kRecord) {
          once(line.record);
        } else if (argument == kPrefill) {
          once(line.prefill);
        } else if (argument == kCopies) {
          if (copiesGiven) fault("--copies is given twice");
          copiesGiven = true;
          if (auto n = NumberIn(value, 1, kMaxCopies)) {
            line.copies = static_cast<int>(*n);
          } else {
            // The 99 is written out in the message, so a change of kMaxCopies needs a change here
            // too.
            fault("--copies takes a number from 1 to 99, not " + Quoted(value));
          }
        } else {
          if (fromGiven) fault("--from is given twice");
          fromGiven = true;
          // The upper limit is the largest number that the nine digits of NumberIn can write.
          if (auto n = NumberIn(value, 1, 999'999'999)) {
            line.from = *n;
          } else {
            fault("--from takes the number of a record, 1 for the first, not " + Quoted(value));
          }
        }
        continue;
      }
    }
    // A flag and not an empty tail tells the first word, so an empty first argument still gets its
    // blank: "" and "A" give " A". An unquoted MY FORM.CFG comes back together as one name. An
    // unknown option such as --foo is a word of the tail as well.
    if (!firstWord) line.tail += ' ';
    line.tail += argument;
    firstWord = false;
  }
  // Checked after the loop because options may stand in any order. It goes through fault, so one
  // found earlier is the one told.
  if (std::string combination = CombinationFault(line, fromGiven); !combination.empty()) {
    fault(std::move(combination));
  }
  return line;
}

CommandLineRequest RequestOf(int argc, const char* const* argv) { return ParseCommandLine(argc, argv).request; }

std::string CheckTail(int argc, const char* const* argv) { return ParseCommandLine(argc, argv).tail; }

std::optional<devices::DateStyle> DateStyleOf(const char* setting) {
  std::string word;
  // The loop gives an empty word for a null setting as for an empty one, and both mean the US
  // style. Upper case makes "iso" and "Iso" the same.
  for (const char* c = setting; c != nullptr && *c != '\0'; ++c) word += runtime::UpperCase(*c);
  if (word.empty() || word == "US") return devices::DateStyle::MonthDayYear;
  if (word == "ISO") return devices::DateStyle::Iso;
  // Any other word gives nothing, even "iso" with a blank after it; the caller has to tell it.
  return std::nullopt;
}

int RefuseCommandLine(std::string_view fault) {
  std::string report = "orbiquil: ";
  report += fault;
  report += '\n';
  WriteAll(STDERR_FILENO, report);  // nothing more can be done when this fails
  return kExitUsage;
}

int AnswerCheck(std::string_view report) { return WriteOrTell(report); }

// An earlier failure keeps its status: 68 with a write error stays 68, while 0 becomes 1. The
// write error is told in both cases.
int WithOutputFailure(int status, int error) {
  if (error == 0) return status;
  TellWriteError(error);
  return status != 0 ? status : 1;
}

int CheckFailed(const runtime::ProgramEnd& end) {
  std::string report = "orbiquil: ";
  if (end.Kind() == runtime::EndKind::Error) {
    // An end of kind Error carries the run-time error's number as its exit status, so 53 gives the
    // message for a file not found.
    report += runtime::ErrorMessage(static_cast<runtime::ErrorNumber>(end.ExitStatus()));
  } else {
    // "*Break*" or the message of a failure without an address, without its line ends.
    for (char c : end.ConsoleText()) {
      if (c != '\r' && c != '\n') report += c;
    }
  }
  report += '\n';
  WriteAll(STDERR_FILENO, report);  // nothing more can be done when this fails
  return end.ExitStatus();
}

// Any request but Help is answered with the version, so the caller must deal with Form and Check
// before this call.
int AnswerRequest(CommandLineRequest request, std::string_view version) {
  std::string text;
  if (request == CommandLineRequest::Help) {
    text = kHelp;
    text += GuidePath();
    text += ".\n";
  } else {
    text = "orbiquil ";
    text += version;
    text += '\n';
  }
  return WriteOrTell(text);
}

// Looks up the locale and builds a converter at each call; with several arguments, build one
// CharsetToCp437 and use the other overload.
runtime::Text ArgumentInCp437(std::string_view text) {
  return ArgumentInCp437(text, CharsetToCp437(LocaleCodeset()));
}

// The result may be shorter than the argument: in UTF-8 the two bytes of é become the one code
// 130, and the three bytes of a euro sign, which has no place, become one kSubstitute.
runtime::Text ArgumentInCp437(std::string_view text, const CharsetToCp437& charset) {
  return charset.Convert(text, kSubstitute);
}

}  // namespace host
