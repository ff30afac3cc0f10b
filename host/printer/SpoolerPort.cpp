// SpoolerPort: the destination looked up at the opening, the job gathered and submitted at the end
// of each copy, each request through a child process.
#include "host/printer/SpoolerPort.h"

#include <unistd.h>

#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "host/os/Descriptor.h"
#include "host/printer/PrinterPorts.h"

#if ORBIQUIL_SPOOLER
#include "host/charset/Cp437.h"
#include "host/printer/CupsLibrary.h"
#include "host/printer/SpoolerChild.h"
#include "host/printer/SpoolerRequests.h"
#endif

namespace host {

using devices::PortCondition;

namespace {

#if ORBIQUIL_SPOOLER

void ReportOnStandardError(std::string_view what) {
  std::string line = "orbiquil: ";
  line += what;
  line += "\r\n";  // the terminal may still be raw
  WriteAll(STDERR_FILENO, line);
}

class SpoolerPort final : public devices::PrinterPort {
 public:
  SpoolerPort(std::string queue, bool raw, PrintRun run)
      : queue_(std::move(queue)), raw_(raw), batch_(run == PrintRun::Batch) {}
  ~SpoolerPort() override { Close(); }
  SpoolerPort(const SpoolerPort&) = delete;
  SpoolerPort& operator=(const SpoolerPort&) = delete;

  bool Open() override {
    if (destination_) return true;
    // Without the spooler's library there is no spooler to print to.
    if (LoadCupsLibrary() == nullptr) return false;
    std::optional<Destination> found =
        AskInChild<Destination>(kSpoolerTimeout, [this] { return LookUpDestination(queue_); });
    if (found && !found->queue.empty()) destination_ = std::move(found);
    return destination_.has_value();
  }

  PortCondition Send(std::uint8_t byte) override {
    if (!destination_) return PortCondition::NoUnit;
    try {
      // The line controls keep their meaning on the spooler's page: CR, LF and the form feed
      // that ends the page pass as they are; every other byte is its character.
      if (raw_ || byte == '\r' || byte == '\n' || byte == '\f') {
        job_ += static_cast<char>(byte);
      } else {
        job_ += Cp437ToUtf8(byte);
      }
    } catch (const std::bad_alloc&) {
      return PortCondition::Other;
    }
    return PortCondition::Ok;
  }

  PortCondition EndOfJob() override {
    if (!batch_) return Submit().condition;
    // A batch's copies follow one another in its one job; in a text job each copy's page ends at
    // its form feed, so the line end after it would put an empty line at the top of the next page.
    if (!raw_) TrimAfterFormFeed(job_);
    return PortCondition::Ok;
  }

  PortCondition EndOfRun() override { return Submit().condition; }

  void Close() override {
    if (!destination_) return;
    // The end is under way and can raise nothing more: a job the spooler refuses is told on
    // standard error rather than lost without a word. After SIGTERM, SIGHUP or SIGQUIT the end
    // does not wait for the spooler: a copy broken off then is not submitted.
    try {
      JobOutcome outcome = Submit();
      if (outcome.condition == PortCondition::NotReady) {
        ReportOnStandardError("print job not submitted: the spooler did not answer");
      } else if (outcome.condition != PortCondition::Ok) {
        ReportOnStandardError("print job not accepted by the spooler: " + outcome.message);
      }
    } catch (...) {
      // Out of memory, or a termination, at the very end: the job is lost.
    }
    destination_.reset();
  }

 private:
  JobOutcome Submit() {
    if (!destination_ || job_.empty()) return {};
    // Whatever the outcome, these bytes have had their one attempt: nothing is retried.
    std::string data;
    data.swap(job_);
    // A text job ends at its form feed: the line end after it would start a page of its own.
    if (!raw_) TrimAfterFormFeed(data);
    std::optional<JobOutcome> outcome = AskInChild<JobOutcome>(
        kSpoolerTimeout, [&] { return SubmitJob(*destination_, raw_, data, kTitle); });
    // No answer in time (or none whole): the spooler did not take the job.
    return outcome ? std::move(*outcome) : JobOutcome{PortCondition::NotReady, {}};
  }

  static void TrimAfterFormFeed(std::string& data) {
    if (data.size() >= 3 && data.compare(data.size() - 3, 3, "\f\r\n") == 0) data.resize(data.size() - 2);
  }

  static constexpr const char* kTitle = "Orbi-Quil form";

  std::string queue_;
  bool raw_;
  bool batch_;
  std::optional<Destination> destination_;  // set once open
  std::string job_;
};

#else

// Built without the spooler's headers: a spooler is never there, as when none is running.
class SpoolerPort final : public devices::PrinterPort {
 public:
  SpoolerPort(const std::string&, bool, PrintRun) {}
  bool Open() override { return false; }
  PortCondition Send(std::uint8_t) override { return PortCondition::NoUnit; }
  void Close() override {}
};

#endif

}  // namespace

std::unique_ptr<devices::PrinterPort> MakeSpoolerPort(std::string queue, bool raw, PrintRun run) {
  return std::make_unique<SpoolerPort>(std::move(queue), raw, run);
}

}  // namespace host
