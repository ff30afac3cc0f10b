// StandInFilePort: the file opened by name at each copy's first byte and held under a lock on the
// whole file to its end (host/os/FileLocks.h), so that copies of instances printing at once follow one another whole
// and a copy after the file was rotated or deleted lands in the file that has the name then.
#include "host/printer/StandInFilePort.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "host/os/FileLocks.h"
#include "host/os/Signals.h"
#include "host/os/Wait.h"
#include "host/printer/PrinterPath.h"
#include "host/printer/PrinterPorts.h"

namespace host {

using devices::PortCondition;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace {

// The longest pause between two tries for a lock another program holds.
constexpr milliseconds kLockRetryMax{20};
// A copy's bytes are gathered up to this many and written together; a longer copy is written in
// pieces of this size.
constexpr std::size_t kGatherSize = 64 * 1024;
// In a batch, the copies written under one opening and one lock.
constexpr int kBatchCopiesHeld = 100;

// How a stand-in file refuses to be opened for a copy: a write refused, or the rule for shared
// directories, is the file's own doing; anything else (gone, a directory, a pipe) leaves no printer.
PortCondition ConditionFromOpening(const PathOpening& opening) {
  return opening.refused ? PortCondition::Refused : ConditionFromOpenError(opening.error);
}

class StandInFilePort final : public devices::PrinterPort {
 public:
  StandInFilePort(std::string path, Descriptor first, milliseconds sendTimeout, PrintRun run)
      : path_(std::move(path)), sendTimeout_(sendTimeout), fd_(std::move(first)), batch_(run == PrintRun::Batch) {}
  ~StandInFilePort() override { Close(); }
  StandInFilePort(const StandInFilePort&) = delete;
  StandInFilePort& operator=(const StandInFilePort&) = delete;

  bool Open() override { return true; }

  // The bytes are gathered, not written one by one: the one-byte rule is a device's. Nothing waits
  // while bytes are gathered, so none waits unwritten.
  PortCondition Send(std::uint8_t byte) override {
    if (!copyUnderWay_) {
      if (PortCondition ready = StartCopy(); ready != PortCondition::Ok) return ready;
    }
    gathered_[gatheredCount_++] = static_cast<char>(byte);
    return gatheredCount_ == gathered_.size() ? WriteGathered() : PortCondition::Ok;
  }

  // The copy is written, and the file unlocked and closed, to be opened by name for the next one.
  PortCondition EndOfJob() override {
    PortCondition written = WriteGathered();
    // A batch keeps the file, and its locks, for its next copies, a run of them at a time, so
    // that another program printing to the file waits for a few copies, not for the batch.
    if (!batch_ || ++copiesHeld_ == kBatchCopiesHeld) EndCopy();
    return written;
  }

  PortCondition EndOfRun() override {
    PortCondition written = WriteGathered();
    EndCopy();
    return written;
  }

  // A copy broken off is written as far as it came.
  void Close() override {
    WriteGathered();  // at the end a failure is passed over: nothing more can be done
    EndCopy();
  }

 private:
  PortCondition StartCopy();
  bool TakeLocks(steady_clock::time_point deadline);
  PortCondition WriteGathered();

  // Whether the file we hold is still the one the walk along the path finds (the kernel's own links
  // resolved, every other link followed by its text, as at the opening).
  bool NameStillOurs() const {
    struct stat ours {}, now {};
    return FindPrinterPath(path_, now) && ::fstat(fd_.Get(), &ours) == 0 && ours.st_dev == now.st_dev &&
           ours.st_ino == now.st_ino;
  }

  void EndCopy() {
    fd_.Close();  // releases the lock
    copyUnderWay_ = false;
    copiesHeld_ = 0;
  }

  std::string path_;
  milliseconds sendTimeout_;
  Descriptor fd_;
  bool batch_;
  int copiesHeld_ = 0;  // in a batch: the copies written since the file was opened
  // The file is ours for the copy under way (locked, or on a file system without locks).
  bool copyUnderWay_ = false;
  std::array<char, kGatherSize> gathered_;
  std::size_t gatheredCount_ = 0;
};

// The first byte of a copy: the file that has the name now, locked. A lock another program holds
// is waited for as a busy printer is.
PortCondition StandInFilePort::StartCopy() {
  const auto deadline = steady_clock::now() + sendTimeout_;
  for (;;) {
    if (!fd_.Valid()) {
      PathOpening opening = OpenPrinterPath(path_, true);
      if (!opening.fd.Valid()) return ConditionFromOpening(opening);
      fd_ = std::move(opening.fd);
      struct stat st {};
      if (::fstat(fd_.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        EndCopy();
        return PortCondition::NoUnit;
      }
    }
    if (!TakeLocks(deadline)) return PortCondition::NotReady;
    // While we waited, the file may have been renamed or deleted: the copy goes to the file that
    // has the name now.
    if (NameStillOurs()) break;
    EndCopy();
    if (steady_clock::now() >= deadline) return PortCondition::NotReady;
  }
  copyUnderWay_ = true;
  return PortCondition::Ok;
}

// The lock, tried again as long as another program holds one. False when the deadline passed.
bool StandInFilePort::TakeLocks(steady_clock::time_point deadline) {
  milliseconds retry{1};
  for (;;) {
    if (TryLockWholeFile(fd_.Get())) return true;
    auto now = steady_clock::now();
    if (now >= deadline) return false;
    Wait(-1, 0, WaitClock::now() + std::min(retry, std::chrono::duration_cast<milliseconds>(deadline - now)));
    retry = std::min(retry * 2, kLockRetryMax);
  }
}

// The gathered bytes in one write where the file takes them; a short write goes on from where it
// stopped. On a failure what was written stays written and the rest is dropped.
PortCondition StandInFilePort::WriteGathered() {
  std::string_view rest(gathered_.data(), gatheredCount_);
  gatheredCount_ = 0;
  while (!rest.empty()) {
    ssize_t written = ::write(fd_.Get(), rest.data(), rest.size());
    if (written > 0) {
      rest.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;  // a file's write is not left half done for a signal: it goes on
    } else {
      return ConditionFromErrno(written < 0 ? errno : EAGAIN);
    }
  }
  return PortCondition::Ok;
}

}  // namespace

std::unique_ptr<devices::PrinterPort> MakeStandInFilePort(std::string path, Descriptor first,
                                                          milliseconds sendTimeout, PrintRun run) {
  return std::make_unique<StandInFilePort>(std::move(path), std::move(first), sendTimeout, run);
}

}  // namespace host
