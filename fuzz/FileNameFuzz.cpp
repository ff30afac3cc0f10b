// Fuzz target for the file-name rules: every name that passes must be a full name within the
// bound, each component in 8.3 form where it has a short form, and opening it must end in a file
// or a run-time error, never anything else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "devices/FileNames.h"
#include "devices/InputFile.h"
#include "runtime/ProgramEnd.h"
#include "tests/fakes/FakeFileSystem.h"
#include "tests/fakes/ScriptedKeys.h"

namespace {

void CheckComponent(const runtime::Text& component) {
  if (component.empty() || component.front() == '.') std::abort();
  std::size_t dot = component.find('.');
  std::size_t base = dot == runtime::Text::npos ? component.size() : dot;
  if (base > 8) std::abort();
  if (dot != runtime::Text::npos) {
    std::size_t extension = component.size() - dot - 1;
    if (extension < 1 || extension > 3 || component.find('.', dot + 1) != runtime::Text::npos) std::abort();
  }
  for (char c : component) {
    if (static_cast<unsigned char>(c) < 0x20 || (c >= 'a' && c <= 'z')) std::abort();
    if (std::string_view("\"+,:;<=>[]|\\/").find(c) != std::string_view::npos) std::abort();
  }
}

}  // namespace

// The first byte gives the depth of the current directory (bit 7: none to be had); the rest is
// the name.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::optional<std::size_t> depth;
  if ((data[0] & 0x80) == 0) depth = data[0] % 8;
  const runtime::Text name(reinterpret_cast<const char*>(data + 1), size - 1);

  devices::ParseSerialSettings(name);
  // A host's name that has a short form, typed as a directory, makes that component.
  if (std::optional<runtime::Text> shortName = devices::ShortName(name)) {
    CheckComponent(*shortName);
    auto typed = devices::MakeFullFileName(name + "\\X", 0);
    auto* full = std::get_if<devices::FullFileName>(&typed);
    if (full == nullptr || full->components.size() != 2 || full->components[0].shortForm != *shortName) std::abort();
  }
  if (auto device = devices::SelectDevice(name)) {
    if (device->settings != name.substr(5)) std::abort();
  } else {
    auto made = devices::MakeFullFileName(name, depth);
    if (auto* full = std::get_if<devices::FullFileName>(&made)) {
      if (full->fullName.size() > devices::kMaxFullNameLength) std::abort();
      if (!full->absolute && (!depth || full->directoryKept > *depth)) std::abort();
      if (full->absolute && full->directoryKept != 0) std::abort();
      for (const devices::NameComponent& component : full->components) {
        // As given: never empty, never a separator or a control character, letters in upper case.
        if (component.given.empty()) std::abort();
        for (char c : component.given) {
          if (static_cast<unsigned char>(c) < 0x20 || c == '\\' || c == '/' || (c >= 'a' && c <= 'z')) std::abort();
        }
        if (component.shortForm) CheckComponent(*component.shortForm);
      }
    } else {
      auto error = std::get<runtime::ErrorNumber>(made);
      if (error != runtime::ErrorNumber::BadFileName && error != runtime::ErrorNumber::DeviceUnavailable) std::abort();
    }
  }

  fakes::FakeFileSystem fileSystem;
  std::vector<std::string> directory;
  for (std::size_t i = 0; depth && i < *depth; ++i) directory.push_back("D" + std::to_string(i));
  fileSystem.SetCurrentDirectory(depth ? std::optional(directory) : std::nullopt);
  fileSystem.AddFile("FORM.CFG", "A");
  fileSystem.AddSerialPort(1, "B");
  fakes::ScriptedKeys keys;
  devices::InputFiles files(fileSystem, keys);
  try {
    files.OpenInput(1, name);
  } catch (const runtime::ProgramEnd& end) {
    if (end.Kind() != runtime::EndKind::Error) std::abort();
  }
  // After an error nothing is open under the number.
  try {
    files.CloseFile({1});
    files.OpenInput(1, "\\FORM.CFG");
  } catch (const runtime::ProgramEnd&) {
    std::abort();
  }
  return 0;
}
