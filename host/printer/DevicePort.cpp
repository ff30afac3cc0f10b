// DevicePort: the device's raw mode, its status byte, and the wait for a byte it does not take.
#include "host/printer/DevicePort.h"

#include <errno.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "host/os/ParallelPort.h"
#include "host/os/Signals.h"
#include "host/os/Wait.h"
#include "host/printer/PrinterPorts.h"

namespace host {

using devices::PortCondition;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace {

// The device does not take the byte: its status (paper out, a fault) is read again at least
// this often while the byte waits.
constexpr milliseconds kWaitSlice{50};
// A device that says it is ready and still refuses the byte (the parallel-port driver has no
// poll of its own) is asked again after this long rather than in a busy loop.
constexpr milliseconds kRetryPause{10};

class DevicePort final : public devices::PrinterPort {
 public:
  DevicePort(Descriptor fd, bool statusReadable, std::optional<termios> savedTermios,
             milliseconds sendTimeout)
      : fd_(std::move(fd)),
        statusReadable_(statusReadable),
        savedTermios_(savedTermios),
        sendTimeout_(sendTimeout) {}
  ~DevicePort() override { Close(); }
  DevicePort(const DevicePort&) = delete;
  DevicePort& operator=(const DevicePort&) = delete;

  bool Open() override { return fd_.Valid(); }

  // One write per byte: a failure shows at the byte where it happens, with all before it printed.
  PortCondition Send(std::uint8_t byte) override {
    if (!fd_.Valid()) return PortCondition::NoUnit;
    const auto deadline = steady_clock::now() + sendTimeout_;
    bool saidReady = false;
    for (;;) {
      ssize_t written = ::write(fd_.Get(), &byte, 1);
      if (written == 1) return PortCondition::Ok;
      int error = written < 0 ? errno : EAGAIN;
      if (error == EINTR) {
        ThrowIfTerminationPending();
        continue;
      }
      if (PortCondition status = StatusCondition(); status != PortCondition::Ok) return status;
      if (error != EAGAIN && error != EWOULDBLOCK) return ConditionFromErrno(error);

      auto now = steady_clock::now();
      if (now >= deadline) return PortCondition::NotReady;
      auto wait = std::min(std::chrono::duration_cast<milliseconds>(deadline - now), kWaitSlice);
      if (saidReady) wait = std::min(wait, kRetryPause);
      bool polled = Wait(saidReady ? -1 : fd_.Get(), POLLOUT, WaitClock::now() + wait) == WaitEnd::Ready;
      saidReady = !saidReady && polled;
    }
  }

  // The device stays open from one copy to the next.
  void Close() override {
    if (!fd_.Valid()) return;
    if (savedTermios_) ::tcsetattr(fd_.Get(), TCSANOW, &*savedTermios_);
    fd_.Close();  // a failure to close at the end is passed over: nothing more can be done
    savedTermios_.reset();
  }

 private:
  PortCondition StatusCondition() const {
    if (!statusReadable_) return PortCondition::Ok;
    std::optional<PortStatus> status = ReadPortStatus(fd_.Get());
    return status ? ConditionFromPortStatus(*status) : PortCondition::Ok;
  }

  Descriptor fd_;
  bool statusReadable_;
  std::optional<termios> savedTermios_;  // a terminal's modes before it was made raw
  milliseconds sendTimeout_;
};

}  // namespace

std::unique_ptr<devices::PrinterPort> MakeDevicePort(Descriptor fd, const struct stat& st,
                                                     milliseconds sendTimeout) {
  bool statusReadable = false;
  if (PrinterPortKind kind = PrinterPortOf(st); kind != PrinterPortKind::None) {
    // A parallel port counts as present when its status can be read.
    statusReadable = ReadPortStatus(fd.Get()).has_value();
    if (!statusReadable && kind == PrinterPortKind::StatusNeeded) return nullptr;
  }
  std::optional<termios> savedTermios;
  if (::isatty(fd.Get())) {
    termios saved{};
    if (::tcgetattr(fd.Get(), &saved) != 0) return nullptr;
    termios raw = saved;
    ::cfmakeraw(&raw);
    if (::tcsetattr(fd.Get(), TCSANOW, &raw) != 0) return nullptr;
    savedTermios = saved;
  }
  return std::make_unique<DevicePort>(std::move(fd), statusReadable, savedTermios, sendTimeout);
}

}  // namespace host
