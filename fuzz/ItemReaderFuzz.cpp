// Fuzz target for the item reader: random file bytes, read item by item as the definition loader
// reads them. Short host reads and a character device must not change the items, and passing
// over the items must find them where reading them does.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "devices/InputFile.h"
#include "runtime/ProgramEnd.h"
#include "tests/fakes/FakeFileSystem.h"
#include "tests/fakes/ScriptedKeys.h"

namespace {

struct Outcome {
  std::vector<runtime::Text> items;
  std::vector<devices::ReadingPlace> places;  // after each item
  int error = 0;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

Outcome ReadAll(const std::string& bytes, bool device, std::size_t mostPerRead) {
  fakes::FakeFileSystem fileSystem;
  fakes::FakeFileSystem::File& file = fileSystem.AddFile("FUZZ.TXT", bytes);
  file.characterDevice = device;
  file.mostPerRead = mostPerRead;
  fakes::ScriptedKeys keys;
  devices::InputFiles files(fileSystem, keys);
  Outcome outcome;
  try {
    files.OpenInput(1, "FUZZ.TXT");
    // Every item takes at least one character, so the file runs out in time.
    for (std::size_t reads = 0;; ++reads) {
      if (reads > bytes.size()) std::abort();
      outcome.items.push_back(files.ReadItem(1));
      outcome.places.push_back(files.PlaceOf(1));
      if (files.AtEndOfFile(1)) break;
    }
  } catch (const runtime::ProgramEnd& end) {
    if (end.Kind() != runtime::EndKind::Error) std::abort();
    outcome.error = end.ExitStatus();
    if (outcome.error != 62 && outcome.error != 5) std::abort();
  }
  if (fileSystem.OpenHandles() != 1) std::abort();
  for (const runtime::Text& item : outcome.items) {
    if (item.size() > runtime::kMaxTextLength) std::abort();
    if (item.find('\0') != runtime::Text::npos) std::abort();
    if (!device && item.find('\x1A') != runtime::Text::npos) std::abort();
  }
  for (std::size_t i = 0; i < outcome.places.size(); ++i) {
    const devices::ReadingPlace& place = outcome.places[i];
    if (place.itemsRead != i + 1 || place.lastItemStart >= bytes.size()) std::abort();
    if (i > 0 && place.lastItemStart <= outcome.places[i - 1].lastItemStart) std::abort();
  }
  return outcome;
}

// The places of the items passed over one after another, as far as the file has items.
std::vector<devices::ReadingPlace> SkipAll(const std::string& bytes) {
  fakes::FakeFileSystem fileSystem;
  fileSystem.AddFile("FUZZ.TXT", bytes);
  fakes::ScriptedKeys keys;
  devices::InputFiles files(fileSystem, keys);
  std::vector<devices::ReadingPlace> places;
  files.OpenInput(1, "FUZZ.TXT");
  while (!files.AtEndOfFile(1) && files.SkipItem(1)) places.push_back(files.PlaceOf(1));
  return places;
}

}  // namespace

// The first byte gives the most bytes per host read (0 for no limit); the rest is the file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t mostPerRead = data[0] % 17;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const Outcome whole = ReadAll(bytes, false, 0);
  // An item too long to read is passed over all the same, and those after it with it.
  const std::vector<devices::ReadingPlace> skipped = SkipAll(bytes);
  if (whole.error == 5) {
    if (skipped.size() <= whole.places.size() ||
        !std::equal(whole.places.begin(), whole.places.end(), skipped.begin())) {
      std::abort();
    }
  } else if (skipped != whole.places) {
    std::abort();
  }
  if (ReadAll(bytes, false, mostPerRead) != whole) std::abort();
  // Ctrl-Z ends a disk file only; without one a device gives the same items.
  if (bytes.find('\x1A') == std::string::npos && ReadAll(bytes, true, 0) != whole) std::abort();
  return 0;
}
