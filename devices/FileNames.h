// FileNames: how a name given to OpenInput selects a device or becomes a full file name.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "devices/HostFileSystem.h"
#include "runtime/ErrorNumber.h"
#include "runtime/Text.h"

namespace devices {

// The longest full file name, and the longest device name with its settings.
constexpr std::size_t kMaxFullNameLength = 129;

enum class DeviceName { Keyboard, Screen, Console, Printer1, Printer2, Printer3, Serial1, Serial2, Pipe };

struct DeviceSelection {
  DeviceName device;
  runtime::Text settings;  // whatever follows the colon, as given
};

// A name that passed the file-name rules that hold before any lookup.
struct FullFileName {
  bool absolute = false;
  // For a relative name: how many leading components of the current directory stay in front
  // (fewer than its depth when the name climbs out of it with "..").
  std::size_t directoryKept = 0;
  // The name's own components, with "." and ".." worked out: each as given, in upper case, and
  // in 8.3 form where the rules take it.
  std::vector<NameComponent> components;
  // What the program calls the file: "C:\" and the components joined by backslashes, each in
  // 8.3 form, or as given where the rules refuse it. For a relative name the host's current
  // directory is left out.
  runtime::Text fullName;
};

// The device the name selects: five characters or more, the fifth a colon, the first four a
// device name in any case. Nothing for a file name.
std::optional<DeviceSelection> SelectDevice(const runtime::Text& name);

// Applies the file-name rules to a name that selects no device. `currentDirectoryDepth` is the
// number of components of the host's current directory, or nothing when it cannot be had; only
// a relative name needs it. The error is 68 (no current directory, a drive other than C:) or 64
// (a control character anywhere, ".." above the root, a full name past the bound). A component
// the 8.3 rules refuse is no error here: it has no short form, and is found only as given.
std::variant<FullFileName, runtime::ErrorNumber> MakeFullFileName(
    const runtime::Text& name, std::optional<std::size_t> currentDirectoryDepth);

// Whether the name is one the 8.3 rules refuse from its component `first` on: where a name is
// not found, that makes it a bad file name rather than a missing one.
bool RefusedFrom(const std::vector<NameComponent>& components, std::size_t first);

// The short form of a name as the host spells it (in code page 437), made by the file-name rules
// a component of a full file name goes through: upper case, then 8.3 (`Documents` becomes
// DOCUMENT.S, `form.config` FORM.CON). Nothing when the rules would refuse it as a component:
// empty, "." or "..", a leading dot, a second dot, a separator, a control character, the double
// quote or one of +,:;<=>[]|. A long host name is found by the short form it has (one with a
// wildcard, only as a directory: the last component of a name holds none).
std::optional<runtime::Text> ShortName(std::string_view hostName);

// The settings of a serial port, "speed,parity,data,stop" (for instance 9600,N,8,1). An omitted
// or empty field keeps its default: 9600 baud, no parity, 8 data bits, 1 stop bit. Nothing when
// the settings cannot be parsed.
std::optional<SerialSettings> ParseSerialSettings(const runtime::Text& settings);

}  // namespace devices
