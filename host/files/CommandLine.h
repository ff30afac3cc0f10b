// CommandLine: what the command line asks for before any form (--help, --version, --check), and
// the argument's text taken from the user's locale into the PC character set.
#pragma once

#include <string>
#include <string_view>

#include "host/charset/Cp437.h"
#include "runtime/ProgramEnd.h"
#include "runtime/Text.h"

namespace host {

enum class CommandLineRequest { Form, Help, Version, Check };

// Help for "--help" or "-h", Version for "--version", Check for "--check", each standing on the
// line as a whole argument (the first of them decides); Form otherwise. These words are never
// form definition names.
CommandLineRequest RequestOf(int argc, const char* const* argv);

// The command tail of a check: the arguments joined by single blanks as a run joins them, with
// the first "--check" left out.
std::string CheckTail(int argc, const char* const* argv);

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
