// ProgramEnd: raising the ends and composing their console text.
#include "runtime/ProgramEnd.h"

#include <cstdint>
#include <cstdio>

namespace runtime {

namespace {

// The hash so far comes in and goes out, so several pieces can be chained into one value as if
// they were one run of bytes.
std::uint32_t Fnv1a(std::uint32_t hash, std::string_view bytes) {
  for (char c : bytes) {
    // Without the cast a byte from 128 up could be sign-extended and flip the upper 24 bits too.
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

// The file's own name without its directories, so that the address does not depend on where the
// source tree was checked out.
std::string_view BaseName(std::string_view path) {
  auto slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// File name, line and column, and function name are hashed in turn, so two calls on one line still
// differ by their column.
std::string CallingAddress(const std::source_location& place) {
  std::uint32_t hash = Fnv1a(2166136261u, BaseName(place.file_name()));
  char position[32];
  std::snprintf(position, sizeof position, ":%u:%u", static_cast<unsigned>(place.line()),
                static_cast<unsigned>(place.column()));
  hash = Fnv1a(hash, position);
  hash = Fnv1a(hash, place.function_name());
  // Nine characters and the closing NUL: a hash of 0x0012ABCD gives "0012:ABCD".
  char address[10];
  std::snprintf(address, sizeof address, "%04X:%04X", static_cast<unsigned>(hash >> 16),
                static_cast<unsigned>(hash & 0xFFFFu));
  return address;
}

std::string ErrorReport(std::string_view message, const std::source_location& place) {
  std::string report = "\r\n";
  report += message;
  report += " in module ORBIQUIL at address ";
  report += CallingAddress(place);
  report += "\r\n";
  return report;
}

void RaiseError(ErrorNumber number, std::source_location caller) {
  int status = static_cast<int>(number);
  // An exit status holds one byte, so 300 would reach the shell as 44; it ends with 255 instead,
  // while the message is still looked up by the number itself.
  if (status < 1 || status > 255) status = kExitUnaddressed;
  throw ProgramEnd(EndKind::Error, status, ErrorReport(ErrorMessage(number), caller));
}

void EndProgram() { throw ProgramEnd(EndKind::Normal, 0, ""); }

void BreakProgram() { throw ProgramEnd(EndKind::Break, kExitBreak, "*Break*"); }

// The shell's convention for a death by signal: SIGTERM, 15, gives 143.
void EndBySignal(int signal) { throw ProgramEnd(EndKind::Signal, 128 + signal, ""); }

void RefuseData(int status, std::string lines) {
  throw ProgramEnd(EndKind::Refused, status, std::move(lines));
}

void FailWithoutAddress(std::string_view message) {
  std::string text = "\r\n";
  text += message;
  text += "\r\n";
  throw ProgramEnd(EndKind::Unaddressed, kExitUnaddressed, text);
}

}  // namespace runtime
