// TerminalKeys: reading keys with poll, the escape wait, and the signals that interrupt a wait.
#include "host/TerminalKeys.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "runtime/ProgramEnd.h"

namespace host {

namespace {

constexpr std::size_t kReadSize = 4096;

// The poll timeout until the decoder's escape wait ends, rounded up so that the wait never ends
// just before it; -1 when nothing is held back.
int EscapeTimeout(const KeyDecoder& decoder) {
  const auto deadline = decoder.EscapeDeadline();
  if (!deadline) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - KeyDecoder::Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

}  // namespace

TerminalKeys::TerminalKeys(int fd, KeyDecoder decoder, const SignalHandlers& signals,
                           std::function<void()> serviceSignals)
    : fd_(fd),
      decoder_(std::move(decoder)),
      signals_(signals),
      serviceSignals_(std::move(serviceSignals)) {}

bool TerminalKeys::ReadInput() {
  char buffer[kReadSize];
  ssize_t count = read(fd_, buffer, sizeof buffer);
  if (count > 0) {
    decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(count)), KeyDecoder::Clock::now());
    return true;
  }
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  return false;
}

void TerminalKeys::Collect() {
  while (auto key = decoder_.Next()) queue_.push_back(*key);
  while (TakeBreak()) queue_.push_back(console::Key::Ext(console::ExtendedKey::CtrlBreak));
}

std::optional<console::Key> TerminalKeys::NextKey() {
  for (;;) {
    ThrowIfTerminationPending();
    if (serviceSignals_) serviceSignals_();
    Collect();
    if (!queue_.empty()) {
      console::Key key = queue_.front();
      queue_.pop_front();
      return key;
    }
    pollfd fds[2] = {{fd_, POLLIN, 0}, {signals_.WakeFd(), POLLIN, 0}};
    int ready = poll(fds, signals_.WakeFd() >= 0 ? 2 : 1, EscapeTimeout(decoder_));
    if (ready < 0) continue;  // EINTR: the loop looks at what the signal noted
    if (ready == 0) {
      decoder_.Advance(KeyDecoder::Clock::now());
      continue;
    }
    if (fds[1].revents != 0) signals_.DrainWake();
    if (fds[0].revents != 0 && !ReadInput()) {
      // The terminal is gone: the program ends as on a hang-up, writing nothing more to it.
      MarkHungUp();
      runtime::EndBySignal(SIGHUP);
    }
  }
}

bool TerminalKeys::KeyWaiting() {
  Collect();
  if (!queue_.empty()) return true;
  pollfd fds{fd_, POLLIN, 0};
  if (poll(&fds, 1, 0) > 0 && (fds.revents & POLLIN) != 0) {
    ReadInput();
    Collect();
    return !queue_.empty() || decoder_.HasPartial();
  }
  return false;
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
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + timeout;
  decoder_.ExpectCursorReport(true);
  std::optional<std::pair<int, int>> report;
  while (!(report = decoder_.TakeCursorReport())) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || TerminationPending()) break;
    pollfd fds{fd_, POLLIN, 0};
    int ready = poll(&fds, 1, static_cast<int>(left.count()) + 1);
    if (ready > 0 && !ReadInput()) break;
  }
  decoder_.ExpectCursorReport(false);
  return report;
}

// A SIGINT from outside breaks off at once: the bytes still buffered are the input's content, not
// keys typed ahead of the break.
std::optional<console::Key> RedirectedKeys::NextKey() {
  for (;;) {
    ThrowIfTerminationPending();
    if (TakeBreak()) return console::Key::Ext(console::ExtendedKey::CtrlBreak);
    if (next_ < buffer_.size()) return console::Key::Char(static_cast<std::uint8_t>(buffer_[next_++]));
    if (atEnd_) return std::nullopt;
    char chunk[kReadSize];
    ssize_t count = read(fd_, chunk, sizeof chunk);
    if (count > 0) {
      buffer_.assign(chunk, static_cast<std::size_t>(count));
      next_ = 0;
    } else if (count == 0 || errno != EINTR) {
      // The end of the input, or an input that cannot be read any further.
      atEnd_ = true;
    }
  }
}

bool RedirectedKeys::KeyWaiting() { return next_ < buffer_.size(); }

// The bytes of a redirected input are its content, not keys typed ahead: only a pending break goes.
void RedirectedKeys::DiscardTypeAhead() { DropBreaks(); }

}  // namespace host
