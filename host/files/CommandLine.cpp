// CommandLine: --help, --version, --check's answers, and the argument's characters from the locale's set.
#include "host/files/CommandLine.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "host/charset/Cp437.h"
#include "host/os/Descriptor.h"

namespace host {

namespace {

constexpr std::string_view kHelp =
    "Usage: orbiquil FILE\n"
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
    "Example: ORBIQUIL_PRINTER=pdf:forms.pdf orbiquil ORBIQUIL.CFG\n"
    "\n"
    "  --check FILE  read FILE as a run would and tell, without a terminal, what it\n"
    "                holds (title, fields, pages) and what in it trips authors\n"
    "                (LF line ends, labels never asked, labels too long, text after\n"
    "                a Ctrl-Z, items past the 21st); ends with 0, or with the\n"
    "                error's number when FILE cannot be found or read\n"
    "  -h, --help    show this help and end\n"
    "  --version     show the version and end\n"
    "\n"
    "The manual page: man orbiquil. The user's guide, with advice for every message:\n";

// Where the user's guide is: beside the manual page under the prefix the program is installed
// in, found from the program's own path.
std::string GuidePath() {
  char path[4096];
  ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length > 0) {
    std::string program(path, static_cast<std::size_t>(length));
    std::size_t bin = program.rfind("/bin/");
    if (bin != std::string::npos) {
      std::string guide = program.substr(0, bin) + "/share/doc/orbiquil/ORBIQUIL.DOC";
      if (::access(guide.c_str(), F_OK) == 0) return guide;
    }
  }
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
  errno = 0;
  if (WriteAll(STDOUT_FILENO, text)) return 0;
  TellWriteError(errno);
  return 1;
}

}  // namespace

CommandLineRequest RequestOf(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") return CommandLineRequest::Help;
    if (argument == "--version") return CommandLineRequest::Version;
    if (argument == kCheck) return CommandLineRequest::Check;
  }
  return CommandLineRequest::Form;
}

std::string CheckTail(int argc, const char* const* argv) {
  std::string tail;
  bool checkSeen = false;
  bool first = true;
  for (int i = 1; i < argc; ++i) {
    if (!checkSeen && argv[i] == kCheck) {
      checkSeen = true;
      continue;
    }
    if (!first) tail += ' ';
    tail += argv[i];
    first = false;
  }
  return tail;
}

int AnswerCheck(std::string_view report) { return WriteOrTell(report); }

int WithOutputFailure(int status, int error) {
  if (error == 0) return status;
  TellWriteError(error);
  return status != 0 ? status : 1;
}

int CheckFailed(const runtime::ProgramEnd& end) {
  std::string report = "orbiquil: ";
  if (end.Kind() == runtime::EndKind::Error) {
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

runtime::Text ArgumentInCp437(std::string_view text) {
  return ArgumentInCp437(text, CharsetToCp437(LocaleCodeset()));
}

runtime::Text ArgumentInCp437(std::string_view text, const CharsetToCp437& charset) {
  return charset.Convert(text, kSubstitute);
}

}  // namespace host
