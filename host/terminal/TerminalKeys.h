// TerminalKeys: the keys typed on the terminal in raw mode.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "console/KeySource.h"
#include "host/terminal/KeyDecoder.h"

namespace host {

// What one read of the keys takes at most.
constexpr std::size_t kReadSize = 4096;

// Keys from a terminal in raw mode. Keys typed ahead are kept in order; a SIGINT from outside
// queues a Ctrl-Break behind them.
class TerminalKeys final : public console::KeySource {
 public:
  // Every wait is host::Wait: SIGTERM, SIGHUP and SIGQUIT end it, a resize or a stop has the
  // screen drawn again there, and a SIGINT becomes a Ctrl-Break key.
  TerminalKeys(int fd, KeyDecoder decoder);
  TerminalKeys(const TerminalKeys&) = delete;
  TerminalKeys& operator=(const TerminalKeys&) = delete;

  std::optional<console::Key> NextKey() override;
  bool KeyWaiting() override;
  void DiscardTypeAhead() override;
  bool Redirected() const override { return false; }

  // Reads the answer to a cursor-position request out of the input, waiting at most `timeout`;
  // the keys that come before it stay typed ahead. (row, column) counted from 1.
  std::optional<std::pair<int, int>> AwaitCursorReport(std::chrono::milliseconds timeout);
  // The terminal's answer to a mode query that came before now (KeyDecoder::ModeReport).
  std::optional<int> ModeReport(int mode) const { return decoder_.ModeReport(mode); }

 private:
  // One read of what is there; false at the end of the terminal's input (a hang-up).
  bool ReadInput();
  // The `count` bytes the last read put in the buffer, to the decoder.
  void FeedDecoder(ssize_t count);
  void Collect();

  int fd_;
  KeyDecoder decoder_;
  std::deque<console::Key> queue_;
  std::array<char, kReadSize> buffer_;
};

}  // namespace host
