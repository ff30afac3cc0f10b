// RedirectedKeys: bytes read through the one wait, characters read in the locale's set.
#include "host/terminal/RedirectedKeys.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "host/os/Signals.h"
#include "host/os/Wait.h"

namespace host {

namespace {

// What one read of the input takes at most.
constexpr std::size_t kReadSize = 4096;

}  // namespace

RedirectedKeys::RedirectedKeys(int fd, std::string_view codeset) : fd_(fd) {
  if (!NamesAscii(codeset)) charset_.emplace(codeset);
}

std::optional<console::Key> RedirectedKeys::TakeCharacter() {
  if (next_ >= buffer_.size()) return std::nullopt;
  const std::string_view rest = std::string_view(buffer_).substr(next_);
  const auto lead = static_cast<std::uint8_t>(rest[0]);
  if (!charset_ || lead < 0x80) {
    ++next_;
    return console::Key::Char(lead);
  }
  constexpr console::Key kUntypable = console::Key::Ext(console::ExtendedKey::Untypable);
  const ReadCharacter read = charset_->Read(rest);
  switch (read.kind) {
    case ReadCharacter::Kind::Incomplete:
      if (!atEnd_) return std::nullopt;
      // The input ends inside a character: one broken sequence.
      next_ = buffer_.size();
      return kUntypable;
    case ReadCharacter::Kind::Code:
      next_ += read.length;
      // A symbol whose code is a control code (the note U+266A is 13) is refused, as at the
      // terminal: it would act as that byte's key.
      return read.code >= 0x20 ? console::Key::Char(read.code) : kUntypable;
    case ReadCharacter::Kind::NoPlace:
    case ReadCharacter::Kind::Broken:
      break;
  }
  next_ += read.length;
  return kUntypable;
}

// A SIGINT from outside breaks off at once: the bytes still buffered are the input's content, not
// keys typed ahead of the break.
std::optional<console::Key> RedirectedKeys::NextKey() {
  for (;;) {
    if (ClaimBreak()) return console::Key::Ext(console::ExtendedKey::CtrlBreak);
    if (std::optional<console::Key> key = TakeCharacter()) return key;
    if (atEnd_) return std::nullopt;
    if (Wait(fd_, POLLIN) == WaitEnd::Woken) continue;
    char chunk[kReadSize];
    ssize_t count = read(fd_, chunk, sizeof chunk);
    if (count > 0) {
      // A character that two reads split is completed by the second.
      buffer_.erase(0, next_);
      next_ = 0;
      buffer_.append(chunk, static_cast<std::size_t>(count));
    } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
      // The end of the input, or an input that cannot be read any further.
      atEnd_ = true;
    }
  }
}

bool RedirectedKeys::KeyWaiting() {
  if (next_ >= buffer_.size()) return false;
  if (!charset_ || atEnd_) return true;
  return charset_->Read(std::string_view(buffer_).substr(next_)).kind != ReadCharacter::Kind::Incomplete;
}

// The bytes of a redirected input are its content, not keys typed ahead: only a pending break goes.
void RedirectedKeys::DiscardTypeAhead() { DropBreaks(); }

}  // namespace host
