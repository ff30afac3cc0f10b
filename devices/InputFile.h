// InputFile: sequential input from files and devices under file numbers 1 to 255.
#pragma once

#include <initializer_list>
#include <memory>
#include <source_location>

#include "console/KeySource.h"
#include "devices/HostFileSystem.h"
#include "runtime/ErrorNumber.h"
#include "runtime/Text.h"

namespace devices {

class InputFiles {
 public:
  // `keyboard` serves the KYBD: device.
  InputFiles(HostFileSystem& fileSystem, console::KeySource& keyboard);
  ~InputFiles();

  void OpenInput(int fileNumber, const runtime::Text& name,
                 std::source_location caller = std::source_location::current());
  runtime::Text ReadItem(int fileNumber, std::source_location caller = std::source_location::current());
  bool AtEndOfFile(int fileNumber, std::source_location caller = std::source_location::current());
  // Closes each listed number that is open; an empty list closes every open file. Never fails.
  // A terminal opened as a file gets its own modes back when closed, so the common end closes
  // the files before it puts the console back.
  void CloseFile(std::initializer_list<int> fileNumbers = {});

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The error a host's refusal to open a file is raised as.
runtime::ErrorNumber OpenFailureNumber(HostFailure failure);
// The error a failed host read is raised as.
runtime::ErrorNumber ReadFailureNumber(HostFailure failure, bool characterDevice);

}  // namespace devices
