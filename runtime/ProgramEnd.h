// ProgramEnd: the one way the program stops, whether normally, after an error or after a break.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

#include "runtime/ErrorNumber.h"

namespace runtime {

enum class EndKind {
  Normal,     // EndProgram: no report, no key prompt
  Error,      // a run-time error: the report line, then the key prompt
  Break,      // Ctrl-C or Ctrl-Break in an entry: "*Break*", then the key prompt
  Signal,     // SIGTERM, SIGHUP, SIGQUIT: straight to the common end
  Unaddressed, // a failure of the surroundings reported without an address
  Refused     // data that cannot be taken, or a data file that cannot be used: its lines go to
              // standard error once the terminal is put back, with no report and no key prompt
};

// Thrown by every end and caught once in main. Deliberately not a std::exception, so that no
// handler for library exceptions can swallow it.
class ProgramEnd {
 public:
  ProgramEnd(EndKind kind, int exitStatus, std::string consoleText)
      : kind_(kind), exitStatus_(exitStatus), consoleText_(std::move(consoleText)) {}

  EndKind Kind() const { return kind_; }
  int ExitStatus() const { return exitStatus_; }
  // The exact bytes written as plain console output when the end begins: the report line framed by
  // CR LF, "*Break*", or the message of an unaddressed failure. Empty for the normal end. For a
  // refusal: its lines, each ended by LF, in code page 437, for standard error.
  const std::string& ConsoleText() const { return consoleText_; }
  bool ShowsKeyPrompt() const { return kind_ == EndKind::Error || kind_ == EndKind::Break; }

 private:
  EndKind kind_;
  int exitStatus_;
  std::string consoleText_;
};

// The address of a calling place in the report: four upper-case hex digits, a colon, four more.
// The same place gives the same address in every run of a build.
std::string CallingAddress(const std::source_location& place);

// The report line of an error, framed by CR LF as the console shows it.
std::string ErrorReport(std::string_view message, const std::source_location& place);

// `caller` is the place in the program that called the failing service: services take it as a
// defaulted parameter of their own and pass it on, so the address names the caller, not the service.
[[noreturn]] void RaiseError(ErrorNumber number,
                             std::source_location caller = std::source_location::current());
[[noreturn]] void EndProgram();
[[noreturn]] void BreakProgram();
[[noreturn]] void EndBySignal(int signal);
// "Error during run-time initialization", "Out of memory" and the like: a line of its own, status 255.
[[noreturn]] void FailWithoutAddress(std::string_view message);

// Data that cannot be taken, or a data file that cannot be used: `lines` (code page 437, each ended
// by LF) are told on standard error, and the program ends with `status`: kExitDataFault for faults
// in the data, a run-time error's number for a file that cannot be opened or written.
[[noreturn]] void RefuseData(int status, std::string lines);

// Exit statuses.
constexpr int kExitDataFault = 65;
constexpr int kExitBreak = 130;
constexpr int kExitUnaddressed = 255;

}  // namespace runtime
