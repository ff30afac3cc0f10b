// TerminalKeys: reading keys, waiting as long as the decoder's escape wait asks, and the signals
// that come during a wait.
#include "host/terminal/TerminalKeys.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "host/os/Signals.h"
#include "host/os/Wait.h"
#include "runtime/ProgramEnd.h"

namespace host {

TerminalKeys::TerminalKeys(int fd, KeyDecoder decoder) : fd_(fd), decoder_(std::move(decoder)) {}

void TerminalKeys::FeedDecoder(ssize_t count) {
  decoder_.Feed(std::string_view(buffer_.data(), static_cast<std::size_t>(count)),
                [] { return KeyDecoder::Clock::now(); });
}

bool TerminalKeys::ReadInput() {
  ssize_t count = read(fd_, buffer_.data(), buffer_.size());
  if (count > 0) {
    FeedDecoder(count);
    return true;
  }
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  return false;
}

void TerminalKeys::Collect() {
  while (auto key = decoder_.Next()) queue_.push_back(*key);
  while (ClaimBreak()) queue_.push_back(console::Key::Ext(console::ExtendedKey::CtrlBreak));
}

// The wait, then one read of everything typed so far: with the echo, three system calls per key.
// While a sequence is held back, the wait is for its end too.
std::optional<console::Key> TerminalKeys::NextKey() {
  for (;;) {
    Collect();
    if (!queue_.empty()) {
      console::Key key = queue_.front();
      queue_.pop_front();
      return key;
    }
    switch (Wait(fd_, POLLIN, decoder_.EscapeDeadline())) {
      case WaitEnd::Ready:
        if (!ReadInput()) {
          // The terminal is gone: the program ends as on a hang-up.
          runtime::EndBySignal(SIGHUP);
        }
        break;
      case WaitEnd::TimedOut:
        decoder_.Advance(KeyDecoder::Clock::now());
        break;
      case WaitEnd::Woken:
        break;  // Collect takes a break the signal noted
    }
  }
}

// What the last read brought is the group: the terminal is not asked again.
bool TerminalKeys::KeyWaiting() {
  Collect();
  return !queue_.empty() || decoder_.HasPartial();
}

void TerminalKeys::DiscardTypeAhead() {
  tcflush(fd_, TCIFLUSH);
  decoder_.FlushPending();
  while (decoder_.Next()) {
  }
  queue_.clear();
  DropBreaks();
}

std::optional<std::pair<int, int>> TerminalKeys::AwaitCursorReport(std::chrono::milliseconds timeout) {
  Deadline deadline = WaitClock::now() + timeout;
  decoder_.ExpectCursorReport(true);
  std::optional<std::pair<int, int>> report;
  while (!(report = decoder_.TakeCursorReport())) {
    WaitEnd end = Wait(fd_, POLLIN, deadline);
    if (end == WaitEnd::TimedOut || (end == WaitEnd::Ready && !ReadInput())) break;
  }
  decoder_.ExpectCursorReport(false);
  return report;
}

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
