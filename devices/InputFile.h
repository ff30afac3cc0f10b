// InputFile: sequential input from files and devices under file numbers 1 to 255.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <source_location>

#include "console/KeySource.h"
#include "devices/HostFileSystem.h"
#include "runtime/ErrorNumber.h"
#include "runtime/Text.h"

namespace devices {

// How far the items of an open file have been read: how many were read whole, and where the last
// of them began, as the offset from the start of the file of its first character (the blanks in
// front of an item are not its own).
struct ReadingPlace {
  std::size_t itemsRead = 0;
  std::uint64_t lastItemStart = 0;
  friend bool operator==(const ReadingPlace&, const ReadingPlace&) = default;
};

class InputFiles {
 public:
  // `keyboard` serves the KYBD: device.
  InputFiles(HostFileSystem& fileSystem, console::KeySource& keyboard);
  ~InputFiles();

  void OpenInput(int fileNumber, const runtime::Text& name,
                 std::source_location caller = std::source_location::current());
  runtime::Text ReadItem(int fileNumber, std::source_location caller = std::source_location::current());
  bool AtEndOfFile(int fileNumber, std::source_location caller = std::source_location::current());
  // Passes over the next item by the rules ReadItem reads it by, keeping none of its text, so that
  // no length limit applies. False where ReadItem raises "Input past end of file": the end came
  // with nothing but blanks in front of it.
  bool SkipItem(int fileNumber, std::source_location caller = std::source_location::current());
  ReadingPlace PlaceOf(int fileNumber, std::source_location caller = std::source_location::current());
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
