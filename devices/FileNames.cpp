// FileNames: device names, the full file name in 8.3 form, and the serial port settings.
#include "devices/FileNames.h"

#include <array>
#include <string_view>
#include <utility>

namespace devices {

namespace {

using runtime::ErrorNumber;
using runtime::Text;
using runtime::UpperCase;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20; }

// Characters the 8.3 rules refuse in a component; the drive's colon has been taken off before
// this is asked.
bool IsRefused(char c) { return std::string_view("\"+,:;<=>[]|").find(c) != std::string_view::npos; }

// One component in 8.3 form: the base name gets a dot in front of its ninth character, and the
// extension keeps its first three characters. Nothing for a second dot.
std::optional<Text> EightDotThree(std::string_view component) {
  Text out;
  std::size_t baseLength = 0;
  std::size_t extensionLength = 0;
  bool dotSeen = false;
  for (char c : component) {
    if (c == '.') {
      if (dotSeen) return std::nullopt;
      dotSeen = true;
      out += '.';
    } else if (!dotSeen) {
      if (baseLength == 8) {
        dotSeen = true;
        out += '.';
        out += c;
        extensionLength = 1;
      } else {
        out += c;
        ++baseLength;
      }
    } else if (extensionLength < 3) {
      out += c;
      ++extensionLength;
    }
  }
  // "FORM." and "FORM" are one name in 8.3 form: an empty extension has no dot.
  if (dotSeen && extensionLength == 0 && out.size() > 1) out.pop_back();
  return out;
}

// The 8.3 form of a component in upper case, or nothing when the rules refuse it: empty, a
// leading dot, a second dot, one of the refused characters, or a wildcard in the last component.
std::optional<Text> ComponentShortForm(std::string_view component, bool last) {
  if (component.empty() || component.front() == '.') return std::nullopt;
  for (char c : component) {
    if (IsRefused(c) || (last && (c == '*' || c == '?'))) return std::nullopt;
  }
  return EightDotThree(component);
}

std::string_view Trim(std::string_view field) {
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  return field;
}

std::optional<long> ParseNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 7) return std::nullopt;
  long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::optional<DeviceSelection> SelectDevice(const Text& name) {
  static constexpr std::array<std::pair<std::string_view, DeviceName>, 9> kDevices{{
      {"KYBD", DeviceName::Keyboard},
      {"SCRN", DeviceName::Screen},
      {"CONS", DeviceName::Console},
      {"LPT1", DeviceName::Printer1},
      {"LPT2", DeviceName::Printer2},
      {"LPT3", DeviceName::Printer3},
      {"COM1", DeviceName::Serial1},
      {"COM2", DeviceName::Serial2},
      {"PIPE", DeviceName::Pipe},
  }};
  if (name.size() < 5 || name[4] != ':') return std::nullopt;
  Text prefix;
  for (std::size_t i = 0; i < 4; ++i) prefix += UpperCase(name[i]);
  for (const auto& [deviceName, device] : kDevices) {
    if (prefix == deviceName) return DeviceSelection{device, name.substr(5)};
  }
  return std::nullopt;
}

std::variant<FullFileName, ErrorNumber> MakeFullFileName(const Text& name,
                                                         std::optional<std::size_t> currentDirectoryDepth) {
  std::string_view rest(name);
  char drive = 'C';
  if (rest.size() >= 2 && rest[1] == ':') {
    drive = UpperCase(rest[0]);
    rest.remove_prefix(2);
  }
  FullFileName result;
  result.absolute = !rest.empty() && IsSeparator(rest.front());
  // The host's file system is the one drive C:; no other drive has a current directory.
  if (drive != 'C') return ErrorNumber::DeviceUnavailable;
  if (!result.absolute) {
    if (!currentDirectoryDepth) return ErrorNumber::DeviceUnavailable;
    result.directoryKept = *currentDirectoryDepth;
  }

  Text upper;
  upper.reserve(rest.size());
  for (char c : rest) {
    // Refused before anything is looked up: the command line puts a control character (SUB) in
    // the place of a character it could not take, and that must never find a file.
    if (IsControl(c)) return ErrorNumber::BadFileName;
    upper += UpperCase(c);
  }
  std::string_view path(upper);
  while (!path.empty()) {
    std::size_t end = 0;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    std::string_view component = path.substr(0, end);
    path.remove_prefix(end < path.size() ? end + 1 : end);
    // An empty component (doubled or trailing separators) names nothing and is passed over.
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (!result.components.empty()) {
        result.components.pop_back();
      } else if (!result.absolute && result.directoryKept > 0) {
        --result.directoryKept;
      } else {
        return ErrorNumber::BadFileName;
      }
      continue;
    }
    // Wildcards are refused in the text after the last separator only.
    result.components.push_back({Text(component), ComponentShortForm(component, path.empty())});
  }

  result.fullName = "C:\\";
  for (std::size_t i = 0; i < result.components.size(); ++i) {
    if (i > 0) result.fullName += '\\';
    const NameComponent& component = result.components[i];
    result.fullName += component.shortForm ? *component.shortForm : component.given;
  }
  if (result.fullName.size() > kMaxFullNameLength) return ErrorNumber::BadFileName;
  return result;
}

bool RefusedFrom(const std::vector<NameComponent>& components, std::size_t first) {
  for (std::size_t i = first; i < components.size(); ++i) {
    if (!components[i].shortForm) return true;
  }
  return false;
}

std::optional<Text> ShortName(std::string_view hostName) {
  Text upper;
  for (char c : hostName) {
    if (IsControl(c) || IsSeparator(c)) return std::nullopt;
    upper += UpperCase(c);
  }
  return ComponentShortForm(upper, false);
}

std::optional<SerialSettings> ParseSerialSettings(const Text& settings) {
  SerialSettings result;
  std::string_view rest(settings);
  for (int field = 0; field < 4; ++field) {
    std::size_t comma = rest.find(',');
    std::string_view value = Trim(rest.substr(0, comma));
    bool more = comma != std::string_view::npos;
    rest = more ? rest.substr(comma + 1) : std::string_view();
    if (!value.empty()) {
      switch (field) {
        case 0: {
          std::optional<long> speed = ParseNumber(value);
          if (!speed || *speed == 0) return std::nullopt;
          result.speed = *speed;
          break;
        }
        case 1: {
          if (value.size() != 1) return std::nullopt;
          switch (UpperCase(value.front())) {
            case 'N': result.parity = Parity::None; break;
            case 'E': result.parity = Parity::Even; break;
            case 'O': result.parity = Parity::Odd; break;
            case 'M': result.parity = Parity::Mark; break;
            case 'S': result.parity = Parity::Space; break;
            default: return std::nullopt;
          }
          break;
        }
        case 2: {
          std::optional<long> bits = ParseNumber(value);
          if (!bits || *bits < 5 || *bits > 8) return std::nullopt;
          result.dataBits = static_cast<int>(*bits);
          break;
        }
        case 3: {
          std::optional<long> bits = ParseNumber(value);
          if (!bits || (*bits != 1 && *bits != 2)) return std::nullopt;
          result.stopBits = static_cast<int>(*bits);
          break;
        }
      }
    }
    if (!more) return result;
  }
  // A fifth field: options this port does not know.
  return std::nullopt;
}

}  // namespace devices
