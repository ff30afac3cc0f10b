// PrinterChannel: PrintText and PrintLine, the 80-column printer lines on the first printer.
#pragma once

#include <cstdint>
#include <source_location>

#include "devices/PrinterPort.h"
#include "runtime/ErrorNumber.h"
#include "runtime/Text.h"

namespace devices {

constexpr int kPrinterWidth = 80;

// The run-time error a printer condition raises.
runtime::ErrorNumber ErrorForCondition(PortCondition condition);

class PrinterChannel {
 public:
  explicit PrinterChannel(PrinterPort& port);

  void PrintText(const runtime::Text& text, std::source_location caller = std::source_location::current());
  void PrintLine(const runtime::Text& text, std::source_location caller = std::source_location::current());
  // A copy has been printed, its form feed line last: the port ends the copy (a spooler's job is
  // submitted, a stand-in file's lock released). A spooler that will not take the job raises the
  // error of its condition.
  void EndOfJob(std::source_location caller = std::source_location::current());
  // The run ends normally after its last copy: a port holding a batch hands it over. A spooler
  // that will not take the batch's job raises the error of its condition.
  void EndOfRun(std::source_location caller = std::source_location::current());
  // At the program's end: closes the port if it was opened; nothing is sent. Never throws.
  void Close() noexcept;

  bool IsOpen() const { return open_; }
  int Column() const { return column_; }

 private:
  void SendByte(std::uint8_t byte, const std::source_location& caller);
  void SendRaw(std::uint8_t byte, const std::source_location& caller);
  void LineEnd(const std::source_location& caller);

  PrinterPort& port_;
  bool open_ = false;
  bool closed_ = false;
  int column_ = 0;
};

}  // namespace devices
