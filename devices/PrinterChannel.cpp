// PrinterChannel: the byte rule, the item rule and the line end, one unbuffered byte at a time.
#include "devices/PrinterChannel.h"

#include "runtime/ProgramEnd.h"

namespace devices {

namespace {

constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kSpace = 32;

}  // namespace

runtime::ErrorNumber ErrorForCondition(PortCondition condition) {
  using runtime::ErrorNumber;
  switch (condition) {
    case PortCondition::NotReady: return ErrorNumber::DeviceTimeout;
    case PortCondition::OutOfPaper: return ErrorNumber::OutOfPaper;
    case PortCondition::WriteFault: return ErrorNumber::DeviceFault;
    case PortCondition::NoUnit: return ErrorNumber::DeviceUnavailable;
    case PortCondition::Refused: return ErrorNumber::PermissionDenied;
    case PortCondition::AlreadyExists: return ErrorNumber::FileAlreadyExists;
    case PortCondition::Ok:
    case PortCondition::Other: break;
  }
  return ErrorNumber::DeviceIOError;
}

PrinterChannel::PrinterChannel(PrinterPort& port) : port_(port) {}

void PrinterChannel::PrintText(const runtime::Text& text, std::source_location caller) {
  // A text that does not fit in the rest of the line starts a new one, unless the line is still
  // empty: then the 80-column break alone cuts it.
  const auto room = static_cast<std::size_t>(kPrinterWidth - column_);
  if (column_ != 0 && text.size() > room) LineEnd(caller);
  for (char byte : text) SendByte(static_cast<std::uint8_t>(byte), caller);
}

void PrinterChannel::PrintLine(const runtime::Text& text, std::source_location caller) {
  PrintText(text, caller);
  LineEnd(caller);
}

void PrinterChannel::EndOfJob(std::source_location caller) {
  if (!open_ || closed_) return;
  PortCondition condition = port_.EndOfJob();
  if (condition != PortCondition::Ok) runtime::RaiseError(ErrorForCondition(condition), caller);
}

void PrinterChannel::EndOfRun(std::source_location caller) {
  if (!open_ || closed_) return;
  PortCondition condition = port_.EndOfRun();
  if (condition != PortCondition::Ok) runtime::RaiseError(ErrorForCondition(condition), caller);
}

void PrinterChannel::Close() noexcept {
  if (open_ && !closed_) port_.Close();
  closed_ = true;
}

void PrinterChannel::SendByte(std::uint8_t byte, const std::source_location& caller) {
  SendRaw(byte, caller);
  if (byte >= kSpace) {
    // The only line breaking: a hard break after the 80th printable byte.
    if (++column_ == kPrinterWidth) LineEnd(caller);
  } else if (byte == kCarriageReturn) {
    column_ = 0;
    SendRaw(kLineFeed, caller);
  } else if (byte == kBackspace) {
    if (column_ > 0) --column_;
  }
}

void PrinterChannel::SendRaw(std::uint8_t byte, const std::source_location& caller) {
  // A channel closed at the end is not opened again: nothing is printed once the end has begun.
  if (closed_) runtime::RaiseError(runtime::ErrorNumber::DeviceUnavailable, caller);
  if (!open_) {
    if (!port_.Open()) runtime::RaiseError(runtime::ErrorNumber::DeviceUnavailable, caller);
    open_ = true;
  }
  PortCondition condition = port_.Send(byte);
  if (condition != PortCondition::Ok) runtime::RaiseError(ErrorForCondition(condition), caller);
}

void PrinterChannel::LineEnd(const std::source_location& caller) {
  SendRaw(kCarriageReturn, caller);
  SendRaw(kLineFeed, caller);
  column_ = 0;
}

}  // namespace devices
