// CommandLine: the options and the name on the command line, what it asks for before any form
// (--help, --version, --check), and the argument's text taken from the user's locale into the PC
// character set.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "devices/Strings.h"
#include "host/charset/Cp437.h"
#include "runtime/ProgramEnd.h"
#include "runtime/Text.h"

namespace host {

enum class CommandLineRequest { Form, Help, Version, Check };

// What the command line holds. Options are whole arguments, anywhere on the line; an option's value
// is the argument after it, taken as it stands. After "--" no argument is an option. Any other
// argument is a word of the definition's name ("--helpme" too, and a second "--check").
struct CommandLine {
  CommandLineRequest request = CommandLineRequest::Form;
  // The name's words joined by single blanks: what stands for the command tail.
  std::string tail;
  std::optional<std::string> answers;  // --answers DATA; "-" is standard input
  int copies = 1;                      // --copies N, 1 to 99
  long from = 1;                       // --from N: the first record printed, counted from 1
  std::optional<std::string> record;   // --record FILE
  std::optional<std::string> prefill;  // --prefill FILE
  // Why the line cannot be taken (an option without its value, a value out of range, options that
  // do not go together), as one line without "orbiquil: "; empty when it can.
  std::string fault;
};

// The longest run of copies --copies takes.
constexpr int kMaxCopies = 99;

CommandLine ParseCommandLine(int argc, const char* const* argv);

// Help for "--help" or "-h", Version for "--version", Check for "--check", each standing on the
// line as a whole argument (the first of them decides); Form otherwise. These words are never
// form definition names.
CommandLineRequest RequestOf(int argc, const char* const* argv);

// The command tail of a check: the arguments joined by single blanks as a run joins them, with
// the first "--check" left out.
std::string CheckTail(int argc, const char* const* argv);

// The date style ORBIQUIL_DATE (`setting`, null when unset) asks for: "us" (or unset, or empty)
// MM-DD-YYYY, "iso" YYYY-MM-DD, the words in any case; nothing for any other value.
std::optional<devices::DateStyle> DateStyleOf(const char* setting);

// Tells `fault` on standard error as one line "orbiquil: ...", and gives the status of a command
// line or a setting the program cannot take, 2.
int RefuseCommandLine(std::string_view fault);
constexpr int kExitUsage = 2;

// Writes the help or the version line on standard output, touching nothing of the terminal.
// Gives the exit status: 0, or 1 when the text cannot be written (told on standard error).
int AnswerRequest(CommandLineRequest request, std::string_view version);

// Writes the report of a check, already in the locale's character set, on standard output. Gives
// the exit status: 0, or 1 when the report cannot be written (told on standard error).
int AnswerCheck(std::string_view report);

// The exit status of a run whose redirected standard output could not be written (`error`, the
// errno of the failed write; 0 when none failed): `status` itself when it is not 0, else 1. The
// failure is told on standard error in either case, in one line.
int WithOutputFailure(int status, int error);

// Tells on standard error why a check ended before its report, and gives the exit status: the
// run-time error's number, or the status of the end (a signal's, a break's).
int CheckFailed(const runtime::ProgramEnd& end);

// `text`, in the character set of the user's locale (LC_ALL, LC_CTYPE, LANG), as PC characters,
// one for each character. A character the PC set does not have, and bytes that are no character
// of the locale's set, become SUB (26), the substitute character: a control character, which the
// file-name rules refuse as a bad file name. The C locale's set is ASCII alone, so there every
// byte from 128 up is such a byte.
runtime::Text ArgumentInCp437(std::string_view text);
// The same for text in the given character set.
runtime::Text ArgumentInCp437(std::string_view text, const CharsetToCp437& charset);

// What stands for a character the PC set cannot show.
constexpr char kSubstitute = '\x1a';

}  // namespace host
