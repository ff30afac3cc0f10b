// orbiquil: fills in a form on the text screen and prints it.
// main builds the host objects, hands them to the services, runs the workflow and catches its end.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "console/LineEditor.h"
#include "console/TextScreen.h"
#include "devices/InputFile.h"
#include "devices/PrinterChannel.h"
#include "host/CommandLine.h"
#include "host/Descriptor.h"
#include "host/HostConsole.h"
#include "host/HostFiles.h"
#include "host/PrinterPorts.h"
#include "host/SystemClock.h"
#include "runtime/CommonEnd.h"
#include "runtime/ProgramEnd.h"
#include "workflow/FormWorkflow.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kPause = 500ms;
constexpr auto kKeyPromptPause = 200ms;

// The parts of the end that need the program's objects.
class ProgramEndSteps final : public runtime::EndSteps {
 public:
  ProgramEndSteps(host::HostConsole& console, console::TextScreen& screen,
                  devices::InputFiles& files, devices::PrinterChannel& printer)
      : console_(console), screen_(screen), files_(files), printer_(printer) {}

  void FlushScreen() override { screen_.Flush(); }
  void WriteConsole(std::string_view text) override { screen_.WriteConsole(text); }
  void CloseFiles() override {
    files_.CloseFile({});
    printer_.Close();
  }
  bool KeyPromptPossible() override { return console_.InputIsConsole() && console_.OutputIsConsole(); }
  void ShortPause() override { console_.Sleep(kKeyPromptPause); }
  void DiscardTypeAhead() override { console_.Keys().DiscardTypeAhead(); }
  void WaitForKey() override { console_.Keys().NextKey(); }
  void RestoreScreen() override {
    if (screen_.KeyLabelLine()) screen_.SetKeyLabelLine(false);
    screen_.SetCursorStyle(console::CursorStyle::Hidden);
    screen_.Flush();
  }
  void RestoreTerminal() override { console_.Restore(); }

 private:
  host::HostConsole& console_;
  console::TextScreen& screen_;
  devices::InputFiles& files_;
  devices::PrinterChannel& printer_;
};

// A failure before any screen exists: the message alone, on standard output.
int ReportWithoutScreen(const runtime::ProgramEnd& end) {
  host::WriteAll(STDOUT_FILENO, end.ConsoleText());
  return end.ExitStatus();
}

int Run(int argc, char** argv) {
  // --help and --version are answered before the terminal is touched.
  if (host::CommandLineRequest request = host::RequestOf(argc, argv);
      request != host::CommandLineRequest::Form) {
    return host::AnswerRequest(request, ORBIQUIL_VERSION);
  }

  std::optional<host::HostConsole> console;
  try {
    try {
      console.emplace();
    } catch (const std::bad_alloc&) {
      runtime::FailWithoutAddress("Out of memory");
    }
  } catch (const runtime::ProgramEnd& end) {
    return ReportWithoutScreen(end);
  }

  console::CursorPosition start = console->StartCursor();
  console::TextScreen screen(console->Display(), console->RedirectedOutput(), start.row, start.column);
  console::LineEditor editor(screen, console->Keys());
  host::HostFiles fileSystem;
  devices::InputFiles files(fileSystem, console->Keys());
  std::unique_ptr<devices::PrinterPort> port = host::MakePrinterPort(std::getenv("ORBIQUIL_PRINTER"));
  devices::PrinterChannel printer(*port);
  host::SystemClock clock;
  workflow::Services services{screen, editor, files, printer, clock, [&] {
                                screen.Flush();
                                console->Sleep(kPause);
                              }};
  ProgramEndSteps steps(*console, screen, files, printer);

  try {
    try {
      workflow::FormWorkflow(workflow::CommandArgument(host::LocaleTextToCp437(workflow::CommandTail(argc, argv))), services);
    } catch (const std::bad_alloc&) {
      runtime::RaiseError(runtime::ErrorNumber::OutOfMemory);
    }
  } catch (const runtime::ProgramEnd& end) {
    return runtime::CommonEnd(end, steps);
  }
  return 0;  // not reached: the workflow always ends by a ProgramEnd
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }
