// StringPort: a PrinterPort that collects the bytes it is sent, and can refuse to open or fail at
// a chosen byte with a chosen condition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "devices/PrinterPort.h"

namespace fakes {

class StringPort : public devices::PrinterPort {
 public:
  // The bytes taken, in order; the failing byte is not among them.
  std::string bytes;
  // The bytes of each ended job, split at every EndOfJob and at Close.
  std::vector<std::string> jobs;
  int opens = 0;
  int closes = 0;
  int runEnds = 0;

  // Open() answers this.
  bool present = true;
  // The byte with this index (0 for the first byte sent) fails with `failure`, and so does every
  // byte after it.
  std::size_t failAt = static_cast<std::size_t>(-1);
  devices::PortCondition failure = devices::PortCondition::Other;
  // EndOfJob and EndOfRun answer this.
  devices::PortCondition jobResult = devices::PortCondition::Ok;

  bool Open() override {
    ++opens;
    return present;
  }

  devices::PortCondition Send(std::uint8_t byte) override {
    if (attempts_++ >= failAt) return failure;
    bytes += static_cast<char>(byte);
    return devices::PortCondition::Ok;
  }

  devices::PortCondition EndOfJob() override {
    EndJob();
    return jobResult;
  }

  devices::PortCondition EndOfRun() override {
    ++runEnds;
    return jobResult;
  }

  void Close() override {
    ++closes;
    EndJob();
  }

 private:
  void EndJob() {
    if (bytes.size() > jobStart_) jobs.push_back(bytes.substr(jobStart_));
    jobStart_ = bytes.size();
  }

  std::size_t attempts_ = 0;
  std::size_t jobStart_ = 0;
};

}  // namespace fakes
