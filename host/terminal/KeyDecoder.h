// KeyDecoder: the bytes a terminal sends for key presses, turned into the PC keys the line entry knows.
#pragma once

#include <array>
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/Key.h"
#include "host/charset/Cp437.h"
#include "host/terminal/KeyString.h"

namespace host {

// The terminal's answers to the program's queries, which arrive among the keys and give none.
struct TerminalReplies {
  bool expectCursorReport = false;
  std::optional<std::pair<int, int>> cursorReport;  // (row, column)
  std::vector<std::pair<int, int>> modes;           // (mode, value), one per mode, a few at most
};

// Pure: bytes in through Feed, keys out through Next, and the time told by the caller. A sequence
// that may still grow (a lone ESC, a partial CSI or character) is held back until more bytes come
// or its escape wait has passed. Every escape sequence is read whole, so none of its bytes is ever
// typed; the keys each one gives are listed where it is decoded.
class KeyDecoder {
 public:
  using Clock = std::chrono::steady_clock;

  // A lone ESC is the Esc key only once this has passed without another byte.
  static constexpr std::chrono::milliseconds kEscapeWait{50};

  // The usual xterm, linux console and rxvt forms, with typed characters in UTF-8.
  KeyDecoder();
  // The usual forms plus the terminal's own strings, which win where they overlap. A string must
  // begin with ESC, or be one control byte given as Backspace (the terminal's erase character).
  explicit KeyDecoder(std::vector<KeyString> keys, CharsetToCp437 charset = CharsetToCp437());

  // Bytes read at `now`; a held-back sequence waits afresh from then.
  void Feed(std::string_view bytes, Clock::time_point now);
  std::optional<console::Key> Next();
  // True when bytes wait for the rest of a sequence.
  bool HasPartial() const;
  // When the wait for the held-back sequence ends; empty when nothing is held back.
  std::optional<Clock::time_point> EscapeDeadline() const;
  // No byte came up to `now`: once the escape wait has passed, FlushPending.
  void Advance(Clock::time_point now);
  // Ends the wait at once: a lone ESC is the Esc key, ESC O is Alt-O, an unfinished character
  // the Untypable key, and any other unfinished sequence is dropped.
  void FlushPending();

  // While a cursor-position report is expected, CSI row;col R is that report rather than a key
  // (CSI 1;5R is also Ctrl-F3).
  void ExpectCursorReport(bool expected = true);
  // The last report that came, as (row, column) counted from 1; taking it clears it.
  std::optional<std::pair<int, int>> TakeCursorReport();
  // The last answer to a mode query for `mode`: 1 set, 2 reset, 3 and 4 permanently so, 0 not known.
  std::optional<int> ModeReport(int mode) const;

 private:
  struct Step;

  void DecodePending(bool force);
  Step DecodeAt(std::string_view bytes, bool force);
  Step DecodeEscape(std::string_view bytes, bool force);
  Step DecodeEscapeEscape(std::string_view bytes, bool force);
  Step DecodeCsi(std::string_view bytes, bool force);
  static Step DecodeLinuxFunctionKey(std::string_view bytes, bool force);
  static Step DecodeSs3(std::string_view bytes, bool force);
  Step DecodeCharacter(std::string_view bytes, bool force) const;
  std::optional<Step> MatchKeyString(std::string_view bytes, bool force) const;

  std::vector<KeyString> keyStrings_;
  CharsetToCp437 charset_;
  std::array<bool, 0x20> extraBackspace_{};  // control bytes that are Backspace here
  bool discarding_ = false;  // inside an overlong sequence, dropping bytes up to its final byte
  std::string pending_;
  Clock::time_point lastFed_{};
  std::deque<console::Key> keys_;
  TerminalReplies replies_;
};

}  // namespace host
