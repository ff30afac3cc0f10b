// TerminalFeatures: the display's strings from terminfo, with the ANSI forms where it has none.
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "host/AnsiDisplay.h"

// <term.h> defines a macro for every capability name; it stays in this file.
#include <curses.h>
#include <term.h>
#undef bell  // a capability macro of <term.h>, and a member name here

namespace host {

namespace {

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

std::optional<std::string> StringCapability(const char* name) {
  char* value = tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return std::nullopt;
  return WithoutPadding(value);
}

}  // namespace

std::string ExpandTerminfo(const std::string& capability, int first, int second) {
  const char* expanded = tiparm(capability.c_str(), first, second);
  return expanded == nullptr ? std::string() : WithoutPadding(expanded);
}

TerminalFeatures TerminalFeatures::FromTerminfo(int fd) {
  TerminalFeatures features;
  const char* term = std::getenv("TERM");
  features.linuxConsole = term != nullptr && std::string_view(term).starts_with("linux");
  if (features.linuxConsole) {
    features.hideCursor = "\x1b[?25l\x1b[?1c";
    features.showCursor = "\x1b[?25h\x1b[?0c";
    features.resetCursorShape = "\x1b[?0c";  // the console's default cursor size
  }
  int status = 0;
  // The errret form: an unknown or missing TERM is reported here, not printed.
  if (term == nullptr || setupterm(nullptr, fd, &status) != OK) return features;

  int colours = tigetnum(const_cast<char*>("colors"));
  features.colours = colours > 0 ? colours : 8;
  features.backColourErase = tigetflag(const_cast<char*>("bce")) > 0;
  if (auto value = StringCapability("civis")) features.hideCursor = *value;
  if (auto value = StringCapability("cnorm")) features.showCursor = *value;
  if (auto value = StringCapability("sgr0")) features.resetAttributes = *value;
  if (auto value = StringCapability("bel")) features.bell = *value;
  // The ANSI forms are kept where terminfo agrees with them, so the common case needs no tiparm.
  if (auto value = StringCapability("cup"); value && ExpandTerminfo(*value, 4, 9) != "\x1b[5;10H") {
    features.cursorAddress = *value;
  }
  if (auto value = StringCapability("csr"); value && ExpandTerminfo(*value, 4, 9) != "\x1b[5;10r") {
    features.scrollRegion = *value;
  }
  if (auto value = StringCapability("Ss"); value && !features.linuxConsole &&
                                            ExpandTerminfo(*value, 4) != "\x1b[4 q") {
    features.cursorShape = *value;
    features.resetCursorShape = StringCapability("Se").value_or("");
  }
  return features;
}

}  // namespace host
