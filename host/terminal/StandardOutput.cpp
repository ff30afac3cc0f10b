// StandardOutput: the screen's text encoded into the locale's set on its way to standard output.
#include "host/terminal/StandardOutput.h"

#include <cerrno>
#include <cstdint>

#include "host/charset/Cp437.h"
#include "host/os/Descriptor.h"
#include "host/os/Signals.h"

namespace host {
namespace {

constexpr std::size_t kLimit = 64 * 1024;

// The bytes that act on a plain output rather than show: the bell, TAB, LF, VT, form feed, CR.
bool IsPlainControl(std::uint8_t code) { return code == 7 || (code >= 9 && code <= 13); }

}  // namespace

StandardOutput::StandardOutput(std::string_view codeset, int fd) : fd_(fd) {
  // Without line-drawing pairs: a plain output has no terminal to switch sets.
  if (!NamesAscii(codeset)) glyphs_.emplace(codeset);
}

StandardOutput::~StandardOutput() { Flush(); }

void StandardOutput::Write(std::string_view bytes) {
  if (error_ != 0) return;
  if (!glyphs_) {
    buffer_ += bytes;
  } else {
    for (const char byte : bytes) {
      const auto code = static_cast<std::uint8_t>(byte);
      if (IsPlainControl(code)) {
        buffer_ += byte;
      } else {
        buffer_ += (*glyphs_)[code].bytes;
      }
    }
  }
  if (buffer_.size() >= kLimit) Flush();
}

void StandardOutput::Flush() {
  errno = 0;
  // A write given up for a termination is no failure of the output: the signal ends the run.
  if (error_ == 0 && !WriteAll(fd_, buffer_) && !TerminationPending()) error_ = errno != 0 ? errno : EIO;
  buffer_.clear();
}

}  // namespace host
