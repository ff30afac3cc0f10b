// ErrorNumber: the table of messages.
#include "runtime/ErrorNumber.h"

#include <array>
#include <utility>

namespace runtime {

namespace {

// The size is written out: a pair too many does not compile, and a size larger than the list would
// fill up with {0, ""}, so number 0 would get an empty message.
constexpr std::array<std::pair<int, std::string_view>, 20> kMessages{{
    {5, "Illegal function call"},
    {7, "Out of memory"},
    {14, "Out of string space"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {27, "Out of paper"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {57, "Device I/O error"},
    {58, "File already exists"},
    {62, "Input past end of file"},
    {64, "Bad file name"},
    {68, "Device unavailable"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {75, "Path/File access error"},
    {76, "Path not found"},
}};

}  // namespace

std::string_view ErrorMessage(ErrorNumber number) {
  for (const auto& [n, message] : kMessages) {
    // The enumerator is compared as its plain number, so a number cast to ErrorNumber without a
    // row here, such as 200, runs through the table and gets the fallback below.
    if (n == static_cast<int>(number)) return message;
  }
  return "Unprintable error";
}

}  // namespace runtime
