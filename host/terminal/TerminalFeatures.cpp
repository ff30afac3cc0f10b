// TerminalFeatures: the display's strings from terminfo, with the ANSI forms where it has none.
#include "host/terminal/TerminalFeatures.h"

#include "host/terminal/Terminfo.h"

namespace host {

TerminalFeatures TerminalFeatures::FromTerminfo(const TerminfoCapabilities& entry, std::string_view term,
                                                std::string_view codeset) {
  TerminalFeatures features;
  features.codeset = codeset;
  features.linuxConsole = term.starts_with("linux");
  if (features.linuxConsole) {
    features.hideCursor = "\x1b[?25l\x1b[?1c";
    features.showCursor = "\x1b[?25h\x1b[?0c";
    features.resetCursorShape = "\x1b[?0c";  // the console's default cursor size
  }
  if (!entry.known) return features;

  features.lineDrawingPairs = entry.lineDrawingPairs.value_or("");
  features.enterLineDrawing = entry.enterLineDrawing.value_or("");
  features.exitLineDrawing = entry.exitLineDrawing.value_or("");
  features.enableLineDrawing = entry.enableLineDrawing.value_or("");
  // An entry without colours has none (vt100); without cursor addressing it cannot show the screen.
  features.colours = entry.colours.value_or(0);
  features.cursorAddressing = entry.cursorAddress.has_value();
  features.backColourErase = entry.backColourErase;
  features.autoWrap = entry.autoWrap;
  if (entry.hideCursor) features.hideCursor = *entry.hideCursor;
  if (entry.showCursor) features.showCursor = *entry.showCursor;
  if (entry.resetAttributes) features.resetAttributes = *entry.resetAttributes;
  if (entry.bell) features.bell = *entry.bell;
  // The ANSI forms are kept where terminfo agrees with them, so the common case needs no tiparm.
  if (const auto& value = entry.cursorAddress; value && ExpandTerminfo(*value, 4, 9) != "\x1b[5;10H") {
    features.cursorAddress = *value;
  }
  if (const auto& value = entry.scrollRegion; value && ExpandTerminfo(*value, 4, 9) != "\x1b[5;10r") {
    features.scrollRegion = *value;
  }
  if (const auto& value = entry.cursorShape;
      value && !features.linuxConsole && ExpandTerminfo(*value, 4) != "\x1b[4 q") {
    features.cursorShape = *value;
    features.resetCursorShape = entry.resetCursorShape.value_or("");
  }
  return features;
}

}  // namespace host
