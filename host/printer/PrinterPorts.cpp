// PrinterPorts: the choice of a port by the setting, made when the printer is opened, and the
// device conditions of a failed write.
#include "host/printer/PrinterPorts.h"

#include <errno.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "host/os/ParallelPort.h"
#include "host/printer/CairoLibrary.h"
#include "host/printer/DevicePort.h"
#include "host/printer/PdfPort.h"
#include "host/printer/PrinterPath.h"
#include "host/printer/SpoolerPort.h"
#include "host/printer/StandInFilePort.h"
#include "runtime/ErrorNumber.h"
#include "runtime/Text.h"

namespace host {

using devices::PortCondition;
using devices::PrinterPort;
using std::chrono::milliseconds;

namespace {

// The port the setting names, chosen at the opening: nothing is looked at before the first byte.
class ChosenAtOpen final : public PrinterPort {
 public:
  // `choose` gives an open port, or null for no printer.
  explicit ChosenAtOpen(std::function<std::unique_ptr<PrinterPort>()> choose) : choose_(std::move(choose)) {}

  bool Open() override {
    if (!chosen_) chosen_ = choose_();
    return chosen_ != nullptr;
  }
  PortCondition Send(std::uint8_t byte) override { return chosen_ ? chosen_->Send(byte) : PortCondition::NoUnit; }
  PortCondition EndOfJob() override { return chosen_ ? chosen_->EndOfJob() : PortCondition::Ok; }
  PortCondition EndOfRun() override { return chosen_ ? chosen_->EndOfRun() : PortCondition::Ok; }
  void Close() override {
    if (chosen_) chosen_->Close();
  }
  std::string EndNote() const override { return chosen_ ? chosen_->EndNote() : std::string(); }

 private:
  std::function<std::unique_ptr<PrinterPort>()> choose_;
  std::unique_ptr<PrinterPort> chosen_;
};

// A new stand-in file is made only for a path with a slash in it: a bare word ("lp0", a misspelt
// spooler word) that names no file is no printer rather than a file nobody asked for.
bool NamesNewFile(const std::string& path) { return path.find('/') != std::string::npos; }

// The printer at `path`: a character device, or a regular file that stands in for the printer
// (the first copy goes to this opening, later copies open the name again). A link or a file in a
// shared directory that the rule for such directories refuses leaves a stand-in file whose every
// copy is refused.
std::unique_ptr<PrinterPort> OpenPathPort(const std::string& path, PrintRun run, milliseconds sendTimeout) {
  PathOpening opening = OpenPrinterPath(path, NamesNewFile(path));
  if (opening.refused) return MakeStandInFilePort(path, Descriptor(), sendTimeout, run);
  if (!opening.fd.Valid()) return nullptr;
  struct stat st {};
  if (::fstat(opening.fd.Get(), &st) != 0) return nullptr;
  if (S_ISREG(st.st_mode)) return MakeStandInFilePort(path, std::move(opening.fd), sendTimeout, run);
  if (S_ISCHR(st.st_mode)) return MakeDevicePort(std::move(opening.fd), st, sendTimeout);
  return nullptr;
}

// Nothing set: the parallel printer when it is a present printer, else the spooler's default
// queue as text.
std::unique_ptr<PrinterPort> OpenDefaultPort(PrintRun run, milliseconds sendTimeout) {
  struct stat st {};
  const char* parallelPrinter = DefaultParallelPrinter();
  if (parallelPrinter != nullptr && ::stat(parallelPrinter, &st) == 0 && S_ISCHR(st.st_mode)) {
    if (auto device = OpenPathPort(parallelPrinter, run, sendTimeout)) return device;
  }
  auto spooler = MakeSpoolerPort("", false, run);
  if (!spooler->Open()) return nullptr;
  return spooler;
}

// "cups", "cups:QUEUE", "cups-raw", "cups-raw:QUEUE", the word in any case: the queue after the
// colon, or nothing.
std::optional<std::string> SpoolerQueue(std::string_view setting, std::string_view scheme) {
  if (setting.size() < scheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (runtime::UpperCase(setting[i]) != runtime::UpperCase(scheme[i])) return std::nullopt;
  }
  std::string_view rest = setting.substr(scheme.size());
  if (rest.empty()) return std::string();
  if (rest.front() != ':') return std::nullopt;
  return std::string(rest.substr(1));
}

bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (runtime::UpperCase(a[i]) != runtime::UpperCase(b[i])) return false;
  }
  return true;
}

// "pdf:PATH", the word in any case: the path, or nothing.
std::optional<std::string> PdfPath(std::string_view setting) {
  constexpr std::string_view kScheme = "pdf:";
  if (setting.size() < kScheme.size() || !SameWord(setting.substr(0, kScheme.size()), kScheme)) return std::nullopt;
  return std::string(setting.substr(kScheme.size()));
}

// ORBIQUIL_PAPER, "a4" or "letter" in any case, over the locale's paper; nothing for another value.
std::optional<Paper> PaperOf(const char* setting) {
  std::string_view value = setting == nullptr ? std::string_view() : std::string_view(setting);
  if (value.empty()) return LocalePaper();
  if (SameWord(value, "a4")) return Paper::A4;
  if (SameWord(value, "letter")) return Paper::Letter;
  return std::nullopt;
}

}  // namespace

std::optional<PrinterRefusal> RefusePrinterSettings(const char* printer, const char* paper) {
  if (!PaperOf(paper)) {
    return PrinterRefusal{2, "ORBIQUIL_PAPER=" + std::string(paper) + ": not a paper size (a4 or letter)"};
  }
  std::optional<std::string> path = PdfPath(printer == nullptr ? "" : printer);
  if (!path) return std::nullopt;
  if (path->empty()) return PrinterRefusal{2, "ORBIQUIL_PRINTER=pdf: names no file (pdf:FILE.pdf, or pdf:FOLDER/)"};
  struct stat st {};
  if (path->back() != '/' && ::lstat(path->c_str(), &st) == 0) {
    return PrinterRefusal{static_cast<int>(runtime::ErrorNumber::FileAlreadyExists),
                          std::string(runtime::ErrorMessage(runtime::ErrorNumber::FileAlreadyExists)) + ": " + *path};
  }
  const std::string unavailable(runtime::ErrorMessage(runtime::ErrorNumber::DeviceUnavailable));
  const CairoLibrary* library = LoadCairoLibrary();
  if (library == nullptr) {
    return PrinterRefusal{static_cast<int>(runtime::ErrorNumber::DeviceUnavailable),
                          unavailable + ": printing to a PDF needs cairo: install " + kCairoPackage};
  }
  if (PrinterFontFace(*library) == nullptr) {
    return PrinterRefusal{
        static_cast<int>(runtime::ErrorNumber::DeviceUnavailable),
        unavailable + ": printing to a PDF needs a monospaced font with every PC character: install " + kFontPackage};
  }
  return std::nullopt;
}

PortCondition ConditionFromOpenError(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return PortCondition::Refused;
    default:
      return PortCondition::NoUnit;
  }
}

PortCondition ConditionFromErrno(int error) {
  switch (error) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case ETIMEDOUT:
    case EBUSY:
      return PortCondition::NotReady;
    case ENOSPC:
      return PortCondition::OutOfPaper;
    case EIO:
      return PortCondition::WriteFault;
    case ENODEV:
    case ENXIO:
      return PortCondition::NoUnit;
    case EROFS:
    case EACCES:
    case EPERM:
      return PortCondition::Refused;
    default:
      return PortCondition::Other;
  }
}

PortCondition ConditionFromPortStatus(const PortStatus& status) {
  if (status.paperOut) return PortCondition::OutOfPaper;
  if (status.fault) return PortCondition::WriteFault;
  return PortCondition::Ok;
}

std::unique_ptr<PrinterPort> MakePrinterPort(const char* setting, milliseconds sendTimeout) {
  return MakePrinterPort(setting, PrintRun::Interactive, sendTimeout);
}

std::unique_ptr<PrinterPort> MakePrinterPort(const char* setting, PrintRun run, milliseconds sendTimeout) {
  std::string_view value = setting == nullptr ? std::string_view() : std::string_view(setting);
  if (value.empty()) {
    return std::make_unique<ChosenAtOpen>([run, sendTimeout] { return OpenDefaultPort(run, sendTimeout); });
  }
  if (auto queue = SpoolerQueue(value, "cups-raw")) return MakeSpoolerPort(*queue, true, run);
  if (auto queue = SpoolerQueue(value, "cups")) return MakeSpoolerPort(*queue, false, run);
  if (auto path = PdfPath(value)) {
    // Found at start (RefusePrinterSettings); without them the printer is unavailable.
    const CairoLibrary* library = LoadCairoLibrary();
    cairo::FontFace* font = library == nullptr ? nullptr : PrinterFontFace(*library);
    std::optional<Paper> paper = PaperOf(std::getenv("ORBIQUIL_PAPER"));
    if (font == nullptr || path->empty() || !paper) return std::make_unique<ChosenAtOpen>([] { return nullptr; });
    return MakePdfPort(*path, *paper, run == PrintRun::Batch ? PdfWriting::AtEnd : PdfWriting::EachPrintout,
                       *library, font);
  }
  return std::make_unique<ChosenAtOpen>(
      [path = std::string(value), run, sendTimeout] { return OpenPathPort(path, run, sendTimeout); });
}

}  // namespace host
