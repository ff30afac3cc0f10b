// FakeFileSystem: an in-memory HostFileSystem holding files by name with their bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/HostFileSystem.h"
#include "runtime/Text.h"

namespace fakes {

// Files are named from the root with backslashes, "FORM.CFG" or "FORMS\\FORM.CFG", and found
// ignoring case. The current directory is the root unless set. A name that is the directory of
// some file is refused as a directory; a path whose directory holds no file at all is refused as
// a missing directory.
class FakeFileSystem : public devices::HostFileSystem {
 public:
  struct File {
    std::string bytes;
    bool characterDevice = false;
    std::optional<devices::HostFailure> openError;  // the host refuses to open it so
    std::optional<devices::HostFailure> readError;  // a read fails so ...
    std::size_t readErrorAfter = 0;                 // ... once this many bytes have been delivered
    std::size_t mostPerRead = 0;                    // when not 0, a read delivers at most this many bytes
    bool rawRefused = false;                        // switching to raw transfer fails
    bool settingsRefused = false;                   // serial settings cannot be applied
    // What the reader did.
    int opens = 0;
    bool switchedToRaw = false;
    std::optional<devices::SerialSettings> settings;
  };

  File& AddFile(const std::string& name, std::string bytes) {
    File& file = files_[Key(name)];
    file = File{};
    file.bytes = std::move(bytes);
    return file;
  }
  File& AddDevice(const std::string& name, std::string bytes) {
    File& file = AddFile(name, std::move(bytes));
    file.characterDevice = true;
    return file;
  }
  File& AddSerialPort(int port, std::string bytes) {
    File& file = serialPorts_[port];
    file = File{};
    file.bytes = std::move(bytes);
    file.characterDevice = true;
    return file;
  }
  File& FileNamed(const std::string& name) { return files_.at(Key(name)); }

  void SetCurrentDirectory(std::optional<std::vector<std::string>> directory) { directory_ = std::move(directory); }

  // The sizes asked for by every host read, in order, over all files.
  const std::vector<std::size_t>& ReadSizes() const { return readSizes_; }
  int OpenHandles() const { return openHandles_; }
  // The path of the last OpenFile call, as the host was given it.
  const std::optional<devices::HostPath>& LastPath() const { return lastPath_; }

  std::optional<std::vector<std::string>> CurrentDirectory() override { return directory_; }

  devices::HostOpen OpenFile(const devices::HostPath& path) override {
    lastPath_ = path;
    // The whole name as given first, then in its short forms.
    std::string key;
    for (const std::string& part : path.directory) key += (key.empty() ? "" : "\\") + Upper(part);
    std::string given = key;
    for (const devices::NameComponent& part : path.name) {
      given += (given.empty() ? "" : "\\") + Upper(part.given);
      key += (key.empty() ? "" : "\\") + Upper(part.shortForm.value_or(part.given));
    }
    auto found = files_.find(given);
    if (found == files_.end()) found = files_.find(key);
    if (found != files_.end()) {
      devices::HostOpen opened = Open(found->second);
      opened.componentsFound = path.name.size();
      opened.where = found->first;
      return opened;
    }
    if (HoldsDirectory(key)) return {nullptr, devices::HostFailure::AccessDenied};
    std::size_t slash = key.rfind('\\');
    bool directoryMissing = slash != std::string::npos && !HoldsDirectory(key.substr(0, slash));
    return {nullptr, directoryMissing ? devices::HostFailure::NoSuchPath : devices::HostFailure::NoSuchFile};
  }

  devices::HostOpen OpenSerialPort(int port) override {
    auto found = serialPorts_.find(port);
    if (found == serialPorts_.end()) return {nullptr, devices::HostFailure::NoSuchFile};
    return Open(found->second);
  }

 private:
  class Handle : public devices::HostFile {
   public:
    Handle(FakeFileSystem& owner, File& file) : owner_(owner), file_(file) { ++owner_.openHandles_; }
    ~Handle() override { --owner_.openHandles_; }
    bool IsCharacterDevice() const override { return file_.characterDevice; }
    bool SwitchToRaw() override {
      if (file_.rawRefused) return false;
      file_.switchedToRaw = true;
      return true;
    }
    bool ApplySerialSettings(const devices::SerialSettings& settings) override {
      if (file_.settingsRefused) return false;
      file_.settings = settings;
      return true;
    }
    devices::HostRead Read(std::span<char> buffer) override {
      owner_.readSizes_.push_back(buffer.size());
      if (file_.readError && position_ >= file_.readErrorAfter) {
        return {0, *file_.readError};
      }
      std::size_t count = std::min(buffer.size(), file_.bytes.size() - position_);
      if (file_.mostPerRead != 0) count = std::min(count, file_.mostPerRead);
      if (file_.readError) count = std::min(count, file_.readErrorAfter - position_);
      std::copy_n(file_.bytes.data() + position_, count, buffer.data());
      position_ += count;
      return {count, std::nullopt};
    }

   private:
    FakeFileSystem& owner_;
    File& file_;
    std::size_t position_ = 0;
  };

  static std::string Upper(std::string text) {
    for (char& c : text) c = runtime::UpperCase(c);
    return text;
  }
  static std::string Key(const std::string& name) {
    std::string key = Upper(name);
    std::replace(key.begin(), key.end(), '/', '\\');
    return key;
  }

  bool HoldsDirectory(const std::string& directory) const {
    if (directory.empty()) return true;
    std::string prefix = directory + "\\";
    return std::any_of(files_.begin(), files_.end(),
                       [&](const auto& entry) { return entry.first.rfind(prefix, 0) == 0; });
  }

  devices::HostOpen Open(File& file) {
    ++file.opens;
    if (file.openError) return {nullptr, *file.openError};
    return {std::make_unique<Handle>(*this, file)};
  }

  std::map<std::string, File> files_;
  std::map<int, File> serialPorts_;
  std::optional<std::vector<std::string>> directory_ = std::vector<std::string>{};
  std::vector<std::size_t> readSizes_;
  int openHandles_ = 0;
  std::optional<devices::HostPath> lastPath_;
};

}  // namespace fakes
