// DefinitionCheck: the definition loaded as a run loads it, then told field by field with notes.
#include "workflow/DefinitionCheck.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "devices/InputFile.h"
#include "workflow/Form.h"
#include "workflow/FormDefinitionLoader.h"
#include "workflow/ScreenLayout.h"

namespace workflow {

namespace {

using runtime::Text;

constexpr char kCtrlZ = 0x1A;
// How much of a file is looked at and held: a definition is far shorter, and a file much longer
// (or one whose items run on through a sea of NULs or line feeds) is not worth reading whole.
constexpr std::size_t kMostLookedAt = 1 << 20;
// The longest label that stands clear of the colon in column 29.
constexpr std::size_t kLongestClearLabel = kColonColumn - 1;

// Thrown where the check reads no further: at the bound, or at a read that failed after the
// loading (a run never reads that far). The check catches it; the notes say where it stopped.
struct ReadingStopped {};

// A host file that keeps a copy of every byte read from it, up to the bound.
class RecordedFile final : public devices::HostFile {
 public:
  RecordedFile(std::unique_ptr<devices::HostFile> file, std::string& bytes) : file_(std::move(file)), bytes_(bytes) {}
  bool IsCharacterDevice() const override { return file_->IsCharacterDevice(); }
  bool SwitchToRaw() override { return file_->SwitchToRaw(); }
  bool ApplySerialSettings(const devices::SerialSettings& settings) override {
    return file_->ApplySerialSettings(settings);
  }
  devices::HostRead Read(std::span<char> buffer) override {
    // At the bound one byte more is asked for, to tell the file's end from more of it.
    const bool atBound = bytes_.size() >= kMostLookedAt;
    buffer = buffer.first(atBound ? 1 : std::min(buffer.size(), kMostLookedAt - bytes_.size()));
    devices::HostRead read = file_->Read(buffer);
    if ((read.failure && loaded_) || (atBound && read.count > 0)) throw ReadingStopped{};
    bytes_.append(buffer.data(), read.count);
    return read;
  }
  // From here on a failed read stops the check instead of failing it.
  void LoadingDone() { loaded_ = true; }

 private:
  std::unique_ptr<devices::HostFile> file_;
  std::string& bytes_;
  bool loaded_ = false;
};

// The keyboard device under a check: there is no terminal, so it has no keys.
class NoKeys final : public console::KeySource {
 public:
  std::optional<console::Key> NextKey() override { return std::nullopt; }
  bool KeyWaiting() override { return false; }
  void DiscardTypeAhead() override {}
  bool Redirected() const override { return true; }
};

// The host's file system, with the file opened through it recorded: where it is and its bytes.
class RecordingFileSystem final : public devices::HostFileSystem {
 public:
  explicit RecordingFileSystem(devices::HostFileSystem& fileSystem) : fileSystem_(fileSystem) {}

  std::optional<std::vector<std::string>> CurrentDirectory() override { return fileSystem_.CurrentDirectory(); }
  devices::HostOpen OpenFile(const devices::HostPath& path) override { return Record(fileSystem_.OpenFile(path)); }
  devices::HostOpen OpenSerialPort(int port) override { return Record(fileSystem_.OpenSerialPort(port)); }

  const Text& Where() const { return where_; }
  const std::string& Bytes() const { return bytes_; }
  bool DiskFile() const { return opened_ != nullptr && !opened_->IsCharacterDevice(); }

  void LoadingDone() { opened_->LoadingDone(); }
  // Reads on past where the items ended (at a Ctrl-Z) to the file's end.
  void ReadRest() {
    std::array<char, 4096> block{};
    while (opened_->Read(block).count > 0) {
    }
  }

 private:
  devices::HostOpen Record(devices::HostOpen opened) {
    if (opened.file) {
      where_ = opened.where;
      auto recorded = std::make_unique<RecordedFile>(std::move(opened.file), bytes_);
      opened_ = recorded.get();
      opened.file = std::move(recorded);
    }
    return opened;
  }

  devices::HostFileSystem& fileSystem_;
  Text where_;
  std::string bytes_;
  RecordedFile* opened_ = nullptr;  // owned by the input files, open while the check runs
};

// How far the check read.
struct Reading {
  bool loaded = false;              // the loading came to its end
  std::size_t itemsLoaded = 0;      // the items it read whole
  std::size_t furtherItems = 0;     // the items a run never reads, from the 22nd on
  std::uint64_t furtherStart = 0;   // where the first of them began
  bool allCounted = false;          // those were counted to the file's end
  bool stopped = false;             // the reading stopped short of the file's end
};

// Counts the items past those the loading read, as the input reads them, then reads on past a
// Ctrl-Z to the file's end for the note on what follows it.
void CountFurtherItems(devices::InputFiles& files, RecordingFileSystem& recording, Reading& reading) {
  while (!files.AtEndOfFile(kDefinitionFile) && files.SkipItem(kDefinitionFile)) {
    if (++reading.furtherItems == 1) reading.furtherStart = files.PlaceOf(kDefinitionFile).lastItemStart;
  }
  reading.allCounted = true;
  recording.ReadRest();
}

// Where a position of the text is, as an editor counts lines.
std::size_t LineOf(std::string_view text, std::size_t position) {
  return 1 +
         static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(position), '\n'));
}

// "3", "3 and 7", "3, 7 and 9": the numbers shown, then how many more of `total` there are.
Text NumberList(const std::vector<std::size_t>& shown, std::size_t total) {
  Text list;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (i > 0) list += (i + 1 == shown.size() && shown.size() == total) ? " and " : ", ";
    list += std::to_string(shown[i]);
  }
  if (shown.size() < total) list += " and " + std::to_string(total - shown.size()) + " more";
  return list;
}

std::size_t FieldCount(const FormDefinition& definition) {
  auto firstEmpty = std::find(definition.labels.begin(), definition.labels.end(), Text());
  return static_cast<std::size_t>(firstEmpty - definition.labels.begin());
}

// The first characters of a text that may be long, with "..." where it is cut.
Text Beginning(const Text& text) {
  constexpr std::size_t kShown = 40;
  return text.size() <= kShown ? text : text.substr(0, kShown) + "...";
}

// Lines ended by an LF with no CR in front: the input takes such an LF for no line end at all.
Text LineFeedNote(std::string_view text, const FormDefinition& definition) {
  constexpr std::size_t kLinesShown = 5;
  std::vector<std::size_t> shown;
  std::size_t count = 0;
  std::size_t line = 1;
  bool crLf = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    if (i > 0 && text[i - 1] == '\r') {
      crLf = true;
    } else if (++count <= kLinesShown) {
      shown.push_back(line);
    }
    ++line;
  }
  if (count == 0) return {};
  if (!crLf) {
    return "Note: the lines end in LF alone, and an LF alone ends no line here: the lines ran\n"
           "      together, so the title reads \"" + Beginning(definition.title) + "\".\n"
           "      Give each line CR LF: sed 's/$/\\r/' FILE > NEW.CFG\n";
  }
  return "Note: line" + Text(count > 1 ? "s " : " ") + NumberList(shown, count) +
         (count > 1 ? " end" : " ends") + " in LF alone, and an LF alone ends no line here:\n"
         "      each such line runs on into the next one.\n"
         "      Give each line CR LF: sed 's/\\r*$/\\r/' FILE > NEW.CFG\n";
}

// Notes on the labels. Where the loading stopped short, the form's end is not known, and
// nothing is said of an empty label.
Text LabelNotes(const FormDefinition& definition, bool loaded) {
  Text notes;
  const std::size_t fields = FieldCount(definition);
  for (std::size_t i = 0; i < fields; ++i) {
    const std::size_t length = definition.labels[i].size();
    if (length <= kLongestClearLabel) continue;
    notes += "Note: label " + std::to_string(i + 1) + " is " + std::to_string(length) + " characters long: ";
    if (length == kLongestClearLabel + 1) {
      notes += "its last character lies under the colon in\n      column 29.\n";
    } else {
      notes += "past 28 it runs under the colon in column\n      29 and into the answer from column 30" +
               Text(length > 80 ? ", and on into the row below.\n" : ".\n");
    }
  }
  if (!loaded) return notes;
  std::vector<std::size_t> unasked;
  for (std::size_t i = fields + 1; i < definition.labels.size(); ++i) {
    if (!definition.labels[i].empty()) unasked.push_back(i + 1);
  }
  if (!unasked.empty()) {
    notes += "Note: label " + std::to_string(fields + 1) + " is empty, so the form ends there; label" +
             (unasked.size() > 1 ? "s " : " ") + NumberList(unasked, unasked.size()) + " after it " +
             (unasked.size() > 1 ? "are" : "is") + " never asked.\n";
  } else if (fields == 0) {
    notes += "Note: label 1 is empty: the form has no fields, and is printed with its title alone.\n";
  }
  return notes;
}

// On a disk file: text after the first Ctrl-Z, which ends the file, and items past the 21st.
Text DiskFileNotes(std::string_view bytes, const Reading& reading) {
  Text notes;
  const std::size_t ctrlZ = bytes.find(kCtrlZ);
  if (ctrlZ != std::string_view::npos &&
      bytes.find_first_not_of(std::string_view("\x1a\r\n \t\0", 6), ctrlZ) != std::string_view::npos) {
    notes += "Note: the Ctrl-Z on line " + std::to_string(LineOf(bytes, ctrlZ)) +
             " ends the file: the text after it is never read.\n";
  }
  const std::size_t further = reading.furtherItems;
  if (further > 0) {
    notes += "Note: only 21 items are read (the title and 20 labels): the " + std::to_string(further) +
             (reading.allCounted ? "" : " or more") + " item" + (further > 1 ? "s" : "") + " from line " +
             std::to_string(LineOf(bytes, static_cast<std::size_t>(reading.furtherStart))) + " on " +
             (further > 1 ? "are" : "is") + " never read.\n";
  }
  return notes;
}

// Where the check stopped reading, short of the file's end: at the bound, or at a read that
// failed after the loading.
Text StopNote(std::string_view bytes, const Reading& reading) {
  if (!reading.stopped) return {};
  Text note = "Note: only the first " + std::to_string(bytes.size()) +
              (bytes.size() < kMostLookedAt ? " bytes could be read" : " bytes were looked at") + ", up to line " +
              std::to_string(LineOf(bytes, bytes.size())) + ".\n";
  if (reading.loaded) return note;
  const std::size_t item = reading.itemsLoaded + 1;
  if (item == 1) {
    return note + "      That is before the end of the title: a run reads on, so its title and fields\n"
                  "      may differ from these.\n";
  }
  const Text label = "label " + std::to_string(item - 1);
  return note + "      That is before the end of " + label + ": a run reads on, so its fields from " + label +
         "\n      on may differ from these.\n";
}

Text Report(const Text& where, const FormDefinition& definition) {
  Text report = "File:   " + where + "\n";
  report += "Title:  " + definition.title + "\n";
  const std::size_t fields = FieldCount(definition);
  if (fields > 0) report += "Field  Page  Label\n";
  for (std::size_t i = 0; i < fields; ++i) {
    std::string number = std::to_string(i + 1);
    std::string page = std::to_string(i / kFieldsPerPage + 1);
    report += std::string(5 - number.size(), ' ') + number + std::string(6 - page.size(), ' ') + page + "  " +
              definition.labels[i] + "\n";
  }
  report += std::to_string(fields) + (fields == 1 ? " field\n" : " fields\n");
  return report;
}

}  // namespace

runtime::Text CheckFormDefinition(const runtime::Text& name, devices::HostFileSystem& fileSystem) {
  RecordingFileSystem recording(fileSystem);
  NoKeys keyboard;
  devices::InputFiles files(recording, keyboard);
  FormDefinition definition;
  Reading reading;
  try {
    LoadFormDefinition(name, files, definition);
    reading.loaded = true;
    recording.LoadingDone();
    if (recording.DiskFile()) CountFurtherItems(files, recording, reading);
  } catch (const ReadingStopped&) {
    reading.stopped = true;
    reading.itemsLoaded = files.PlaceOf(kDefinitionFile).itemsRead;
  }

  const bool disk = recording.DiskFile();
  std::string_view bytes = recording.Bytes();
  std::string_view read = disk ? bytes.substr(0, bytes.find(kCtrlZ)) : bytes;

  Text report = Report(recording.Where().empty() ? name : recording.Where(), definition);
  report += LineFeedNote(read, definition);
  report += LabelNotes(definition, reading.loaded);
  if (disk) report += DiskFileNotes(bytes, reading);
  report += StopNote(bytes, reading);
  return report;
}

}  // namespace workflow
