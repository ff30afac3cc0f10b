// HostFileSystem: the host's files and character devices as the sequential input reaches them.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "runtime/Text.h"

namespace devices {

// Why the host refused to open or read a file, in terms of its own that no host's error codes
// leak into. The host layer sorts its refusals into these; the input sorts them into errors.
enum class HostFailure {
  NoSuchFile,     // the file itself is not there
  NoSuchPath,     // a directory on the way to the file is not there, or is not a directory
  Held,           // another program holds the file: a sharing or lock violation
  AccessDenied,   // access refused for any other reason: permissions, a directory named as the file
  NotReady,       // the drive holds no medium
  UnknownMedium,  // the drive cannot recognise its medium
  DeviceFault,    // the hardware failed
  NoSuchUnit,     // the device or unit behind the name does not exist
  Other,          // anything else: no free handle, a name the host cannot take, and so on
};

// The outcome of one host read: the bytes delivered (0 at the physical end), or a failure.
struct HostRead {
  std::size_t count = 0;
  std::optional<HostFailure> failure;
};

// The line settings of a serial port.
enum class Parity { None, Even, Odd, Mark, Space };
struct SerialSettings {
  long speed = 9600;
  Parity parity = Parity::None;
  int dataBits = 8;
  int stopBits = 1;
  friend bool operator==(const SerialSettings&, const SerialSettings&) = default;
};

// An open host file. Destroying it closes it and puts back any mode it changed.
class HostFile {
 public:
  virtual ~HostFile() = default;

  // True for a character device or a pipe: read one byte at a time, and Ctrl-Z is data on it.
  virtual bool IsCharacterDevice() const = 0;
  // Switches a character device to raw (untranslated) transfer; false when the host refuses.
  // Devices that have no transfer modes succeed without change.
  virtual bool SwitchToRaw() = 0;
  // Applies the settings of a serial port; false when the host cannot apply them.
  virtual bool ApplySerialSettings(const SerialSettings& settings) = 0;
  // Reads up to buffer.size() bytes. Waits on a device until at least one byte or the end comes.
  virtual HostRead Read(std::span<char> buffer) = 0;
};

// One component of a name: as given (letters in upper case), and its short form by the 8.3
// rules, or nothing when the rules refuse it (`NOTES.BACKUP.TXT`, `A+B.CFG`).
struct NameComponent {
  runtime::Text given;
  std::optional<runtime::Text> shortForm;
  friend bool operator==(const NameComponent&, const NameComponent&) = default;
};

// Where a file is looked for: components of the host's current directory kept in front of the
// name, spelt as the host gives them, then the name's own components. Each of those is looked up
// as given, ignoring case; only where no entry has that name is it looked up by its short form:
// the entry spelt so ignoring case, else the one entry whose own short form it is. An absolute
// name keeps no directory components.
struct HostPath {
  std::vector<std::string> directory;
  std::vector<NameComponent> name;
};

struct HostOpen {
  HostOpen(std::unique_ptr<HostFile> opened = nullptr, HostFailure why = HostFailure::Other)
      : file(std::move(opened)), failure(why) {}

  std::unique_ptr<HostFile> file;  // null on failure
  HostFailure failure = HostFailure::Other;  // why, when file is null
  // How many components of the name were found before a failure: all of them when the file was
  // found and could not be opened.
  std::size_t componentsFound = 0;
  // The host's path of what was opened, in the program's characters (a character code page 437
  // does not have shows as `?`).
  runtime::Text where;
};

class HostFileSystem {
 public:
  virtual ~HostFileSystem() = default;

  // The host's current directory as its components from the root; empty when it cannot be had.
  virtual std::optional<std::vector<std::string>> CurrentDirectory() = 0;
  // Opens the file or device at the path for reading. A path that ends at a directory is refused.
  virtual HostOpen OpenFile(const HostPath& path) = 0;
  // Opens serial port 1 or 2 for reading, without waiting for a carrier.
  virtual HostOpen OpenSerialPort(int port) = 0;
};

}  // namespace devices
