// InputFile: sequential input from files and devices under file numbers 1 to 255.
#pragma once

#include <initializer_list>
#include <memory>
#include <source_location>

#include "console/KeySource.h"
#include "runtime/Text.h"

namespace devices {

class HostFileSystem;  // devices/HostFileSystem.h: the host's files, implemented in host/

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
  void CloseFile(std::initializer_list<int> fileNumbers = {});

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace devices
