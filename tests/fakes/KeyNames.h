// Keys as short names, so that a failing test shows what came out.
#pragma once

#include <string>
#include <vector>

#include "console/Key.h"

namespace fakes {

// Turns a key into text for comparison: a character key gives its decimal code, so Enter (13)
// reads Char13; another gives its table name plus any number and character it carries.
inline std::string KeyName(const console::Key& key) {
  static const char* const kNames[] = {
      "None",      "Up",        "Down",         "Left",     "Right",        "Home",
      "End",       "PageUp",    "PageDown",     "Insert",   "Delete",       "CtrlLeft",
      "CtrlRight", "CtrlHome",  "CtrlEnd",      "CtrlPageUp", "CtrlPageDown", "ShiftTab",
      "CtrlPrtSc", "Ctrl2",     "F",            "ModF",     "Alt",          "CtrlBreak",
      "Untypable", "Other",
  };
  if (key.IsCharacter()) return "Char" + std::to_string(key.character);
  // The enumerator's value is the index, so kNames must follow the enumeration's order.
  std::string name = kNames[static_cast<int>(key.extended)];
  // Zero adds nothing: F with number 5 reads F5.
  if (key.number != 0) name += std::to_string(key.number);
  if (key.character != 0) name += "/char" + std::to_string(key.character);
  return name;
}

// Keeps order and duplicates; no keys give an empty list.
inline std::vector<std::string> KeyNames(const std::vector<console::Key>& keys) {
  std::vector<std::string> names;
  for (const console::Key& key : keys) names.push_back(KeyName(key));
  return names;
}

}  // namespace fakes
