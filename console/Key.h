// Key: one key press as the PC keyboard reports it, either a character code or an extended key.
#pragma once

#include <cstdint>

namespace console {

// Keys that produce no character. The line entry acts on each as its key table says.
enum class ExtendedKey : std::uint8_t {
  None,  // not extended: the key is its character code
  Up, Down, Left, Right, Home, End, PageUp, PageDown, Insert, Delete,
  CtrlLeft, CtrlRight, CtrlHome, CtrlEnd, CtrlPageUp, CtrlPageDown,
  ShiftTab, CtrlPrtSc, Ctrl2,
  Function,          // F1 to F12 alone (number holds 1 to 12)
  ModifiedFunction,  // Shift, Ctrl or Alt with a function key
  Alt,               // Alt with a letter, a digit, minus or equals
  CtrlBreak,         // Ctrl-Break: no character and no key code; also SIGINT sent from outside
  Untypable,         // a typed character that code page 437 has no place for, or bytes that are
                     // no character of the terminal's set: refused
  Other,             // any other key without a character: ignored
};

struct Key {
  ExtendedKey extended = ExtendedKey::None;
  std::uint8_t character = 0;  // the code when not extended: Enter is 13, Ctrl-A is 1, and so on
  std::uint8_t number = 0;     // the function key's number, where there is one

  static constexpr Key Char(std::uint8_t code) { return Key{ExtendedKey::None, code, 0}; }
  static constexpr Key Ext(ExtendedKey key, std::uint8_t number = 0) { return Key{key, 0, number}; }
  bool IsCharacter() const { return extended == ExtendedKey::None; }
  friend bool operator==(const Key&, const Key&) = default;
};

}  // namespace console
