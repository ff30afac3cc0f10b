// Terminfo: the key strings and the display's capabilities, read from the terminal's entry.
#include "host/terminal/Terminfo.h"

#include <array>
#include <string_view>

// <term.h> defines a macro for every capability name (lines, columns, bell and the rest); it
// stays in this file.
#include <term.h>
#undef bell  // a capability macro of <term.h>, and a member name here

namespace host {

using console::ExtendedKey;
using console::Key;

namespace {

constexpr Key Ext(ExtendedKey key, std::uint8_t number = 0) { return Key::Ext(key, number); }

// Padding ("$<5>") is for tputs on slow lines; the program writes the strings itself.
std::string WithoutPadding(std::string_view text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == '<') {
      auto end = text.find('>', i);
      if (end != std::string_view::npos) {
        i = end;
        continue;
      }
    }
    plain += text[i];
  }
  return plain;
}

// Null: the terminal lacks it; (char*)-1: no such string capability.
const char* RawString(const char* name) {
  const char* value = tigetstr(name);
  return value == reinterpret_cast<const char*>(-1) ? nullptr : value;
}

std::optional<std::string> StringCapability(const char* name) {
  const char* value = RawString(name);
  if (value == nullptr) return std::nullopt;
  return WithoutPadding(value);
}

// Loads the entry for term into a terminal of its own, runs read on it, and puts back whatever
// was loaded before, so no terminal stays allocated behind the caller's back. Null when the entry
// cannot be loaded (the errret form: an unknown terminal is reported here, not printed).
template <typename Read>
auto WithTerminal(const char* term, int fd, Read read) -> std::optional<decltype(read())> {
  TERMINAL* const previous = cur_term;
  int status = 0;
  std::optional<decltype(read())> result;
  if (setupterm(term, fd, &status) == 0) result = read();  // 0 is OK
  TERMINAL* const ours = set_curterm(previous);
  if (ours != nullptr && ours != previous) del_curterm(ours);
  return result;
}

// The key capabilities and the PC keys they stand for.
struct KeyCapability {
  const char* name;
  Key key;
};
constexpr std::array kKeyCapabilities = {
    KeyCapability{"kcuu1", Ext(ExtendedKey::Up)},        KeyCapability{"kcud1", Ext(ExtendedKey::Down)},
    KeyCapability{"kcub1", Ext(ExtendedKey::Left)},      KeyCapability{"kcuf1", Ext(ExtendedKey::Right)},
    KeyCapability{"khome", Ext(ExtendedKey::Home)},      KeyCapability{"kend", Ext(ExtendedKey::End)},
    KeyCapability{"kich1", Ext(ExtendedKey::Insert)},    KeyCapability{"kdch1", Ext(ExtendedKey::Delete)},
    KeyCapability{"kpp", Ext(ExtendedKey::PageUp)},      KeyCapability{"knp", Ext(ExtendedKey::PageDown)},
    KeyCapability{"kcbt", Ext(ExtendedKey::ShiftTab)},   KeyCapability{"kent", Key::Char(13)},
    KeyCapability{"kLFT5", Ext(ExtendedKey::CtrlLeft)},  KeyCapability{"kRIT5", Ext(ExtendedKey::CtrlRight)},
    KeyCapability{"kHOM5", Ext(ExtendedKey::CtrlHome)},  KeyCapability{"kEND5", Ext(ExtendedKey::CtrlEnd)},
    KeyCapability{"kPRV5", Ext(ExtendedKey::CtrlPageUp)}, KeyCapability{"kNXT5", Ext(ExtendedKey::CtrlPageDown)},
    KeyCapability{"kf1", Ext(ExtendedKey::Function, 1)},   KeyCapability{"kf2", Ext(ExtendedKey::Function, 2)},
    KeyCapability{"kf3", Ext(ExtendedKey::Function, 3)},   KeyCapability{"kf4", Ext(ExtendedKey::Function, 4)},
    KeyCapability{"kf5", Ext(ExtendedKey::Function, 5)},   KeyCapability{"kf6", Ext(ExtendedKey::Function, 6)},
    KeyCapability{"kf7", Ext(ExtendedKey::Function, 7)},   KeyCapability{"kf8", Ext(ExtendedKey::Function, 8)},
    KeyCapability{"kf9", Ext(ExtendedKey::Function, 9)},   KeyCapability{"kf10", Ext(ExtendedKey::Function, 10)},
    KeyCapability{"kf11", Ext(ExtendedKey::Function, 11)}, KeyCapability{"kf12", Ext(ExtendedKey::Function, 12)},
    KeyCapability{"kbs", Key::Char(8)},
};

std::vector<KeyString> KeyStrings() {
  std::vector<KeyString> found;
  for (const auto& capability : kKeyCapabilities) {
    const char* value = RawString(capability.name);
    if (value != nullptr && *value != '\0') found.push_back({value, capability.key});
  }
  return found;
}

}  // namespace

TerminfoCapabilities ReadTerminfo(int fd, const char* term) {
  if (term == nullptr) return {};
  auto capabilities = WithTerminal(term, fd, [] {
    TerminfoCapabilities found;
    found.known = true;
    if (const int colours = tigetnum("colors"); colours > 0) found.colours = colours;
    found.backColourErase = tigetflag("bce") > 0;
    found.autoWrap = tigetflag("am") > 0;
    found.hideCursor = StringCapability("civis");
    found.showCursor = StringCapability("cnorm");
    found.resetAttributes = StringCapability("sgr0");
    found.bell = StringCapability("bel");
    found.cursorAddress = StringCapability("cup");
    found.scrollRegion = StringCapability("csr");
    found.cursorShape = StringCapability("Ss");
    found.resetCursorShape = StringCapability("Se");
    found.lineDrawingPairs = StringCapability("acsc");
    found.enterLineDrawing = StringCapability("smacs");
    found.exitLineDrawing = StringCapability("rmacs");
    found.enableLineDrawing = StringCapability("enacs");
    found.keyStrings = KeyStrings();
    return found;
  });
  return capabilities ? *capabilities : TerminfoCapabilities{};
}

std::string ExpandTerminfo(const std::string& capability, int first, int second) {
  const char* expanded = tiparm(capability.c_str(), first, second);
  return expanded == nullptr ? std::string() : WithoutPadding(expanded);
}

}  // namespace host
