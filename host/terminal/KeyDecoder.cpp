// KeyDecoder: terminal key bytes (escape sequences, characters, control bytes) to PC keys.
#include "host/terminal/KeyDecoder.h"

#include <algorithm>
#include <cstdint>

#include "host/charset/Cp437.h"

namespace host {

using console::ExtendedKey;
using console::Key;

namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kDel = 0x7F;
// A sequence still without its final byte after this many bytes is no key; the rest of it, up to
// its final byte, is dropped as it comes.
constexpr std::size_t kMaxSequence = 64;
// Parameters beyond this are no key number anyone sends; clamping keeps the arithmetic safe.
constexpr int kMaxParameter = 0x10FFFF;
// Mode answers kept: one per mode and only a few modes, so typed bytes of that shape cannot grow
// the list.
constexpr std::size_t kMaxModeReports = 8;

// Modifier bits as the terminals send them, one less than the parameter: CSI 1;5D is Ctrl-Left.
constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;
// Caps Lock and Num Lock, which some terminals report along with the others; they change no key here.
constexpr int kLockBits = 64 | 128;

constexpr Key Ext(ExtendedKey key, int number = 0) { return Key::Ext(key, static_cast<std::uint8_t>(number)); }
constexpr Key kIgnored = Ext(ExtendedKey::Other);
constexpr Key kUntypable = Ext(ExtendedKey::Untypable);

bool IsFinal(unsigned char c) { return c >= 0x40 && c <= 0x7E; }
bool IsParameter(unsigned char c) { return c >= 0x30 && c <= 0x3F; }
bool IsPrivateMarker(unsigned char c) { return c >= 0x3C && c <= 0x3F; }
bool IsIntermediate(unsigned char c) { return c >= 0x20 && c <= 0x2F; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
unsigned char ByteAt(std::string_view bytes, std::size_t i) { return static_cast<unsigned char>(bytes[i]); }
bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return IsDigit(static_cast<unsigned char>(c)); });
}

// Alt with a letter, a digit, minus or equals is a key of its own on the PC; Alt with anything else
// is a key without a character, which the line entry ignores.
Key AltWith(unsigned char c) {
  return (IsLetter(c) || IsDigit(c) || c == '-' || c == '=') ? Ext(ExtendedKey::Alt) : kIgnored;
}

// A cursor, editing or function key with the modifiers the terminal reported. Ctrl with Left,
// Right, Home, End, Page Up or Page Down gives the Ctrl keys; any other modifier with a cursor key
// a key that is ignored.
Key WithModifiers(Key base, int modifiers) {
  modifiers &= ~kLockBits;
  if (modifiers == 0 || base == kIgnored) return base;
  if (base.extended == ExtendedKey::Function) return Ext(ExtendedKey::ModifiedFunction, base.number);
  if (base.extended == ExtendedKey::ModifiedFunction) return base;
  if (base.extended == ExtendedKey::ShiftTab) return modifiers == kShift ? base : kIgnored;
  if (modifiers != kCtrl) return kIgnored;
  switch (base.extended) {
    case ExtendedKey::Left: return Ext(ExtendedKey::CtrlLeft);
    case ExtendedKey::Right: return Ext(ExtendedKey::CtrlRight);
    case ExtendedKey::Home: return Ext(ExtendedKey::CtrlHome);
    case ExtendedKey::End: return Ext(ExtendedKey::CtrlEnd);
    case ExtendedKey::PageUp: return Ext(ExtendedKey::CtrlPageUp);
    case ExtendedKey::PageDown: return Ext(ExtendedKey::CtrlPageDown);
    default: return kIgnored;
  }
}

// The keys numbered in CSI n ~ (xterm, VT220, linux console and rxvt). 25 to 34 are the linux
// console's and rxvt's F13 to F20, which are Shift with F3 to F10.
Key TildeKey(int number) {
  switch (number) {
    case 1: case 7: return Ext(ExtendedKey::Home);
    case 2: return Ext(ExtendedKey::Insert);
    case 3: return Ext(ExtendedKey::Delete);
    case 4: case 8: return Ext(ExtendedKey::End);
    case 5: return Ext(ExtendedKey::PageUp);
    case 6: return Ext(ExtendedKey::PageDown);
    case 11: case 12: case 13: case 14: case 15: return Ext(ExtendedKey::Function, number - 10);
    case 17: case 18: case 19: case 20: case 21: return Ext(ExtendedKey::Function, number - 11);
    case 23: case 24: return Ext(ExtendedKey::Function, number - 12);
    case 25: case 26: return Ext(ExtendedKey::ModifiedFunction, number - 22);
    case 28: case 29: return Ext(ExtendedKey::ModifiedFunction, number - 23);
    case 31: case 32: case 33: case 34: return Ext(ExtendedKey::ModifiedFunction, number - 24);
    default: return kIgnored;
  }
}

// The letter-final keys shared by CSI and SS3: cursor keys, Home, End, F1 to F4.
std::optional<Key> LetterKey(unsigned char final) {
  switch (final) {
    case 'A': return Ext(ExtendedKey::Up);
    case 'B': return Ext(ExtendedKey::Down);
    case 'C': return Ext(ExtendedKey::Right);
    case 'D': return Ext(ExtendedKey::Left);
    case 'H': return Ext(ExtendedKey::Home);
    case 'F': return Ext(ExtendedKey::End);
    case 'P': case 'Q': case 'R': case 'S': return Ext(ExtendedKey::Function, final - 'P' + 1);
    default: return std::nullopt;
  }
}

// Ctrl with a printable ASCII character, as a PC keyboard gives it.
Key CtrlWith(unsigned char c) {
  if (IsLetter(c)) return Key::Char(static_cast<std::uint8_t>(c & 0x1F));
  switch (c) {
    case '@': case ' ': case '2': return Ext(ExtendedKey::Ctrl2);
    case '[': return Key::Char(27);
    case '\\': return Key::Char(28);
    case ']': return Key::Char(29);
    case '^': case '6': return Key::Char(30);
    case '_': case '-': return Key::Char(31);
    default: return kIgnored;
  }
}

// A key given by its character code and modifiers, as CSI code;m u and CSI 27;m;code ~ report it.
// Ctrl-Enter is Ctrl-J, and Ctrl-Backspace types the character 127.
Key CodeKey(int code, int modifiers) {
  modifiers &= ~kLockBits;
  if ((modifiers & ~(kShift | kAlt | kCtrl)) != 0) return kIgnored;
  const bool alt = (modifiers & kAlt) != 0;
  const bool ctrl = (modifiers & kCtrl) != 0;
  const bool plain = (modifiers & ~kShift) == 0;
  switch (code) {
    case 13: return plain ? Key::Char(13) : modifiers == kCtrl ? Key::Char(10) : kIgnored;
    case 9: return modifiers == 0 ? Key::Char(9) : modifiers == kShift ? Ext(ExtendedKey::ShiftTab) : kIgnored;
    case 27: return modifiers == 0 ? Key::Char(27) : kIgnored;
    case 8: case 127: return plain ? Key::Char(8) : modifiers == kCtrl ? Key::Char(127) : kIgnored;
    default: break;
  }
  if (code >= 0x20 && code < 0x7F) {
    const auto c = static_cast<unsigned char>(code);
    if (alt) return ctrl ? kIgnored : AltWith(c);
    if (ctrl) return CtrlWith(c);
    if (modifiers == kShift && c >= 'a' && c <= 'z') return Key::Char(static_cast<std::uint8_t>(c - 'a' + 'A'));
    return Key::Char(c);
  }
  if (plain && code >= 0xA0) {
    const auto pc = UnicodeToCp437(static_cast<char32_t>(code));
    return pc && *pc >= 0x20 ? Key::Char(*pc) : kUntypable;
  }
  return kIgnored;
}

// The parameter string of a sequence: numbers separated by ';', each possibly followed by ':'
// sub-parameters, which no key here needs.
struct Parameters {
  std::vector<int> values;  // -1 where a parameter is left out
  bool malformed = false;

  int At(std::size_t i, int fallback) const { return i < values.size() && values[i] >= 0 ? values[i] : fallback; }
  int Modifiers() const { return std::max(At(1, 1), 1) - 1; }
};

Parameters ParseParameters(std::string_view text) {
  Parameters result;
  if (text.empty()) return result;
  int value = -1;
  bool inSub = false;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == ';') {
      result.values.push_back(value);
      value = -1;
      inSub = false;
    } else if (c == ':') {
      inSub = true;
    } else if (IsDigit(c)) {
      if (!inSub) value = std::min((value < 0 ? 0 : value) * 10 + (c - '0'), kMaxParameter);
    } else {
      result.malformed = true;
    }
  }
  result.values.push_back(value);
  return result;
}

// A whole CSI sequence: ESC [, a private marker, the parameters, intermediate bytes, the final byte.
struct CsiSequence {
  unsigned char marker = 0;  // '<', '=', '>' or '?' before the parameters; 0 for none
  Parameters parameters;
  std::string_view intermediates;
  unsigned char final = 0;

  // A key carries no private marker and no intermediate bytes.
  bool IsKey() const { return marker == 0 && intermediates.empty() && !parameters.malformed; }
};

// A family of sequences, by final byte: the key they give, or none for an answer to a query.
using CsiHandler = std::optional<Key> (*)(const CsiSequence&, TerminalReplies&);

// CSI A to D, H, F and P to S, the modifiers in the second parameter.
std::optional<Key> CsiLetterKey(const CsiSequence& csi, TerminalReplies&) {
  return WithModifiers(LetterKey(csi.final).value_or(kIgnored), csi.parameters.Modifiers());
}

// CSI row;column R is the cursor report. On row 1 it has the shape of F3 with modifiers (CSI 1;5R
// is Ctrl-F3), so there it is the report only while one is expected.
std::optional<Key> CsiCursorReport(const CsiSequence& csi, TerminalReplies& replies) {
  const std::vector<int>& values = csi.parameters.values;
  if (values.size() == 2 && values[0] >= 0 && values[1] >= 0) {
    const bool couldBeF3 = values[0] == 1 && values[1] >= 2 && values[1] <= 16;
    if (replies.expectCursorReport || !couldBeF3) {
      replies.cursorReport = std::pair{values[0], values[1]};
      replies.expectCursorReport = false;
      return std::nullopt;
    }
  }
  return CsiLetterKey(csi, replies);
}

// CSI n ~ and CSI n;m ~, the numbered keys. CSI 27;m;code ~ is a key by its code (xterm's
// modifyOtherKeys); CSI 200 ~ and CSI 201 ~ mark a bracketed paste and give no key.
std::optional<Key> CsiTildeKey(const CsiSequence& csi, TerminalReplies&) {
  const Parameters& parameters = csi.parameters;
  const int number = parameters.At(0, -1);
  if (number == 27 && parameters.values.size() >= 3) return CodeKey(parameters.At(2, 0), parameters.Modifiers());
  if (number == 200 || number == 201) return std::nullopt;
  return WithModifiers(TildeKey(number), parameters.Modifiers());
}

// rxvt's modified numbered keys: CSI n ^ with Ctrl, CSI n $ with Shift, CSI n @ with both.
std::optional<Key> CsiRxvtKey(const CsiSequence& csi, TerminalReplies&) {
  const int modifiers = csi.final == '^' ? kCtrl : csi.final == '$' ? kShift : kCtrl | kShift;
  return WithModifiers(TildeKey(csi.parameters.At(0, -1)), modifiers);
}

// CSI code;m u: a key by its character code.
std::optional<Key> CsiCodeKey(const CsiSequence& csi, TerminalReplies&) {
  return CodeKey(csi.parameters.At(0, 0), csi.parameters.Modifiers());
}

// CSI Z: Shift-Tab.
std::optional<Key> CsiBackTab(const CsiSequence& csi, TerminalReplies&) {
  return WithModifiers(Ext(ExtendedKey::ShiftTab), csi.parameters.Modifiers() | kShift);
}

// CSI ? mode ; value $ y, the answer to a mode query: no key, the value noted.
std::optional<Key> CsiModeAnswer(const CsiSequence& csi, TerminalReplies& replies) {
  if (csi.marker != '?' || csi.intermediates != "$") return kIgnored;
  const Parameters& answer = csi.parameters;
  if (!answer.malformed && answer.values.size() == 2 && answer.At(0, -1) >= 0) {
    const int mode = answer.At(0, -1);
    std::erase_if(replies.modes, [mode](const std::pair<int, int>& report) { return report.first == mode; });
    if (replies.modes.size() < kMaxModeReports) replies.modes.emplace_back(mode, answer.At(1, 0));
  }
  return std::nullopt;
}

struct CsiFamily {
  CsiHandler decode = nullptr;
  bool marked = false;  // reads private markers and intermediate bytes itself
};

// By final byte; '$' is a final byte only after rxvt's digits. Any final byte not here is a key
// that is ignored.
constexpr auto kCsiFamilies = [] {
  std::array<CsiFamily, 0x80> table{};
  const auto set = [&table](std::string_view finals, CsiFamily family) {
    for (const char final : finals) table[static_cast<unsigned char>(final)] = family;
  };
  set("ABCDFHPQS", {CsiLetterKey});
  set("R", {CsiCursorReport});
  set("~", {CsiTildeKey});
  set("^$@", {CsiRxvtKey});
  set("u", {CsiCodeKey});
  set("Z", {CsiBackTab});
  set("y", {CsiModeAnswer, true});
  return table;
}();

std::optional<Key> DecodeCsiSequence(std::string_view parameterText, std::string_view intermediates,
                                     unsigned char final, TerminalReplies& replies) {
  CsiSequence csi;
  if (!parameterText.empty() && IsPrivateMarker(ByteAt(parameterText, 0))) {
    csi.marker = ByteAt(parameterText, 0);
    parameterText.remove_prefix(1);
  }
  csi.parameters = ParseParameters(parameterText);
  csi.intermediates = intermediates;
  csi.final = final;
  const CsiFamily& family = kCsiFamilies[final & 0x7F];
  if (family.decode == nullptr || (!family.marked && !csi.IsKey())) return kIgnored;
  return family.decode(csi, replies);
}

// SS3 finals that are not letter keys: the keypad in application mode and rxvt's Ctrl-Left and
// Ctrl-Right.
std::optional<Key> Ss3Key(unsigned char final) {
  // * + , - . / and the digits, on j to y.
  static constexpr std::string_view kKeypad = "*+,-./0123456789";
  if (final >= 'j' && final <= 'y') return Key::Char(static_cast<std::uint8_t>(kKeypad[final - 'j']));
  switch (final) {
    case 'M': return Key::Char(13);  // keypad Enter
    case 'X': return Key::Char('=');
    case 'c': return Ext(ExtendedKey::CtrlRight);
    case 'd': return Ext(ExtendedKey::CtrlLeft);
    default: return std::nullopt;
  }
}

}  // namespace

// One step of decoding: the bytes one key (or no key) came from, or bytes that must wait.
struct KeyDecoder::Step {
  bool complete = true;  // false: the bytes may be the start of a longer sequence
  std::size_t length = 0;
  std::optional<Key> key;

  static Step Consume(std::size_t length, std::optional<Key> key = std::nullopt) { return Step{true, length, key}; }
  static Step NeedMore() { return Step{false, 0, std::nullopt}; }
  // Bytes that may still grow wait, until the wait is over (`force`) and they give `key`.
  static Step Unfinished(bool force, std::size_t length, std::optional<Key> key = std::nullopt) {
    return force ? Consume(length, key) : NeedMore();
  }
  // This step with an ESC in front of it, giving `withEscape` instead of its own key.
  Step AfterEscape(std::optional<Key> withEscape) const {
    return complete ? Consume(length + 1, withEscape) : *this;
  }
};

KeyDecoder::KeyDecoder() = default;

KeyDecoder::KeyDecoder(std::vector<KeyString> keys, CharsetToCp437 charset) : charset_(std::move(charset)) {
  for (auto& [bytes, key] : keys) {
    if (bytes.size() == 1 && key == Key::Char(8)) {
      // NUL is a disabled erase character; CR, ESC and the printable bytes keep their own meaning.
      const unsigned char byte = ByteAt(bytes, 0);
      if (byte != 0 && byte < 0x20 && byte != '\r' && byte != kEsc) extraBackspace_[byte] = true;
    } else if (bytes.size() >= 2 && ByteAt(bytes, 0) == kEsc) {
      keyStrings_.push_back({std::move(bytes), key});
    }
  }
}

void KeyDecoder::Feed(std::string_view bytes, Clock::time_point now) {
  pending_.append(bytes);
  DecodePending(false);
  if (HasPartial()) lastFed_ = now;
}

std::optional<Key> KeyDecoder::Next() {
  if (keys_.empty()) return std::nullopt;
  const Key key = keys_.front();
  keys_.pop_front();
  return key;
}

bool KeyDecoder::HasPartial() const { return !pending_.empty() || discarding_; }

std::optional<KeyDecoder::Clock::time_point> KeyDecoder::EscapeDeadline() const {
  if (!HasPartial()) return std::nullopt;
  return lastFed_ + kEscapeWait;
}

void KeyDecoder::Advance(Clock::time_point now) {
  if (const auto deadline = EscapeDeadline(); deadline && now >= *deadline) FlushPending();
}

void KeyDecoder::FlushPending() {
  DecodePending(true);
  discarding_ = false;
}

void KeyDecoder::ExpectCursorReport(bool expected) { replies_.expectCursorReport = expected; }

std::optional<std::pair<int, int>> KeyDecoder::TakeCursorReport() {
  auto report = replies_.cursorReport;
  replies_.cursorReport.reset();
  return report;
}

std::optional<int> KeyDecoder::ModeReport(int mode) const {
  for (const auto& [reported, value] : replies_.modes) {
    if (reported == mode) return value;
  }
  return std::nullopt;
}

void KeyDecoder::DecodePending(bool force) {
  std::size_t position = 0;
  while (position < pending_.size()) {
    const std::string_view rest = std::string_view(pending_).substr(position);
    if (discarding_) {
      const unsigned char c = ByteAt(rest, 0);
      if (IsParameter(c) || IsIntermediate(c)) {
        ++position;
        continue;
      }
      discarding_ = false;
      if (IsFinal(c)) ++position;
      continue;
    }
    const Step step = DecodeAt(rest, force);
    if (!step.complete) break;
    if (step.key) keys_.push_back(*step.key);
    position += std::max<std::size_t>(step.length, 1);
  }
  pending_.erase(0, position);
}

// CR is Enter, LF is Ctrl-J, NUL is Ctrl-2 and the other control bytes are their codes. DEL,
// Ctrl-H and the terminal's erase character are Backspace, whichever the terminal's Backspace key
// sends; Ctrl-Backspace types 127 only where the terminal reports it as a key of its own (CSI
// 127;5u and the like).
KeyDecoder::Step KeyDecoder::DecodeAt(std::string_view bytes, bool force) {
  const unsigned char c = ByteAt(bytes, 0);
  if (c == kEsc) return DecodeEscape(bytes, force);
  if (c >= 0x80) return DecodeCharacter(bytes, force);
  if (c == kDel || c == 0x08 || (c < 0x20 && extraBackspace_[c])) return Step::Consume(1, Key::Char(8));
  if (c == 0x00) return Step::Consume(1, Ext(ExtendedKey::Ctrl2));
  return Step::Consume(1, Key::Char(c));
}

// The longest of the terminal's own strings that the bytes begin with.
std::optional<KeyDecoder::Step> KeyDecoder::MatchKeyString(std::string_view bytes, bool force) const {
  const KeyString* longest = nullptr;
  bool longerMayCome = false;
  for (const KeyString& string : keyStrings_) {
    if (bytes.starts_with(string.bytes)) {
      if (longest == nullptr || string.bytes.size() > longest->bytes.size()) longest = &string;
    } else if (string.bytes.starts_with(bytes)) {
      longerMayCome = true;
    }
  }
  if (longest != nullptr) return Step::Consume(longest->bytes.size(), longest->key);
  if (longerMayCome && !force) return Step::NeedMore();
  return std::nullopt;
}

// ESC followed by a key is that key with Alt: a letter, a digit, '-' or '=' gives the Alt key, a
// function key a modified function key, anything else a key that is ignored.
KeyDecoder::Step KeyDecoder::DecodeEscape(std::string_view bytes, bool force) {
  // A report must not be read as the key string it resembles (CSI 1;2R is also Shift-F3).
  if (replies_.expectCursorReport && bytes.size() >= 2 && bytes[1] == '[') {
    const Step step = DecodeCsi(bytes, force);
    // Taking the report clears the expectation; anything else is decoded again below, where the
    // terminal's own strings come first.
    if (!step.complete || !replies_.expectCursorReport || discarding_) return step;
  }
  if (auto step = MatchKeyString(bytes, force)) return *step;
  if (bytes.size() == 1) return Step::Unfinished(force, 1, Key::Char(27));

  const unsigned char next = ByteAt(bytes, 1);
  if (next == '[') return DecodeCsi(bytes, force);
  if (next == 'O') return DecodeSs3(bytes, force);
  if (next == kEsc) return DecodeEscapeEscape(bytes, force);
  // Alt with a character that is not ASCII: no key of the PC's.
  if (next >= 0x80) return DecodeCharacter(bytes.substr(1), force).AfterEscape(kIgnored);
  return Step::Consume(2, AltWith(next));
}

// ESC ESC [ ... and ESC ESC O ... are keys with Alt; two ESCs otherwise are two Esc keys.
KeyDecoder::Step KeyDecoder::DecodeEscapeEscape(std::string_view bytes, bool force) {
  if (bytes.size() == 2) return Step::Unfinished(force, 1, Key::Char(27));
  if (bytes[2] != '[' && bytes[2] != 'O') return Step::Consume(1, Key::Char(27));
  const Step inner = DecodeEscape(bytes.substr(1), force);
  return inner.AfterEscape(inner.key ? std::optional(WithModifiers(*inner.key, kAlt)) : std::nullopt);
}

// ESC [, then the parameters, the intermediate bytes and the final byte, which picks the family
// that reads it. A sequence the decoder has no family for is taken whole, as a key that is ignored.
KeyDecoder::Step KeyDecoder::DecodeCsi(std::string_view bytes, bool force) {
  const std::size_t size = bytes.size();
  if (size > 2 && bytes[2] == '[') return DecodeLinuxFunctionKey(bytes, force);
  std::size_t i = 2;
  while (i < size && IsParameter(ByteAt(bytes, i))) ++i;
  const std::size_t parametersEnd = i;
  const std::string_view parameterText = bytes.substr(2, parametersEnd - 2);
  // rxvt ends its shifted keys with '$', which is otherwise an intermediate byte.
  const bool rxvtShift = !parameterText.empty() && AllDigits(parameterText) && i < size && bytes[i] == '$';
  if (!rxvtShift) {
    while (i < size && IsIntermediate(ByteAt(bytes, i))) ++i;
  }
  if (i >= size) {
    if (size <= kMaxSequence) return Step::Unfinished(force, size);
    discarding_ = true;
    return Step::Consume(size, kIgnored);
  }
  const unsigned char final = ByteAt(bytes, i);
  // A byte that belongs to no sequence breaks this one off; it is decoded afresh.
  if (!IsFinal(final) && !rxvtShift) return Step::Consume(i, kIgnored);
  const std::string_view intermediates = bytes.substr(parametersEnd, i - parametersEnd);
  return Step::Consume(i + 1, DecodeCsiSequence(parameterText, intermediates, final, replies_));
}

// The linux console's F1 to F5: CSI [ A to CSI [ E.
KeyDecoder::Step KeyDecoder::DecodeLinuxFunctionKey(std::string_view bytes, bool force) {
  if (bytes.size() == 3) return Step::Unfinished(force, 3);
  const unsigned char final = ByteAt(bytes, 3);
  if (!IsFinal(final)) return Step::Consume(3, kIgnored);
  if (final >= 'A' && final <= 'E') return Step::Consume(4, Ext(ExtendedKey::Function, final - 'A' + 1));
  return Step::Consume(4, kIgnored);
}

// ESC O, then digits and ';', then the final byte: the cursor keys, Home, End and F1 to F4 as
// xterm sends them, and the keypad in application mode.
KeyDecoder::Step KeyDecoder::DecodeSs3(std::string_view bytes, bool force) {
  const std::size_t size = bytes.size();
  // After the wait, ESC O alone was Alt-O.
  if (size == 2) return Step::Unfinished(force, 2, AltWith('O'));
  std::size_t i = 2;
  while (i < size && i < kMaxSequence && (IsDigit(ByteAt(bytes, i)) || bytes[i] == ';')) ++i;
  if (i >= size) return Step::Unfinished(force, size);
  const unsigned char final = ByteAt(bytes, i);
  if (!IsFinal(final)) return i == 2 ? Step::Consume(2, AltWith('O')) : Step::Consume(i, kIgnored);

  // Old xterms put the modifier straight after SS3 (ESC O 5 P); others as a second parameter.
  const Parameters parameters = ParseParameters(bytes.substr(2, i - 2));
  const int modifiers = parameters.values.size() >= 2 ? parameters.Modifiers() : std::max(parameters.At(0, 1), 1) - 1;
  if (const auto key = LetterKey(final)) return Step::Consume(i + 1, WithModifiers(*key, modifiers));
  const auto key = Ss3Key(final);
  if (!key || (modifiers & ~kLockBits) != 0) return Step::Consume(i + 1, kIgnored);
  return Step::Consume(i + 1, key);
}

// A character in the locale's set is typed as its code page 437 code. One the code page has no
// place for, one whose code is a control code (a pasted symbol must not act as Enter or
// Backspace), and each broken byte sequence give the Untypable key, which the line entry refuses.
KeyDecoder::Step KeyDecoder::DecodeCharacter(std::string_view bytes, bool force) const {
  const ReadCharacter read = charset_.Read(bytes);
  switch (read.kind) {
    case ReadCharacter::Kind::Incomplete:
      // Once the wait is over, an unfinished character is one broken sequence.
      return Step::Unfinished(force, bytes.size(), kUntypable);
    case ReadCharacter::Kind::Code:
      // The note U+266A has the code 13: typed as itself it would act as Enter.
      return Step::Consume(read.length, read.code >= 0x20 ? Key::Char(read.code) : kUntypable);
    case ReadCharacter::Kind::NoPlace:
    case ReadCharacter::Kind::Broken:
      break;
  }
  return Step::Consume(read.length, kUntypable);
}

}  // namespace host
