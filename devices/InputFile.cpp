// InputFile: opening files and devices by name, reading their characters, and the item rules.
#include "devices/InputFile.h"

#include <array>
#include <new>
#include <optional>
#include <string_view>
#include <variant>

#include "devices/FileNames.h"
#include "runtime/ProgramEnd.h"

namespace devices {

namespace {

using runtime::ErrorNumber;
using runtime::RaiseError;
using runtime::Text;

constexpr int kFirstFileNumber = 1;
constexpr int kLastFileNumber = 255;
constexpr std::size_t kBlockSize = 512;
// The most characters one item may take from a character device or a pipe, dropped ones (NULs,
// LFs, leading blanks) included: twice the longest text. Without it an endless stream of dropped
// characters, such as /dev/zero or a writer stuck in a loop, would keep a single read going for
// ever. A disk file ends, so it is read by the item rules to its end however much they drop.
constexpr std::size_t kMaxItemSpan = 2 * runtime::kMaxTextLength;

constexpr int kEnd = -1;  // what the next character is once the file has no more
constexpr int kBlank = 0x20;
constexpr int kLineFeed = 0x0A;
constexpr int kCarriageReturn = 0x0D;
constexpr int kCtrlZ = 0x1A;
constexpr int kNul = 0x00;
constexpr int kQuote = 0x22;
constexpr int kComma = 0x2C;
constexpr std::uint8_t kCtrlC = 3;

bool ValidFileNumber(int fileNumber) { return fileNumber >= kFirstFileNumber && fileNumber <= kLastFileNumber; }

// Collects one character of an item, within the text limit; an item passed over (no text) keeps
// nothing and has no limit.
void Collect(Text* text, int c, const std::source_location& caller) {
  if (text == nullptr) return;
  if (text->size() >= runtime::kMaxTextLength) RaiseError(ErrorNumber::IllegalFunctionCall, caller);
  *text += static_cast<char>(c);
}

// An unquoted item's collected text as the item: blanks, TABs and LFs in front removed, and
// blanks behind; or, where a quote stands first after them, the text up to the next quote.
Text Trimmed(std::string_view text) {
  std::size_t start = text.find_first_not_of("\x20\x09\x0A");
  text.remove_prefix(start == std::string_view::npos ? text.size() : start);
  if (!text.empty() && text.front() == kQuote) {
    // A quote after a TAB still opens a quoted item, closed by the next quote; the rest is lost.
    text.remove_prefix(1);
    return Text(text.substr(0, text.find(static_cast<char>(kQuote))));
  }
  std::size_t last = text.find_last_not_of(static_cast<char>(kBlank));
  return Text(text.substr(0, last == std::string_view::npos ? 0 : last + 1));
}

}  // namespace

ErrorNumber OpenFailureNumber(HostFailure failure) {
  switch (failure) {
    case HostFailure::NoSuchFile: return ErrorNumber::FileNotFound;
    case HostFailure::NoSuchPath: return ErrorNumber::PathNotFound;
    case HostFailure::Held: return ErrorNumber::PermissionDenied;
    case HostFailure::AccessDenied: return ErrorNumber::PathFileAccessError;
    case HostFailure::NotReady: return ErrorNumber::DiskNotReady;
    case HostFailure::UnknownMedium: return ErrorNumber::DiskMediaError;
    case HostFailure::DeviceFault: return ErrorNumber::DeviceIOError;
    case HostFailure::NoSuchUnit: return ErrorNumber::DeviceUnavailable;
    case HostFailure::Other: break;
  }
  return ErrorNumber::FileNotFound;
}

ErrorNumber ReadFailureNumber(HostFailure failure, bool characterDevice) {
  if (characterDevice) return ErrorNumber::DeviceIOError;
  switch (failure) {
    case HostFailure::Held: return ErrorNumber::PermissionDenied;
    case HostFailure::NotReady: return ErrorNumber::DiskNotReady;
    case HostFailure::UnknownMedium: return ErrorNumber::DiskMediaError;
    case HostFailure::NoSuchUnit: return ErrorNumber::DeviceUnavailable;
    default: return ErrorNumber::PathFileAccessError;
  }
}

// One open file: where its characters come from, the block being handed out, the character put
// back, the at-end mark, and how far its items have been read.
struct OpenFile {
  std::unique_ptr<HostFile> host;  // null for the keyboard
  bool keyboard = false;
  bool characterDevice = false;
  bool byDeviceName = false;
  std::unique_ptr<char[]> block;
  std::size_t blockLength = 0;
  std::size_t blockPosition = 0;
  std::optional<int> putBack;
  bool atEnd = false;
  std::size_t itemSpan = 0;   // characters read from a device for the item under way
  std::uint64_t offset = 0;   // of the next character, from the start of the file
  ReadingPlace place;
};

struct InputFiles::Impl {
  HostFileSystem& fileSystem;
  console::KeySource& keyboard;
  std::array<std::unique_ptr<OpenFile>, kLastFileNumber + 1> files;

  // The slot of a valid file number.
  std::unique_ptr<OpenFile>& Slot(int fileNumber) { return files[static_cast<std::size_t>(fileNumber)]; }

  OpenFile& FileFor(int fileNumber, const std::source_location& caller) {
    if (!ValidFileNumber(fileNumber) || !Slot(fileNumber)) RaiseError(ErrorNumber::BadFileNameOrNumber, caller);
    return *Slot(fileNumber);
  }

  int NextCharacter(OpenFile& file, const std::source_location& caller) {
    if (file.putBack) {
      int c = *file.putBack;
      file.putBack.reset();
      ++file.offset;
      return c;
    }
    if (file.atEnd) return kEnd;
    int c = file.keyboard          ? NextKey()
            : file.characterDevice ? NextDeviceByte(file, caller)
                                   : NextDiskByte(file, caller);
    if (c == kEnd) {
      file.atEnd = true;
      return c;
    }
    if (file.characterDevice && ++file.itemSpan > kMaxItemSpan) RaiseError(ErrorNumber::IllegalFunctionCall, caller);
    ++file.offset;
    return c;
  }

  void PutBack(OpenFile& file, int c) {
    if (c == kEnd) return;
    file.putBack = c;
    --file.offset;
  }

  int NextDiskByte(OpenFile& file, const std::source_location& caller) {
    if (file.blockPosition == file.blockLength) {
      HostRead read = file.host->Read(std::span<char>(file.block.get(), kBlockSize));
      if (read.failure) RaiseError(ReadFailureNumber(*read.failure, false), caller);
      if (read.count == 0) return kEnd;
      file.blockLength = read.count;
      file.blockPosition = 0;
    }
    int c = static_cast<unsigned char>(file.block[file.blockPosition++]);
    // Ctrl-Z ends a disk file; nothing after it is ever delivered.
    return c == kCtrlZ ? kEnd : c;
  }

  int NextDeviceByte(OpenFile& file, const std::source_location& caller) {
    char byte = 0;
    HostRead read = file.host->Read(std::span<char>(&byte, 1));
    if (read.failure) RaiseError(ReadFailureNumber(*read.failure, true), caller);
    if (read.count == 0) return kEnd;
    return static_cast<unsigned char>(byte);
  }

  // The keyboard device: typed characters only, nothing echoed. Enter arrives as CR.
  int NextKey() {
    for (;;) {
      std::optional<console::Key> key = keyboard.NextKey();
      if (!key) return kEnd;
      if (key->extended == console::ExtendedKey::CtrlBreak) runtime::BreakProgram();
      if (!key->IsCharacter()) continue;
      if (key->character == kCtrlC) runtime::BreakProgram();
      return key->character;
    }
  }

  // After the CR that ends an item: on a file opened by a file name an LF belongs to the line end.
  void FinishLineEnd(OpenFile& file, const std::source_location& caller) {
    if (file.byDeviceName) return;
    int c = NextCharacter(file, caller);
    if (c != kLineFeed) PutBack(file, c);
  }

  void QuotedItem(OpenFile& file, Text* text, const std::source_location& caller) {
    int c = NextCharacter(file, caller);
    while (c != kEnd && c != kQuote) {
      if (c != kNul) Collect(text, c, caller);
      c = NextCharacter(file, caller);
    }
    if (c == kEnd) return;
    do c = NextCharacter(file, caller);
    while (c == kBlank);
    if (c == kCarriageReturn) {
      FinishLineEnd(file, caller);
    } else if (c != kComma) {
      PutBack(file, c);
    }
  }

  // Collects an unquoted item from its first character `c` up to the comma, the line end or the
  // end of the file that ends it. The text is trimmed afterwards.
  void UnquotedItem(OpenFile& file, int c, Text* text, const std::source_location& caller) {
    bool afterLineFeed = false;
    for (; c != kEnd && c != kComma; c = NextCharacter(file, caller)) {
      if (c == kNul) continue;
      if (c == kLineFeed) {
        afterLineFeed = true;
        continue;
      }
      if (c == kCarriageReturn) {
        // LF and LF CR never end an item.
        if (afterLineFeed) {
          afterLineFeed = false;
          continue;
        }
        FinishLineEnd(file, caller);
        return;
      }
      afterLineFeed = false;
      Collect(text, c, caller);
    }
  }

  // Reads the next item into `text`, or passes over it when `text` is null, and notes where it
  // began. False, with nothing read but blanks, when the end comes before the item's first
  // character.
  bool NextItem(OpenFile& file, Text* text, const std::source_location& caller) {
    file.itemSpan = 0;
    int c = NextCharacter(file, caller);
    while (c == kBlank) c = NextCharacter(file, caller);
    if (c == kEnd) return false;
    const std::uint64_t start = file.offset - 1;
    if (c == kQuote) {
      QuotedItem(file, text, caller);
    } else {
      UnquotedItem(file, c, text, caller);
      if (text != nullptr) *text = Trimmed(*text);
    }
    file.place = {file.place.itemsRead + 1, start};
    return true;
  }
};

InputFiles::InputFiles(HostFileSystem& fileSystem, console::KeySource& keyboard)
    : impl_(new Impl{fileSystem, keyboard, {}}) {}

InputFiles::~InputFiles() { CloseFile(); }

void InputFiles::OpenInput(int fileNumber, const Text& name, std::source_location caller) {
  try {
    if (name.empty()) RaiseError(ErrorNumber::BadFileNameOrNumber, caller);

    std::optional<DeviceSelection> device = SelectDevice(name);
    HostPath hostPath;
    if (device) {
      if (name.size() > kMaxFullNameLength) RaiseError(ErrorNumber::BadFileName, caller);
    } else {
      std::optional<std::vector<std::string>> directory = impl_->fileSystem.CurrentDirectory();
      std::optional<std::size_t> depth;
      if (directory) depth = directory->size();
      auto made = MakeFullFileName(name, depth);
      if (auto* error = std::get_if<ErrorNumber>(&made)) RaiseError(*error, caller);
      FullFileName& fileName = std::get<FullFileName>(made);
      if (!fileName.absolute) {
        directory->resize(fileName.directoryKept);
        hostPath.directory = std::move(*directory);
      }
      hostPath.name = std::move(fileName.components);
    }

    if (!ValidFileNumber(fileNumber)) RaiseError(ErrorNumber::BadFileNameOrNumber, caller);
    if (impl_->Slot(fileNumber)) RaiseError(ErrorNumber::FileAlreadyOpen, caller);

    auto file = std::make_unique<OpenFile>();
    if (device) {
      file->byDeviceName = true;
      file->characterDevice = true;
      switch (device->device) {
        case DeviceName::Keyboard:
          file->keyboard = true;
          break;
        case DeviceName::Screen:
        case DeviceName::Console:
        case DeviceName::Printer1:
        case DeviceName::Printer2:
        case DeviceName::Printer3:
          RaiseError(ErrorNumber::BadFileMode, caller);
        case DeviceName::Pipe:
          RaiseError(ErrorNumber::DeviceUnavailable, caller);
        case DeviceName::Serial1:
        case DeviceName::Serial2: {
          std::optional<SerialSettings> settings = ParseSerialSettings(device->settings);
          if (!settings) RaiseError(ErrorNumber::IllegalFunctionCall, caller);
          HostOpen opened = impl_->fileSystem.OpenSerialPort(device->device == DeviceName::Serial1 ? 1 : 2);
          if (!opened.file) RaiseError(OpenFailureNumber(opened.failure), caller);
          file->host = std::move(opened.file);
          if (!file->host->SwitchToRaw()) RaiseError(ErrorNumber::DeviceIOError, caller);
          if (!file->host->ApplySerialSettings(*settings)) RaiseError(ErrorNumber::IllegalFunctionCall, caller);
          break;
        }
      }
    } else {
      HostOpen opened = impl_->fileSystem.OpenFile(hostPath);
      if (!opened.file) {
        // A name the 8.3 rules refuse is looked up only as given; where it is not there, it is a
        // bad name, as it always was, rather than a missing one.
        if (RefusedFrom(hostPath.name, opened.componentsFound)) RaiseError(ErrorNumber::BadFileName, caller);
        RaiseError(OpenFailureNumber(opened.failure), caller);
      }
      file->host = std::move(opened.file);
      file->characterDevice = file->host->IsCharacterDevice();
      if (file->characterDevice) {
        if (!file->host->SwitchToRaw()) RaiseError(ErrorNumber::DeviceIOError, caller);
      } else {
        file->block = std::make_unique<char[]>(kBlockSize);
      }
    }
    impl_->Slot(fileNumber) = std::move(file);
  } catch (const std::bad_alloc&) {
    RaiseError(ErrorNumber::OutOfMemory, caller);
  }
}

Text InputFiles::ReadItem(int fileNumber, std::source_location caller) {
  OpenFile& file = impl_->FileFor(fileNumber, caller);
  try {
    Text text;
    if (!impl_->NextItem(file, &text, caller)) RaiseError(ErrorNumber::InputPastEndOfFile, caller);
    return text;
  } catch (const std::bad_alloc&) {
    RaiseError(ErrorNumber::OutOfStringSpace, caller);
  }
}

bool InputFiles::SkipItem(int fileNumber, std::source_location caller) {
  return impl_->NextItem(impl_->FileFor(fileNumber, caller), nullptr, caller);
}

ReadingPlace InputFiles::PlaceOf(int fileNumber, std::source_location caller) {
  return impl_->FileFor(fileNumber, caller).place;
}

bool InputFiles::AtEndOfFile(int fileNumber, std::source_location caller) {
  OpenFile& file = impl_->FileFor(fileNumber, caller);
  if (file.keyboard) RaiseError(ErrorNumber::IllegalFunctionCall, caller);
  int c = impl_->NextCharacter(file, caller);
  if (c == kEnd) return true;
  impl_->PutBack(file, c);
  return false;
}

void InputFiles::CloseFile(std::initializer_list<int> fileNumbers) {
  if (fileNumbers.size() == 0) {
    for (auto& file : impl_->files) file.reset();
    return;
  }
  for (int fileNumber : fileNumbers) {
    if (ValidFileNumber(fileNumber)) impl_->Slot(fileNumber).reset();
  }
}

}  // namespace devices
