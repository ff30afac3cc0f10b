// FormWorkflow: the program's run from the command argument to its end, as one state machine.
#pragma once

#include <functional>
#include <string_view>

#include "console/LineEditor.h"
#include "console/TextScreen.h"
#include "devices/Clock.h"
#include "devices/InputFile.h"
#include "devices/PrinterChannel.h"
#include "devices/Strings.h"
#include "runtime/Text.h"
#include "workflow/Form.h"
#include "workflow/FormData.h"

namespace workflow {

enum class WorkflowState { UsageScreen, ReadingScreen, EntryPages, PrintStep, MenuScreen, ExitScreen };

// The services the workflow calls; main builds them over the host.
struct Services {
  console::TextScreen& screen;
  console::LineEditor& editor;
  devices::InputFiles& files;
  devices::PrinterChannel& printer;
  devices::Clock& clock;
  // Flushes the screen and waits a while, reading nothing.
  std::function<void()> pause;
  devices::DateStyle dateStyle = devices::DateStyle::MonthDayYear;
  // The copies printed of each new form (--copies); a carbon copy from the menu is one more.
  int copies = 1;
  // A batch (--answers): the answers and the menu's choices come from its records, and nothing
  // waits. Null for a form filled in on the screen.
  FormBatch* batch = nullptr;
  // The record the answers of each new form are appended to (--record), or null.
  FormRecord* record = nullptr;
  // The answers each new form starts from (--prefill), or null.
  FormPrefill* prefill = nullptr;
};

// The program's arguments joined by single blanks: what stands for the command tail.
runtime::Text CommandTail(int argc, const char* const* argv);

// The argument as the program takes it from the command tail: leading blanks skipped, cut at the
// first CR or NUL, letters a to z raised to upper case, everything else kept.
runtime::Text CommandArgument(std::string_view commandTail);

// Runs the states until the program ends; every path ends by throwing runtime::ProgramEnd.
[[noreturn]] void FormWorkflow(const runtime::Text& argument, Services& services);

}  // namespace workflow
