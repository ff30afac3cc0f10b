// DataFiles: a data file opened and read in passes, standard input held, and the record's rows
// appended whole under both kinds of lock.
#include "host/data/DataFiles.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "host/charset/Cp437.h"
#include "host/data/Csv.h"
#include "host/os/Descriptor.h"
#include "host/os/FileLocks.h"
#include "host/os/Wait.h"
#include "runtime/ErrorNumber.h"
#include "runtime/ProgramEnd.h"

namespace host {

using runtime::ErrorNumber;

namespace {

// The name as messages show it, in code page 437.
runtime::Text Shown(const std::string& path) { return CharsetToCp437(LocaleCodeset()).Convert(path, '?'); }

ErrorNumber ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT: return ErrorNumber::FileNotFound;
    case ENOTDIR: return ErrorNumber::PathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return ErrorNumber::PermissionDenied;
    case ENAMETOOLONG: return ErrorNumber::BadFileName;
    case EISDIR: return ErrorNumber::PathFileAccessError;
    default: return ErrorNumber::DeviceIOError;
  }
}

// Ends the program: the file cannot be used.
[[noreturn]] void Refuse(const std::string& path, ErrorNumber number, std::string_view detail = {}) {
  runtime::Text line = Shown(path);
  line += ": ";
  line += runtime::ErrorMessage(number);
  if (!detail.empty()) {
    line += " (";
    line += detail;
    line += ')';
  }
  line += '\n';
  runtime::RefuseData(static_cast<int>(number), std::move(line));
}

// Whether the folder that `path` names its file in is there.
bool FolderThere(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

[[noreturn]] void RefuseErrno(const std::string& path, int error) {
  // A name in a folder that is not there is a path not found, as a definition's is.
  const ErrorNumber number =
      error == ENOENT && !FolderThere(path) ? ErrorNumber::PathNotFound : ErrorFromErrno(error);
  Refuse(path, number, std::strerror(error));
}

// A regular file, read from its start at each pass.
class FileSource final : public ByteSource {
 public:
  FileSource(Descriptor fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    for (;;) {
      ssize_t n = ::read(fd_.Get(), buffer, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) RefuseErrno(path_, errno);
    }
  }
  void Rewind() override {
    if (::lseek(fd_.Get(), 0, SEEK_SET) != 0) RefuseErrno(path_, errno);
  }

 private:
  Descriptor fd_;
  std::string path_;
};

// Everything a descriptor gives, to its end.
std::string ReadToEnd(int fd, const std::string& path) {
  std::string bytes;
  char block[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, block, sizeof block);
    if (n > 0) {
      bytes.append(block, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return bytes;
    } else if (errno != EINTR) {
      RefuseErrno(path, errno);
    }
  }
}

std::unique_ptr<devices::DataFile> Reader(std::unique_ptr<ByteSource> source) {
  return std::make_unique<CsvReader>(std::move(source), LocaleCodeset(), devices::kPrintedColumn);
}

// Opens `path` for reading without waiting (a FIFO with no writer yet), then reads it blocking.
Descriptor OpenForReading(const std::string& path, bool missingIsEmpty, bool& missing) {
  missing = false;
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.Valid()) {
    if (missingIsEmpty && errno == ENOENT) {
      missing = true;
      return fd;
    }
    RefuseErrno(path, errno);
  }
  int flags = ::fcntl(fd.Get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

class RecordFileImpl final : public devices::RecordFile {
 public:
  explicit RecordFileImpl(std::string path) : path_(std::move(path)) {}

  std::vector<devices::DataCell> Header(std::vector<devices::DataFault>& faults) override {
    bool missing = false;
    Descriptor fd = OpenForReading(path_, true, missing);
    // A record that could not be written is refused now, before a form is printed without its row.
    if (missing) {
      const std::size_t slash = path_.find_last_of('/');
      const std::string directory = slash == std::string::npos ? std::string(1, '.') : path_.substr(0, slash + 1);
      if (::access(directory.c_str(), W_OK | X_OK) != 0) RefuseErrno(path_, errno);
      return {};
    }
    if (::access(path_.c_str(), W_OK) != 0) RefuseErrno(path_, errno);
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) RefuseErrno(path_, errno);
    if (!S_ISREG(st.st_mode)) Refuse(path_, ErrorNumber::PathFileAccessError, "not a regular file");
    CsvReader reader(std::make_unique<FileSource>(std::move(fd), path_), LocaleCodeset(), devices::kPrintedColumn);
    std::vector<devices::DataCell> cells;
    if (!reader.NextRecord(cells, faults)) cells.clear();
    return cells;
  }

  void Append(const std::vector<runtime::Text>& header, const std::vector<runtime::Text>& row) override {
    Descriptor fd(::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
    if (!fd.Valid()) RefuseErrno(path_, errno);
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) RefuseErrno(path_, errno);
    if (!S_ISREG(st.st_mode)) Refuse(path_, ErrorNumber::PathFileAccessError, "not a regular file");
    Lock(fd.Get());
    // Under the locks: the file as it is now, which another run may have begun or extended.
    if (::fstat(fd.Get(), &st) != 0) RefuseErrno(path_, errno);
    std::string bytes;
    if (st.st_size == 0) {
      bytes = CsvLine(header);
    } else {
      // A last line without its end (a hand edit) is ended first, so the row stays a row of its own.
      char last = '\n';
      if (::pread(fd.Get(), &last, 1, st.st_size - 1) == 1 && last != '\n') bytes.push_back('\n');
    }
    bytes += CsvLine(row);
    std::string_view rest(bytes);
    while (!rest.empty()) {
      ssize_t n = ::write(fd.Get(), rest.data(), rest.size());
      if (n > 0) {
        rest.remove_prefix(static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        RefuseErrno(path_, n < 0 ? errno : ENOSPC);
      }
    }
    // Closing releases the lock.
  }

 private:
  // Locked as a stand-in printer file is (host/os/FileLocks.h), so that a row never meets another
  // run's. A file system without locks is written without them. Another program's lock is waited
  // for in short waits, in which a signal that ends the program ends it.
  void Lock(int fd) {
    std::chrono::milliseconds retry{1};
    while (!TryLockWholeFile(fd)) {
      Wait(-1, 0, WaitClock::now() + retry);
      retry = std::min(retry * 2, kLockRetryMax);
    }
  }
  static constexpr std::chrono::milliseconds kLockRetryMax{20};

  std::string path_;
};

}  // namespace

std::unique_ptr<devices::DataFile> OpenDataFile(const std::string& path, bool missingIsEmpty) {
  if (path == "-") return Reader(MakeMemorySource(ReadToEnd(STDIN_FILENO, "-")));
  bool missing = false;
  Descriptor fd = OpenForReading(path, missingIsEmpty, missing);
  if (missing) return Reader(MakeMemorySource({}));
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) RefuseErrno(path, errno);
  if (S_ISDIR(st.st_mode)) Refuse(path, ErrorNumber::PathFileAccessError, "a directory");
  if (S_ISREG(st.st_mode)) return Reader(std::make_unique<FileSource>(std::move(fd), path));
  // A FIFO that no program writes yet reads as empty: its writer is waited for, as every reader
  // of one waits, until its first bytes come or it closes the FIFO without any.
  if (S_ISFIFO(st.st_mode)) WaitUntilReady(fd.Get(), POLLIN);
  // A pipe or a device gives its bytes once: they are held for the second pass.
  return Reader(MakeMemorySource(ReadToEnd(fd.Get(), path)));
}

std::unique_ptr<devices::RecordFile> OpenRecordFile(const std::string& path) {
  return std::make_unique<RecordFileImpl>(path);
}

}  // namespace host
