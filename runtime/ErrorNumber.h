// ErrorNumber: the numbered run-time errors and their messages.
#pragma once

#include <string_view>

namespace runtime {

// The numbers the services raise. Any number from 1 to 255 may be raised; those without a message
// here are reported as "Unprintable error".
enum class ErrorNumber : int {
  IllegalFunctionCall = 5,
  OutOfMemory = 7,
  OutOfStringSpace = 14,
  DeviceTimeout = 24,
  DeviceFault = 25,
  OutOfPaper = 27,
  BadFileNameOrNumber = 52,
  FileNotFound = 53,
  BadFileMode = 54,
  FileAlreadyOpen = 55,
  DeviceIOError = 57,
  FileAlreadyExists = 58,
  InputPastEndOfFile = 62,
  BadFileName = 64,
  DeviceUnavailable = 68,
  PermissionDenied = 70,
  DiskNotReady = 71,
  DiskMediaError = 72,
  PathFileAccessError = 75,
  PathNotFound = 76,
};

// The message of a number, "Unprintable error" for a number without one.
std::string_view ErrorMessage(ErrorNumber number);

}  // namespace runtime
