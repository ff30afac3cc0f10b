// KeyDecoder: the bytes a terminal sends for key presses, turned into the PC keys the line entry knows.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/Key.h"
#include "host/charset/Cp437.h"

namespace host {

// Pure: bytes go in through Feed and keys come out of Next, with no reading, no writing and no clock
// of its own: the caller says what time it is. A sequence that may still grow (a lone ESC, a partial
// CSI, a partial character) is held back until more bytes come or its escape wait, counted
// from the last bytes fed, has passed and the caller says so with Advance.
//
// What the terminal's bytes mean:
//   - printable ASCII is typed as itself; any other character, in the locale's character set
//     (UTF-8 unless the decoder is given another), is typed as its code page 437 code. A character
//     the code page has no place for, one whose code is a control code 1-31 (a pasted symbol must
//     not act as Enter or Backspace), and each broken byte sequence give the Untypable key, which
//     the line entry refuses with a beep;
//   - CR is Enter (13), LF is Ctrl-J (10), NUL is Ctrl-2, the other control bytes are their codes;
//   - DEL, Ctrl-H (8) and the terminal's erase character are Backspace (8), whichever the terminal's
//     Backspace key sends. Ctrl-Backspace types the character 127 only where the terminal reports it
//     as a key of its own: CSI 127;5u, CSI 8;5u, CSI 27;5;127~ and CSI 27;5;8~. ESC DEL is
//     Alt-Backspace, a key the line entry ignores;
//   - ESC followed by a key is that key with Alt: a letter, a digit, '-' or '=' gives the Alt key,
//     a function key a modified function key, anything else a key that is ignored;
//   - the terminal's key strings and the usual xterm, linux console and rxvt forms give the cursor
//     and function keys; Ctrl with Left, Right, Home, End, Page Up or Page Down gives the Ctrl keys,
//     any other modifier with a cursor key an ignored key;
//   - any other escape sequence is taken whole, up to its final byte, as a key that is ignored, so
//     none of its bytes are ever typed. The bracketed-paste markers give no key at all.
class KeyDecoder {
 public:
  using KeyString = std::pair<std::string, console::Key>;
  using Clock = std::chrono::steady_clock;

  // How long a sequence that may still grow waits for the rest of it: a lone ESC is the Esc key
  // only once this has passed without another byte.
  static constexpr std::chrono::milliseconds kEscapeWait{50};

  // The usual xterm forms only, with typed characters in UTF-8.
  KeyDecoder();
  // The usual forms plus these strings (host/terminal/Terminfo's key strings), which win where they overlap.
  // Strings must begin with ESC, except single control bytes given as Backspace (Key::Char(8)): the
  // terminal's erase character and its backspace string. NUL (a disabled erase character), CR and
  // ESC are not taken as Backspace.
  explicit KeyDecoder(std::vector<KeyString> keys, CharsetToCp437 charset = CharsetToCp437());

  // Bytes read at `now`; a held-back sequence waits afresh from then.
  void Feed(std::string_view bytes, Clock::time_point now) {
    Feed(bytes, [now] { return now; });
  }
  // The same with the time told by `now()`, which is asked only when a sequence is held back after
  // the bytes: most reads of the keyboard need no look at the clock.
  template <typename Now>
  void Feed(std::string_view bytes, Now now) {
    Take(bytes);
    if (HasPartial()) lastFed_ = now();
  }
  std::optional<console::Key> Next();
  // True when bytes wait for the rest of a sequence.
  bool HasPartial() const;
  // When the wait for the held-back sequence ends; empty when nothing is held back. The caller
  // waits for input until then, and calls Advance when none came.
  std::optional<Clock::time_point> EscapeDeadline() const;
  // No byte came up to `now`: once the escape wait has passed, the held-back sequence is ended as
  // FlushPending ends it.
  void Advance(Clock::time_point now);
  // Ends the wait at once: a lone ESC becomes the Esc key (27), ESC O becomes Alt-O, two ESCs two
  // Esc keys, an unfinished character the Untypable key, and any other unfinished sequence is
  // dropped.
  void FlushPending();

  // While a cursor-position report is expected, CSI row;col R is taken as that report rather than
  // as a key (CSI 1;5R is also Ctrl-F3). A report that comes when none is expected gives no key.
  void ExpectCursorReport(bool expected = true);
  // The last report that came, as (row, column) counted from 1; taking it clears it.
  std::optional<std::pair<int, int>> TakeCursorReport();
  // The value of the last answer to a mode query (CSI ? mode ; value $ y) for `mode`: 1 set,
  // 2 reset, 3 and 4 permanently so, 0 not known; empty when none came. The answer gives no key.
  std::optional<int> ModeReport(int mode) const;

 private:
  struct Step;

  void Take(std::string_view bytes);
  void Decode(bool force);
  Step DecodeAt(std::string_view bytes, bool force);
  Step DecodeEscape(std::string_view bytes, bool force);
  Step DecodeCsi(std::string_view bytes, bool force);
  Step DecodeSs3(std::string_view bytes, bool force);
  Step DecodeCharacter(std::string_view bytes, bool force) const;
  std::optional<Step> MatchKeyString(std::string_view bytes, bool force) const;

  std::vector<KeyString> keyStrings_;
  CharsetToCp437 charset_;
  std::array<bool, 0x20> extraBackspace_{};  // control bytes that are Backspace here
  bool expectCursorReport_ = false;
  bool discarding_ = false;  // inside an overlong sequence, dropping bytes up to its final byte
  std::string pending_;
  Clock::time_point lastFed_{};
  std::deque<console::Key> keys_;
  std::optional<std::pair<int, int>> cursorReport_;
  static constexpr std::size_t kMaxModeReports = 8;
  std::vector<std::pair<int, int>> modeReports_;  // (mode, value)
};

}  // namespace host
