// KeyDecoder: terminal key bytes (escape sequences, UTF-8, control bytes) to PC keys.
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
bool IsIntermediate(unsigned char c) { return c >= 0x20 && c <= 0x2F; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Alt with a letter, a digit, minus or equals is a key of its own on the PC; Alt with anything else
// is a key without a character, which the line entry ignores.
Key AltWith(unsigned char c) {
  return (IsLetter(c) || IsDigit(c) || c == '-' || c == '=') ? Ext(ExtendedKey::Alt) : kIgnored;
}

// A cursor, editing or function key with the modifiers the terminal reported.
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

// A key given by its character code and modifiers, as CSI code;m u and CSI 27;m;code ~ report it.
Key CodeKey(int code, int modifiers) {
  modifiers &= ~kLockBits;
  if ((modifiers & ~(kShift | kAlt | kCtrl)) != 0) return kIgnored;
  const bool alt = (modifiers & kAlt) != 0;
  const bool ctrl = (modifiers & kCtrl) != 0;
  const bool plain = (modifiers & ~kShift) == 0;
  switch (code) {
    case 13:
      if (plain) return Key::Char(13);
      return modifiers == kCtrl ? Key::Char(10) : kIgnored;  // Ctrl-Enter is Ctrl-J
    case 9:
      if (modifiers == 0) return Key::Char(9);
      return modifiers == kShift ? Ext(ExtendedKey::ShiftTab) : kIgnored;
    case 27:
      return modifiers == 0 ? Key::Char(27) : kIgnored;
    case 8: case 127:
      if (plain) return Key::Char(8);
      return modifiers == kCtrl ? Key::Char(127) : kIgnored;  // Ctrl-Backspace types 127
    default:
      break;
  }
  if (code >= 0x20 && code < 0x7F) {
    const auto c = static_cast<unsigned char>(code);
    if (alt) return ctrl ? kIgnored : AltWith(c);
    if (ctrl) {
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
    if (modifiers == kShift && c >= 'a' && c <= 'z') return Key::Char(static_cast<std::uint8_t>(c - 'a' + 'A'));
    return Key::Char(c);
  }
  if (plain && code >= 0xA0) {
    const auto pc = UnicodeToCp437(static_cast<char32_t>(code));
    return pc && *pc >= 0x20 ? Key::Char(*pc) : kUntypable;
  }
  return kIgnored;
}

// The parameter string of a CSI sequence: numbers separated by ';', each possibly followed by
// ':' sub-parameters, which no key here needs.
struct Parameters {
  std::vector<int> values;  // -1 where a parameter is left out
  bool privateMarker = false;
  bool malformed = false;

  int At(std::size_t i, int fallback) const { return i < values.size() && values[i] >= 0 ? values[i] : fallback; }
  int Modifiers() const { return std::max(At(1, 1), 1) - 1; }
};

Parameters ParseParameters(std::string_view text) {
  Parameters result;
  if (!text.empty() && text[0] >= 0x3C && text[0] <= 0x3F) {
    result.privateMarker = true;
    return result;
  }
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

// The modifier of the rxvt forms CSI n ^ (Ctrl), CSI n $ (Shift) and CSI n @ (Ctrl and Shift).
std::optional<int> RxvtModifier(unsigned char final) {
  switch (final) {
    case '~': return 0;
    case '^': return kCtrl;
    case '$': return kShift;
    case '@': return kCtrl | kShift;
    default: return std::nullopt;
  }
}

}  // namespace

struct KeyDecoder::Step {
  bool complete = true;  // false: the bytes may be the start of a longer sequence
  std::size_t length = 0;
  std::optional<Key> key;

  static Step NeedMore() { return Step{false, 0, std::nullopt}; }
  static Step Take(std::size_t length, std::optional<Key> key = std::nullopt) { return Step{true, length, key}; }
};

KeyDecoder::KeyDecoder() = default;

KeyDecoder::KeyDecoder(std::vector<KeyString> keys, CharsetToCp437 charset) : charset_(std::move(charset)) {
  for (auto& [sequence, key] : keys) {
    if (sequence.size() == 1 && key == Key::Char(8)) {
      // NUL is a disabled erase character; CR, ESC and the printable bytes keep their own meaning.
      const auto byte = static_cast<unsigned char>(sequence[0]);
      if (byte != 0 && byte < 0x20 && byte != '\r' && byte != kEsc) extraBackspace_[byte] = true;
    } else if (sequence.size() >= 2 && static_cast<unsigned char>(sequence[0]) == kEsc) {
      keyStrings_.emplace_back(std::move(sequence), key);
    }
  }
}

void KeyDecoder::Take(std::string_view bytes) {
  pending_.append(bytes);
  Decode(false);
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
  Decode(true);
  discarding_ = false;
}

void KeyDecoder::ExpectCursorReport(bool expected) { expectCursorReport_ = expected; }

std::optional<int> KeyDecoder::ModeReport(int mode) const {
  for (const auto& [reported, value] : modeReports_) {
    if (reported == mode) return value;
  }
  return std::nullopt;
}

std::optional<std::pair<int, int>> KeyDecoder::TakeCursorReport() {
  auto report = cursorReport_;
  cursorReport_.reset();
  return report;
}

void KeyDecoder::Decode(bool force) {
  std::size_t position = 0;
  while (position < pending_.size()) {
    const std::string_view rest = std::string_view(pending_).substr(position);
    if (discarding_) {
      const auto c = static_cast<unsigned char>(rest[0]);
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

KeyDecoder::Step KeyDecoder::DecodeAt(std::string_view bytes, bool force) {
  const auto c = static_cast<unsigned char>(bytes[0]);
  if (c == kEsc) return DecodeEscape(bytes, force);
  if (c >= 0x80) return DecodeCharacter(bytes, force);
  // Whatever the terminal's Backspace sends, DEL or Ctrl-H, is Backspace; Ctrl-Backspace types 127
  // only where the terminal reports it as a key of its own (CSI 127;5u and the like).
  if (c == kDel || c == 0x08 || (c < 0x20 && extraBackspace_[c])) return Step::Take(1, Key::Char(8));
  if (c == 0x00) return Step::Take(1, Ext(ExtendedKey::Ctrl2));
  return Step::Take(1, Key::Char(c));
}

std::optional<KeyDecoder::Step> KeyDecoder::MatchKeyString(std::string_view bytes, bool force) const {
  std::size_t longest = 0;
  std::optional<Key> key;
  bool longerMayCome = false;
  for (const auto& [sequence, sequenceKey] : keyStrings_) {
    if (bytes.starts_with(sequence)) {
      if (sequence.size() > longest) {
        longest = sequence.size();
        key = sequenceKey;
      }
    } else if (sequence.starts_with(bytes)) {
      longerMayCome = true;
    }
  }
  if (key) return Step::Take(longest, key);
  if (longerMayCome && !force) return Step::NeedMore();
  return std::nullopt;
}

KeyDecoder::Step KeyDecoder::DecodeEscape(std::string_view bytes, bool force) {
  // A report must not be read as the key string it resembles (CSI 1;2R is also Shift-F3).
  if (expectCursorReport_ && bytes.size() >= 2 && bytes[1] == '[') {
    const Step step = DecodeCsi(bytes, force);
    // Taking the report clears the expectation; anything else is decoded again below, where the
    // terminal's own strings come first.
    if (!step.complete || !expectCursorReport_ || discarding_) return step;
  }
  if (auto step = MatchKeyString(bytes, force)) return *step;
  if (bytes.size() == 1) return force ? Step::Take(1, Key::Char(27)) : Step::NeedMore();

  const auto next = static_cast<unsigned char>(bytes[1]);
  if (next == '[') return DecodeCsi(bytes, force);
  if (next == 'O') return DecodeSs3(bytes, force);
  if (next == kEsc) {
    // ESC ESC [ ... and ESC ESC O ... are keys with Alt; two ESCs otherwise are two Esc keys.
    if (bytes.size() == 2) return force ? Step::Take(1, Key::Char(27)) : Step::NeedMore();
    const auto third = static_cast<unsigned char>(bytes[2]);
    if (third != '[' && third != 'O') return Step::Take(1, Key::Char(27));
    const Step inner = DecodeEscape(bytes.substr(1), force);
    if (!inner.complete) return inner;
    std::optional<Key> key = inner.key;
    if (key) key = WithModifiers(*key, kAlt);
    return Step::Take(1 + inner.length, key);
  }
  if (next >= 0x80) {
    // Alt with a character that is not ASCII: no key of the PC's.
    const Step inner = DecodeCharacter(bytes.substr(1), force);
    if (!inner.complete) return inner;
    return Step::Take(1 + inner.length, kIgnored);
  }
  return Step::Take(2, AltWith(next));
}

KeyDecoder::Step KeyDecoder::DecodeCsi(std::string_view bytes, bool force) {
  const std::size_t size = bytes.size();
  std::size_t i = 2;

  // The linux console's F1 to F5: CSI [ A to CSI [ E.
  if (i < size && bytes[i] == '[') {
    if (i + 1 >= size) return force ? Step::Take(size) : Step::NeedMore();
    const auto final = static_cast<unsigned char>(bytes[i + 1]);
    if (!IsFinal(final)) return Step::Take(i + 1, kIgnored);
    if (final >= 'A' && final <= 'E') return Step::Take(i + 2, Ext(ExtendedKey::Function, final - 'A' + 1));
    return Step::Take(i + 2, kIgnored);
  }

  while (i < size && IsParameter(static_cast<unsigned char>(bytes[i]))) ++i;
  const std::size_t parametersEnd = i;
  const std::string_view parameterText = bytes.substr(2, parametersEnd - 2);
  const bool digitsOnly = !parameterText.empty() &&
      std::all_of(parameterText.begin(), parameterText.end(), [](char c) { return IsDigit(static_cast<unsigned char>(c)); });
  // rxvt ends its shifted keys with '$', which is otherwise an intermediate byte.
  const bool rxvtShift = digitsOnly && i < size && bytes[i] == '$';
  if (!rxvtShift) {
    while (i < size && IsIntermediate(static_cast<unsigned char>(bytes[i]))) ++i;
  }
  if (i >= size) {
    if (size > kMaxSequence) {
      discarding_ = true;
      return Step::Take(size, kIgnored);
    }
    return force ? Step::Take(size) : Step::NeedMore();
  }
  const auto final = static_cast<unsigned char>(bytes[i]);
  const std::size_t length = i + 1;
  // A byte that belongs to no sequence breaks this one off; it is decoded afresh.
  if (!IsFinal(final) && !rxvtShift) return Step::Take(i, kIgnored);
  // The answer to a mode query, CSI ? mode ; value $ y: no key, the value noted.
  if (final == 'y' && length == parametersEnd + 2 && bytes[parametersEnd] == '$' && parameterText.starts_with('?')) {
    const Parameters answer = ParseParameters(parameterText.substr(1));
    if (!answer.malformed && answer.values.size() == 2 && answer.At(0, -1) >= 0) {
      // One answer kept per mode, and only a few modes: typed bytes of that shape cannot grow it.
      const int mode = answer.At(0, -1);
      std::erase_if(modeReports_, [mode](const std::pair<int, int>& report) { return report.first == mode; });
      if (modeReports_.size() < kMaxModeReports) modeReports_.emplace_back(mode, answer.At(1, 0));
    }
    return Step::Take(length);
  }
  if (i != parametersEnd && !rxvtShift) return Step::Take(length, kIgnored);  // intermediates: no key

  const Parameters parameters = ParseParameters(parameterText);
  if (parameters.privateMarker || parameters.malformed) return Step::Take(length, kIgnored);
  const int modifiers = parameters.Modifiers();

  if (final == 'R' && parameters.values.size() == 2 && parameters.values[0] >= 0 && parameters.values[1] >= 0) {
    const int row = parameters.values[0];
    const int column = parameters.values[1];
    const bool couldBeF3 = row == 1 && column >= 2 && column <= 16;
    if (expectCursorReport_ || !couldBeF3) {
      cursorReport_ = std::pair{row, column};
      expectCursorReport_ = false;
      return Step::Take(length);
    }
  }

  if (const auto rxvt = RxvtModifier(final); rxvt && !parameters.values.empty()) {
    const int number = parameters.At(0, -1);
    if (final == '~' && number == 27 && parameters.values.size() >= 3) {
      return Step::Take(length, CodeKey(parameters.At(2, 0), modifiers));  // xterm modifyOtherKeys
    }
    if (final == '~' && (number == 200 || number == 201)) return Step::Take(length);  // paste markers
    const int total = final == '~' ? modifiers : *rxvt;
    return Step::Take(length, WithModifiers(TildeKey(number), total));
  }
  if (final == 'u') return Step::Take(length, CodeKey(parameters.At(0, 0), modifiers));
  if (final == 'Z') return Step::Take(length, WithModifiers(Ext(ExtendedKey::ShiftTab), modifiers | kShift));
  if (const auto key = LetterKey(final)) return Step::Take(length, WithModifiers(*key, modifiers));
  return Step::Take(length, kIgnored);
}

KeyDecoder::Step KeyDecoder::DecodeSs3(std::string_view bytes, bool force) {
  const std::size_t size = bytes.size();
  // After the wait, ESC O alone was Alt-O.
  if (size == 2) return force ? Step::Take(2, AltWith('O')) : Step::NeedMore();
  std::size_t i = 2;
  while (i < size && i < kMaxSequence && (IsDigit(static_cast<unsigned char>(bytes[i])) || bytes[i] == ';')) ++i;
  if (i >= size) return force ? Step::Take(size) : Step::NeedMore();
  const auto final = static_cast<unsigned char>(bytes[i]);
  if (!IsFinal(final)) {
    if (i == 2) return Step::Take(2, AltWith('O'));
    return Step::Take(i, kIgnored);
  }
  const std::size_t length = i + 1;

  // Old xterms put the modifier straight after SS3 (ESC O 5 P); others as a second parameter.
  const Parameters parameters = ParseParameters(bytes.substr(2, i - 2));
  const int modifiers = parameters.values.size() >= 2 ? parameters.Modifiers() : std::max(parameters.At(0, 1), 1) - 1;

  if (const auto key = LetterKey(final)) return Step::Take(length, WithModifiers(*key, modifiers));
  std::optional<Key> key;
  if (final == 'M') {
    key = Key::Char(13);  // keypad Enter
  } else if (final >= 'j' && final <= 'y') {
    // The keypad in application mode: * + , - . / and the digits.
    static constexpr std::string_view kKeypad = "*+,-./0123456789";
    key = Key::Char(static_cast<std::uint8_t>(kKeypad[final - 'j']));
  } else if (final == 'X') {
    key = Key::Char('=');
  } else if (final == 'c') {
    key = Ext(ExtendedKey::CtrlRight);  // rxvt
  } else if (final == 'd') {
    key = Ext(ExtendedKey::CtrlLeft);  // rxvt
  }
  if (!key || (modifiers & ~kLockBits) != 0) return Step::Take(length, kIgnored);
  return Step::Take(length, key);
}

KeyDecoder::Step KeyDecoder::DecodeCharacter(std::string_view bytes, bool force) const {
  const ReadCharacter read = charset_.Read(bytes);
  switch (read.kind) {
    case ReadCharacter::Kind::Incomplete:
      // Once the wait is over, an unfinished character is one broken sequence.
      return force ? Step::Take(bytes.size(), kUntypable) : Step::NeedMore();
    case ReadCharacter::Kind::Code:
      // A symbol whose code is a control code (the note U+266A is 13) cannot be typed as itself:
      // it would act as Enter or another key.
      return Step::Take(read.length, read.code >= 0x20 ? Key::Char(read.code) : kUntypable);
    case ReadCharacter::Kind::NoPlace:
    case ReadCharacter::Kind::Broken:
      break;
  }
  return Step::Take(read.length, kUntypable);
}

}  // namespace host
