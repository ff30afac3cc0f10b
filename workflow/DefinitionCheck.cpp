// DefinitionCheck: the definition loaded as a run loads it, then told field by field with notes.
#include "workflow/DefinitionCheck.h"

#include <algorithm>
#include <array>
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
// How much of a disk file is looked at: the loading reads 21 items at most, and a file much
// longer than a definition is not worth holding in memory whole.
constexpr std::size_t kMostLookedAt = 1 << 20;
// The longest label that stands clear of the colon in column 29.
constexpr std::size_t kLongestClearLabel = kColonColumn - 1;

// A host file that keeps a copy of every byte read from it.
class RecordedFile final : public devices::HostFile {
 public:
  RecordedFile(std::unique_ptr<devices::HostFile> file, std::string& bytes) : file_(std::move(file)), bytes_(bytes) {}
  bool IsCharacterDevice() const override { return file_->IsCharacterDevice(); }
  bool SwitchToRaw() override { return file_->SwitchToRaw(); }
  bool ApplySerialSettings(const devices::SerialSettings& settings) override {
    return file_->ApplySerialSettings(settings);
  }
  devices::HostRead Read(std::span<char> buffer) override {
    devices::HostRead read = file_->Read(buffer);
    bytes_.append(buffer.data(), read.count);
    return read;
  }

 private:
  std::unique_ptr<devices::HostFile> file_;
  std::string& bytes_;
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

  // Reads the rest of a disk file, past what the loading read, as far as the bound. False when
  // the file is longer. A failed read ends the looking: a run never reads that far.
  bool ReadRest() {
    std::array<char, 4096> block{};
    while (bytes_.size() < kMostLookedAt) {
      devices::HostRead read = opened_->Read(block);
      if (read.failure || read.count == 0) return true;
    }
    return false;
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

// Where a position of the text is, as an editor counts lines.
std::size_t LineOf(std::string_view text, std::size_t position) {
  return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(position), '\n'));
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

Text LabelNotes(const FormDefinition& definition) {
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
Text DiskFileNotes(std::string_view bytes, bool whole) {
  Text notes;
  const std::size_t ctrlZ = bytes.find(kCtrlZ);
  if (ctrlZ != std::string_view::npos &&
      bytes.find_first_not_of(std::string_view("\x1a\r\n \t\0", 6), ctrlZ) != std::string_view::npos) {
    notes += "Note: the Ctrl-Z on line " + std::to_string(LineOf(bytes, ctrlZ)) +
             " ends the file: the text after it is never read.\n";
  }
  const std::vector<std::size_t> starts = ItemStarts(bytes);
  constexpr std::size_t kItemsRead = 1 + kMaxFields;
  if (starts.size() > kItemsRead) {
    notes += "Note: only 21 items are read (the title and 20 labels): the " +
             std::to_string(starts.size() - kItemsRead) + (whole ? "" : " or more") + " item" +
             (starts.size() - kItemsRead > 1 ? "s" : "") + " from line " +
             std::to_string(LineOf(bytes, starts[kItemsRead])) + " on " +
             (starts.size() - kItemsRead > 1 ? "are" : "is") + " never read.\n";
  }
  if (!whole) notes += "Note: only the first " + std::to_string(kMostLookedAt) + " bytes were looked at.\n";
  return notes;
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

std::vector<std::size_t> ItemStarts(std::string_view text) {
  text = text.substr(0, text.find(kCtrlZ));
  auto at = [&](std::size_t i) { return i < text.size() ? text[i] : kCtrlZ; };  // Ctrl-Z: the end
  std::vector<std::size_t> starts;
  std::size_t i = 0;
  for (;;) {
    while (at(i) == ' ') ++i;
    if (i >= text.size()) return starts;
    starts.push_back(i);
    if (at(i) == '"') {
      i = text.find('"', i + 1);
      if (i == std::string_view::npos) return starts;
      while (at(++i) == ' ') {
      }
      if (at(i) == ',') {
        ++i;
      } else if (at(i) == '\r') {
        i += at(i + 1) == '\n' ? 2u : 1u;
      }
    } else {
      // LF, and a CR straight after LFs (NULs between them dropped), end no item.
      bool afterLineFeed = false;
      for (char c = at(i); i < text.size() && c != ','; c = at(++i)) {
        if (c == '\0') continue;
        if (c == '\n' || (c == '\r' && afterLineFeed)) {
          afterLineFeed = c == '\n';
          continue;
        }
        if (c == '\r') {
          i += at(i + 1) == '\n' ? 1u : 0u;
          break;
        }
        afterLineFeed = false;
      }
      ++i;  // the comma or the CR that ended the item
    }
    if (i >= text.size()) return starts;
  }
}

runtime::Text CheckFormDefinition(const runtime::Text& name, devices::HostFileSystem& fileSystem) {
  RecordingFileSystem recording(fileSystem);
  NoKeys keyboard;
  devices::InputFiles files(recording, keyboard);
  FormDefinition definition;
  LoadFormDefinition(name, files, definition);

  const bool disk = recording.DiskFile();
  const bool whole = !disk || recording.ReadRest();
  std::string_view bytes = recording.Bytes();
  std::string_view read = disk ? bytes.substr(0, bytes.find(kCtrlZ)) : bytes;

  Text report = Report(recording.Where().empty() ? name : recording.Where(), definition);
  report += LineFeedNote(read, definition);
  report += LabelNotes(definition);
  if (disk) report += DiskFileNotes(bytes, whole);
  return report;
}

}  // namespace workflow
