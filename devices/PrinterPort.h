// PrinterPort: the host's printer, one byte at a time, with the device conditions it reports.
#pragma once

#include <cstdint>
#include <string>

namespace devices {

enum class PortCondition {
  Ok,
  NotReady,    // the printer did not take the byte in time
  OutOfPaper,
  WriteFault,
  NoUnit,      // the unit does not exist (or went away)
  Refused,     // write-protected, or a sharing or lock violation
  AlreadyExists,  // a file the printer would make has been made by someone else
  Other,
};

class PrinterPort {
 public:
  virtual ~PrinterPort() = default;
  // Opens the printer for writing; false when there is no printer to be had.
  virtual bool Open() = 0;
  // Hands one byte to the printer: a device writes it at once, in a write of its own, so that a
  // failure shows at the byte where it happens; a file that stands in for the printer gathers the
  // copy's bytes and writes them at the copy's end (or at Close); a spooler holds them for the job.
  virtual PortCondition Send(std::uint8_t byte) = 0;
  // The end of a copy, after its form feed line: a spooler submits the bytes sent since the last
  // end as one job, and reports here when the spooler would not take it; a file that stands in
  // for the printer is unlocked and closed, to be opened by name for the next copy. A device
  // does nothing.
  virtual PortCondition EndOfJob() { return PortCondition::Ok; }
  // The normal end of the run, after the last copy's EndOfJob: a port that holds a batch's copies
  // (the spooler's one job of a batch) hands them over here and reports the condition. Not called
  // after an error, a break or a signal: Close then hands over what is held.
  virtual PortCondition EndOfRun() { return PortCondition::Ok; }
  // Closes the printer without sending anything; a spooler submits what it holds. Never throws.
  virtual void Close() = 0;
  // What the printer tells on standard error once the run is over and the terminal put back (the
  // files a folder of PDFs got), a line each; empty for most printers.
  virtual std::string EndNote() const { return {}; }
};

}  // namespace devices
