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
#include "console/NullDisplay.h"
#include "console/TextScreen.h"
#include "devices/InputFile.h"
#include "devices/PrinterChannel.h"
#include "host/data/DataFiles.h"
#include "host/files/CommandLine.h"
#include "host/os/Descriptor.h"
#include "host/os/Signals.h"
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
#include "workflow/FormData.h"
#include "workflow/FormWorkflow.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kPause = 500ms;
constexpr auto kKeyPromptPause = 200ms;

// Code page 437 text as the locale's character set shows it, each code as its glyph, line ends kept.
std::string InLocale(std::string_view text) {
  static const host::Cp437Glyphs glyphs(host::LocaleCodeset());
  std::string shown;
  for (char c : text) shown += c == '\n' ? std::string_view("\n") : glyphs[static_cast<std::uint8_t>(c)].bytes;
  return shown;
}

// A refusal's lines on standard error.
void TellOnStandardError(std::string_view lines) { host::WriteAll(STDERR_FILENO, InLocale(lines)); }

// The data files of the command line, opened as the run needs them.
struct DataOptions {
  std::optional<std::string> record;
  std::optional<std::string> prefill;
  int copies = 1;
  devices::DateStyle dateStyle = devices::DateStyle::MonthDayYear;
};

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
  void TellRefusal(std::string_view lines) override { TellOnStandardError(lines); }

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
  Program(host::HostConsole& console, const DataOptions& options)
      : console_(console),
        options_(options),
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
                  },
                  options.dateStyle, options.copies},
        steps_(console, screen_, files_, printer_) {}

  // What the printer tells once the run is over and the terminal is put back.
  std::string PrinterNote() const { return port_->EndNote(); }

  int Run(const std::string& commandTail) {
    try {
      try {
        std::optional<workflow::FormRecord> record;
        std::optional<workflow::FormPrefill> prefill;
        std::unique_ptr<devices::RecordFile> recordFile;
        if (options_.record) {
          recordFile = host::OpenRecordFile(*options_.record);
          record.emplace(*recordFile, host::ArgumentInCp437(*options_.record));
          services_.record = &*record;
        }
        if (options_.prefill) {
          prefill.emplace([path = *options_.prefill] { return host::OpenDataFile(path, true); },
                          host::ArgumentInCp437(*options_.prefill));
          services_.prefill = &*prefill;
        }
        runtime::Text tail = host::ArgumentInCp437(commandTail);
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
  DataOptions options_;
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
int CheckDefinition(const std::string& commandTail) {
  try {
    host::HostFiles fileSystem;
    runtime::Text tail = host::ArgumentInCp437(commandTail);
    runtime::Text report = workflow::CheckFormDefinition(workflow::CommandArgument(tail), fileSystem);
    return host::AnswerCheck(InLocale(report));
  } catch (const runtime::ProgramEnd& end) {
    return host::CheckFailed(end);
  }
}

// Keys that never come: a batch has no terminal.
class NoKeys final : public console::KeySource {
 public:
  std::optional<console::Key> NextKey() override { return std::nullopt; }
  bool KeyWaiting() override { return false; }
  void DiscardTypeAhead() override {}
  bool Redirected() const override { return true; }
};

// The progress of a long batch on standard error, when that is a terminal: one line, written
// again as each hundredth of the forms is printed, and ended when the run ends.
class Progress {
 public:
  static constexpr long kLong = 100;  // forms; a shorter batch shows no progress

  Progress() : terminal_(::isatty(STDERR_FILENO) == 1) {}

  void Tell(long printed, long total) {
    if (!terminal_ || total < kLong) return;
    long hundredth = printed * 100 / total;
    if (shown_ && hundredth == lastHundredth_ && printed != total) return;
    lastHundredth_ = hundredth;
    shown_ = true;
    std::string line = "\rorbiquil: " + std::to_string(printed) + " of " + std::to_string(total) +
                       " forms printed (" + std::to_string(hundredth) + "%)";
    host::WriteAll(STDERR_FILENO, line);
  }
  // Ends the line, so that what follows starts on a line of its own.
  void Finish() {
    if (shown_) host::WriteAll(STDERR_FILENO, "\n");
    shown_ = false;
  }

 private:
  bool terminal_;
  bool shown_ = false;
  long lastHundredth_ = -1;
};

// The end of a batch: no screen, no key prompt; the report on standard error, with how many forms
// were printed whole and how to print the rest.
class BatchEndSteps final : public runtime::EndSteps {
 public:
  BatchEndSteps(devices::InputFiles& files, devices::PrinterChannel& printer, Progress& progress)
      : files_(files), printer_(printer), progress_(progress) {}

  void SetBatch(const workflow::FormBatch* batch, long from) {
    batch_ = batch;
    from_ = from;
  }

  void FlushScreen() override {}
  void WriteConsole(std::string_view text) override {
    progress_.Finish();
    // The report line without its CR LF frame, as a message of the program.
    std::string message;
    for (char c : text) {
      if (c != '\r' && c != '\n') message += c;
    }
    TellOnStandardError("orbiquil: " + message + "\n" + PrintedNote());
  }
  void CloseFiles() override {
    files_.CloseFile({});
    printer_.Close();
  }
  bool KeyPromptPossible() override { return false; }
  void ShortPause() override {}
  void DiscardTypeAhead() override {}
  void WaitForKey() override {}
  void RestoreScreen() override {}
  void RestoreTerminal() override { progress_.Finish(); }
  void TellRefusal(std::string_view lines) override { TellOnStandardError(std::string(lines) + PrintedNote()); }

 private:
  // Once printing has begun: the forms printed whole, and where the rest begins.
  std::string PrintedNote() const {
    if (batch_ == nullptr || batch_->Current() < from_) return {};
    long printed = batch_->Printed();
    std::string note = "orbiquil: " + std::to_string(printed) + " of " + std::to_string(batch_->Total()) +
                       " forms printed whole";
    if (printed < batch_->Total()) note += "; --from " + std::to_string(from_ + printed) + " prints the rest";
    return note + "\n";
  }

  devices::InputFiles& files_;
  devices::PrinterChannel& printer_;
  Progress& progress_;
  const workflow::FormBatch* batch_ = nullptr;
  long from_ = 1;
};

// --answers: one printed form for each record of the data, without a terminal. The workflow runs
// its states as ever; the batch gives the answers and the menu's choices, and nothing waits.
class BatchProgram {
 public:
  BatchProgram(const DataOptions& options, std::string data, long from)
      : options_(options),
        data_(std::move(data)),
        from_(from),
        screen_(display_, nullptr),
        editor_(screen_, keys_),
        files_(fileSystem_, keys_),
        port_(host::MakePrinterPort(std::getenv("ORBIQUIL_PRINTER"), host::PrintRun::Batch)),
        printer_(*port_),
        services_{screen_, editor_, files_, printer_, clock_, [] {}, options.dateStyle, options.copies},
        steps_(files_, printer_, progress_) {}

  // What the printer tells once the run is over.
  std::string PrinterNote() const { return port_->EndNote(); }

  int Run(const std::string& commandTail) {
    try {
      try {
        std::unique_ptr<devices::DataFile> data = host::OpenDataFile(data_);
        workflow::FormBatch batch(*data, host::ArgumentInCp437(data_), from_,
                                  [this](long printed, long total) { progress_.Tell(printed, total); });
        steps_.SetBatch(&batch, from_);
        services_.batch = &batch;
        std::optional<workflow::FormRecord> record;
        std::unique_ptr<devices::RecordFile> recordFile;
        if (options_.record) {
          recordFile = host::OpenRecordFile(*options_.record);
          record.emplace(*recordFile, host::ArgumentInCp437(*options_.record));
          services_.record = &*record;
        }
        try {
          runtime::Text tail = host::ArgumentInCp437(commandTail);
          workflow::FormWorkflow(workflow::CommandArgument(tail), services_);
        } catch (const runtime::ProgramEnd& end) {
          // The end is run while the batch can still tell how far it came.
          return runtime::CommonEnd(end, steps_);
        }
      } catch (const std::bad_alloc&) {
        runtime::RaiseError(runtime::ErrorNumber::OutOfMemory);
      }
    } catch (const runtime::ProgramEnd& end) {
      return runtime::CommonEnd(end, steps_);
    } catch (const std::bad_alloc&) {
      return runtime::CommonEnd(
          runtime::ProgramEnd(runtime::EndKind::Error, static_cast<int>(runtime::ErrorNumber::OutOfMemory), {}),
          steps_);
    }
    return 0;  // not reached: the workflow always ends by a ProgramEnd
  }

 private:
  DataOptions options_;
  std::string data_;
  long from_;
  console::NullDisplay display_;
  NoKeys keys_;
  Progress progress_;
  console::TextScreen screen_;
  console::LineEditor editor_;
  host::HostFiles fileSystem_;
  devices::InputFiles files_;
  std::unique_ptr<devices::PrinterPort> port_;
  devices::PrinterChannel printer_;
  host::SystemClock clock_;
  workflow::Services services_;
  BatchEndSteps steps_;
};

int Run(int argc, char** argv) {
  // Without even the reserve there is no room for the text of a message made at run time.
  if (!runtime::TakeMemoryReserve()) {
    host::WriteAll(STDOUT_FILENO, "\r\nOut of memory\r\n");
    return runtime::kExitUnaddressed;
  }
  // --help, --version and --check are answered, and a line or a setting the program cannot take
  // refused, before anything is opened and the terminal is touched.
  const host::CommandLine line = host::ParseCommandLine(argc, argv);
  if (line.request == host::CommandLineRequest::Help || line.request == host::CommandLineRequest::Version) {
    return host::AnswerRequest(line.request, ORBIQUIL_VERSION);
  }
  if (!line.fault.empty()) return host::RefuseCommandLine(line.fault);
  if (line.request == host::CommandLineRequest::Check) return CheckDefinition(line.tail);
  DataOptions options{line.record, line.prefill, line.copies};
  const char* dateSetting = std::getenv("ORBIQUIL_DATE");
  if (std::optional<devices::DateStyle> style = host::DateStyleOf(dateSetting)) {
    options.dateStyle = *style;
  } else {
    return host::RefuseCommandLine("ORBIQUIL_DATE is us (MM-DD-YYYY, as when unset) or iso (YYYY-MM-DD), not '" +
                                   std::string(dateSetting) + "'");
  }
  // Before the program opens anything. (--help and --version, which open nothing, write to the
  // streams as they are: an answer to a closed output is a failed write, and reported.)
  host::OpenClosedStandardStreams();
  // A printer setting the program cannot take is refused before the terminal is touched.
  if (auto refusal = host::RefusePrinterSettings(std::getenv("ORBIQUIL_PRINTER"), std::getenv("ORBIQUIL_PAPER"))) {
    host::WriteAll(STDERR_FILENO, "orbiquil: " + refusal->message + "\n");
    return refusal->status;
  }

  if (line.answers) {
    host::PrepareSignalsWithoutTerminal();
    std::optional<BatchProgram> batch;
    try {
      batch.emplace(options, *line.answers, line.from);
    } catch (const std::bad_alloc&) {
      host::WriteAll(STDERR_FILENO, "orbiquil: Out of memory\n");
      return runtime::kExitUnaddressed;
    }
    int status = batch->Run(line.tail);
    host::WriteAll(STDERR_FILENO, batch->PrinterNote());
    return status;
  }

  std::optional<host::HostConsole> console;
  std::optional<Program> program;
  try {
    try {
      console.emplace();
      program.emplace(*console, options);
    } catch (const std::bad_alloc&) {
      // What a half-made console had set up was undone as it unwound.
      runtime::FailWithoutAddress("Out of memory");
    }
  } catch (const runtime::ProgramEnd& end) {
    // No screen has been drawn: the terminal put back, then the message on a line of its own.
    if (console) console->Restore();
    return ReportWithoutScreen(end);
  }
  int status = program->Run(line.tail);
  host::WriteAll(STDERR_FILENO, program->PrinterNote());
  return status;
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }
