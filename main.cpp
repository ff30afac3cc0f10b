// orbiquil: fills in a form on the text screen and prints it.
// main builds the host objects, hands them to the services, runs the workflow and catches its end.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "console/LineEditor.h"
#include "console/TextScreen.h"
#include "devices/InputFile.h"
#include "devices/PrinterChannel.h"
#include "host/files/CommandLine.h"
#include "host/os/Descriptor.h"
#include "host/terminal/Cp437Glyphs.h"
#include "host/terminal/HostConsole.h"
#include "host/files/HostFiles.h"
#include "host/printer/PrinterPorts.h"
#include "host/os/StandardStreams.h"
#include "host/os/SystemClock.h"
#include "runtime/CommonEnd.h"
#include "runtime/MemoryReserve.h"
#include "runtime/ProgramEnd.h"
#include "workflow/DefinitionCheck.h"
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

// Everything the workflow uses, built once the console is set up.
class Program {
 public:
  explicit Program(host::HostConsole& console)
      : console_(console),
        screen_(console.Display(), console.RedirectedOutput(), console.StartCursor().row,
                console.StartCursor().column),
        editor_(screen_, console.Keys()),
        files_(fileSystem_, console.Keys()),
        port_(host::MakePrinterPort(std::getenv("ORBIQUIL_PRINTER"))),
        printer_(*port_),
        services_{screen_, editor_, files_, printer_, clock_,
                  [this] {
                    screen_.Flush();
                    console_.Sleep(kPause);
                  }},
        steps_(console, screen_, files_, printer_) {}

  // What the printer tells once the run is over and the terminal is put back.
  std::string PrinterNote() const { return port_->EndNote(); }

  int Run(int argc, char** argv) {
    try {
      try {
        runtime::Text tail = host::ArgumentInCp437(workflow::CommandTail(argc, argv));
        workflow::FormWorkflow(workflow::CommandArgument(tail), services_);
      } catch (const std::bad_alloc&) {
        // The reserve has been given up, so the report has room.
        runtime::RaiseError(runtime::ErrorNumber::OutOfMemory);
      }
    } catch (const runtime::ProgramEnd& end) {
      return Ended(end);
    } catch (const std::bad_alloc&) {
      // Not even the report could be made: the end without it, and the terminal put back.
      return Ended(
          runtime::ProgramEnd(runtime::EndKind::Error, static_cast<int>(runtime::ErrorNumber::OutOfMemory), {}));
    }
    return 0;  // not reached: the workflow always ends by a ProgramEnd
  }

 private:
  // The common end, then a redirected standard output that could not be written told (its last
  // bytes are written as the terminal is put back, at the end of the common end).
  int Ended(const runtime::ProgramEnd& end) {
    const int status = runtime::CommonEnd(end, steps_);
    return host::WithOutputFailure(status, console_.RedirectedOutputError());
  }

  host::HostConsole& console_;
  console::TextScreen screen_;
  console::LineEditor editor_;
  host::HostFiles fileSystem_;
  devices::InputFiles files_;
  std::unique_ptr<devices::PrinterPort> port_;
  devices::PrinterChannel printer_;
  host::SystemClock clock_;
  workflow::Services services_;
  ProgramEndSteps steps_;
};

// --check: the definition found and read as a run finds and reads it, told on standard output in
// the locale's character set, each code as the screen shows it, so no byte of the file reaches
// the reader's terminal as a control.
int CheckDefinition(int argc, char** argv) {
  try {
    host::HostFiles fileSystem;
    runtime::Text tail = host::ArgumentInCp437(host::CheckTail(argc, argv));
    runtime::Text report = workflow::CheckFormDefinition(workflow::CommandArgument(tail), fileSystem);
    const host::Cp437Glyphs glyphs(host::LocaleCodeset());
    std::string shown;
    for (char c : report) shown += c == '\n' ? std::string_view("\n") : glyphs[static_cast<std::uint8_t>(c)].bytes;
    return host::AnswerCheck(shown);
  } catch (const runtime::ProgramEnd& end) {
    return host::CheckFailed(end);
  }
}

int Run(int argc, char** argv) {
  // Without even the reserve there is no room for the text of a message made at run time.
  if (!runtime::TakeMemoryReserve()) {
    host::WriteAll(STDOUT_FILENO, "\r\nOut of memory\r\n");
    return runtime::kExitUnaddressed;
  }
  // --help, --version and --check are answered before the terminal is touched.
  if (host::CommandLineRequest request = host::RequestOf(argc, argv);
      request == host::CommandLineRequest::Check) {
    return CheckDefinition(argc, argv);
  } else if (request != host::CommandLineRequest::Form) {
    return host::AnswerRequest(request, ORBIQUIL_VERSION);
  }
  // Before the program opens anything. (--help and --version, which open nothing, write to the
  // streams as they are: an answer to a closed output is a failed write, and reported.)
  host::OpenClosedStandardStreams();
  // A printer setting the program cannot take is refused before the terminal is touched.
  if (auto refusal = host::RefusePrinterSettings(std::getenv("ORBIQUIL_PRINTER"), std::getenv("ORBIQUIL_PAPER"))) {
    host::WriteAll(STDERR_FILENO, "orbiquil: " + refusal->message + "\n");
    return refusal->status;
  }

  std::optional<host::HostConsole> console;
  std::optional<Program> program;
  try {
    try {
      console.emplace();
      program.emplace(*console);
    } catch (const std::bad_alloc&) {
      // What a half-made console had set up was undone as it unwound.
      runtime::FailWithoutAddress("Out of memory");
    }
  } catch (const runtime::ProgramEnd& end) {
    // No screen has been drawn: the terminal put back, then the message on a line of its own.
    if (console) console->Restore();
    return ReportWithoutScreen(end);
  }
  int status = program->Run(argc, argv);
  host::WriteAll(STDERR_FILENO, program->PrinterNote());
  return status;
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }
