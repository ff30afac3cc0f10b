// HostFiles: opening, reading and closing Linux files and devices for the sequential input.
#include "host/files/HostFiles.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string_view>
#include <utility>

#include "devices/FileNames.h"
#include "host/charset/Cp437.h"
#include "host/os/Descriptor.h"
#include "host/os/Wait.h"
#include "runtime/ProgramEnd.h"

namespace host {

namespace {

using devices::HostFailure;
using devices::HostOpen;
using devices::HostRead;
using devices::Parity;
using devices::SerialSettings;

bool SameIgnoringCase(const std::string& entry, const std::string& component) {
  if (entry.size() != component.size()) return false;
  for (std::size_t i = 0; i < entry.size(); ++i) {
    if (runtime::UpperCase(entry[i]) != component[i]) return false;
  }
  return true;
}

// A component's characters as the host spells them: codes from 128 up become UTF-8.
std::string HostSpelling(const runtime::Text& component) {
  std::string spelling;
  for (char c : component) {
    auto code = static_cast<unsigned char>(c);
    if (code < 0x80) {
      spelling += c;
    } else {
      spelling += Cp437ToUtf8(code);
    }
  }
  return spelling;
}

// The other way: a host's name in the program's characters, or nothing when it holds a character
// that HostSpelling never makes.
std::optional<runtime::Text> ProgramSpelling(std::string_view entry) {
  runtime::Text text;
  while (!entry.empty()) {
    if (static_cast<unsigned char>(entry.front()) < 0x80) {
      text += entry.front();
      entry.remove_prefix(1);
      continue;
    }
    std::optional<std::uint8_t> found;
    for (unsigned code = 0x80; code <= 0xFF && !found; ++code) {
      if (entry.starts_with(Cp437ToUtf8(static_cast<std::uint8_t>(code)))) found = static_cast<std::uint8_t>(code);
    }
    if (!found) return std::nullopt;
    text += static_cast<char>(*found);
    entry.remove_prefix(Cp437ToUtf8(*found).size());
  }
  return text;
}

// Whether a host's name has the component as its short form.
bool ShortFormIs(std::string_view entry, const runtime::Text& component) {
  std::optional<runtime::Text> spelt = ProgramSpelling(entry);
  if (!spelt) return false;
  std::optional<runtime::Text> shortName = devices::ShortName(*spelt);
  return shortName && *shortName == component;
}

std::string Join(const std::string& directory, const std::string& entry) {
  return directory == "/" ? "/" + entry : directory + "/" + entry;
}

struct Lookup {
  std::string entry;
  std::optional<HostFailure> failure;
};

// The entry of `directory` that a component of a full file name names: the entry spelt exactly
// as the component, else one equal to it ignoring case, else one whose own short form it is; of
// several, the first in byte order.
Lookup FindEntry(const std::string& directory, const runtime::Text& component, bool last) {
  std::string spelling = HostSpelling(component);
  struct stat status {};
  if (::stat(Join(directory, spelling).c_str(), &status) == 0) return {spelling, std::nullopt};
  if (errno != ENOENT) return {"", FailureFromErrno(errno, !last)};

  DIR* listing = ::opendir(directory.c_str());
  if (listing == nullptr) return {"", FailureFromErrno(errno, true)};
  std::optional<std::string> sameIgnoringCase;
  std::optional<std::string> byShortForm;
  while (const dirent* item = ::readdir(listing)) {
    std::string name = item->d_name;
    if (SameIgnoringCase(name, spelling)) {
      if (!sameIgnoringCase || name < *sameIgnoringCase) sameIgnoringCase = std::move(name);
    } else if (!sameIgnoringCase && (!byShortForm || name < *byShortForm) && ShortFormIs(name, component)) {
      byShortForm = std::move(name);
    }
  }
  ::closedir(listing);
  if (sameIgnoringCase) return {*sameIgnoringCase, std::nullopt};
  if (byShortForm) return {*byShortForm, std::nullopt};
  return {"", last ? HostFailure::NoSuchFile : HostFailure::NoSuchPath};
}

constexpr char kCtrlC = 3;

// Whether `fd` is the terminal the program runs on: the controlling terminal of its session, or
// the terminal of one of its standard streams.
bool IsOwnTerminal(int fd) {
  if (::isatty(fd) != 1) return false;
  pid_t session = 0;
  if (::ioctl(fd, TIOCGSID, &session) == 0 && session == ::getsid(0)) return true;
  struct stat mine {};
  if (::fstat(fd, &mine) != 0) return false;
  for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    struct stat other {};
    if (::isatty(stream) == 1 && ::fstat(stream, &other) == 0 && other.st_rdev == mine.st_rdev) return true;
  }
  return false;
}

std::optional<speed_t> SpeedCode(long speed) {
  switch (speed) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return std::nullopt;
  }
}

// One open descriptor. Closing puts a terminal's modes back as they were found.
class OpenHostFile : public devices::HostFile {
 public:
  OpenHostFile(Descriptor fd, bool characterDevice)
      : fd_(std::move(fd)), characterDevice_(characterDevice), ownTerminal_(IsOwnTerminal(fd_.Get())) {}
  ~OpenHostFile() override {
    if (savedModes_) ::tcsetattr(fd_.Get(), TCSANOW, &*savedModes_);
  }
  OpenHostFile(const OpenHostFile&) = delete;
  OpenHostFile& operator=(const OpenHostFile&) = delete;

  bool IsCharacterDevice() const override { return characterDevice_; }

  bool SwitchToRaw() override {
    if (!::isatty(fd_.Get())) return true;
    termios modes{};
    if (::tcgetattr(fd_.Get(), &modes) != 0) return false;
    if (!savedModes_) savedModes_ = modes;
    modes.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    return ::tcsetattr(fd_.Get(), TCSANOW, &modes) == 0;
  }

  bool ApplySerialSettings(const SerialSettings& settings) override {
    std::optional<speed_t> speed = SpeedCode(settings.speed);
    if (!speed || !::isatty(fd_.Get())) return false;
    termios modes{};
    if (::tcgetattr(fd_.Get(), &modes) != 0) return false;
    if (!savedModes_) savedModes_ = modes;
    if (::cfsetispeed(&modes, *speed) != 0 || ::cfsetospeed(&modes, *speed) != 0) return false;
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    modes.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    modes.c_cflag |= kSizes[settings.dataBits - 5] | CLOCAL | CREAD;
    switch (settings.parity) {
      case Parity::None: break;
      case Parity::Even: modes.c_cflag |= PARENB; break;
      case Parity::Odd: modes.c_cflag |= PARENB | PARODD; break;
      case Parity::Mark: modes.c_cflag |= PARENB | CMSPAR | PARODD; break;
      case Parity::Space: modes.c_cflag |= PARENB | CMSPAR; break;
    }
    if (settings.stopBits == 2) modes.c_cflag |= CSTOPB;
    if (::tcsetattr(fd_.Get(), TCSANOW, &modes) != 0) return false;
    // tcsetattr succeeds when any one change was made: read back what the port took.
    termios taken{};
    if (::tcgetattr(fd_.Get(), &taken) != 0) return false;
    constexpr tcflag_t kLine = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
    return ::cfgetispeed(&taken) == *speed && (taken.c_cflag & kLine) == (modes.c_cflag & kLine);
  }

  // A pipe, a FIFO, a terminal or a serial port may hold a read for ever: the wait before it is
  // where a signal that ends the program ends it. A disk file is always ready, and is read
  // however long it is: it looks at the signals once in a while, not before every block. On the
  // program's own terminal the read is the entry the user types into, and a Ctrl-C there breaks
  // off as in any entry.
  HostRead Read(std::span<char> buffer) override {
    for (;;) {
      if (characterDevice_ || readSinceWait_ >= kDiskReadBetweenWaits) {
        WaitUntilReady(fd_.Get(), POLLIN);
        readSinceWait_ = 0;
      }
      ssize_t count = ::read(fd_.Get(), buffer.data(), buffer.size());
      if (count >= 0) {
        auto length = static_cast<std::size_t>(count);
        readSinceWait_ += length;
        if (ownTerminal_ && std::memchr(buffer.data(), kCtrlC, length) != nullptr) runtime::BreakProgram();
        return {length, std::nullopt};
      }
      if (errno != EINTR && errno != EAGAIN) return {0, FailureFromErrno(errno, false)};
    }
  }

 private:
  static constexpr std::size_t kDiskReadBetweenWaits = 64 * 1024;

  Descriptor fd_;
  bool characterDevice_;
  bool ownTerminal_;
  std::size_t readSinceWait_ = 0;
  std::optional<termios> savedModes_;
};

// Another program's lock on the file: a POSIX record lock that would stop us reading, or an
// exclusive flock.
bool HeldByAnotherProgram(int fd) {
  struct flock probe {};
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 0;
  if (::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) return true;
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) return errno == EWOULDBLOCK;
  ::flock(fd, LOCK_UN);
  return false;
}

// Opens without blocking (O_NONBLOCK), so that the only wait is host::Wait: a FIFO then waits
// there for its writer, as every reader of one does, until the first bytes come or the writer
// closes it without any. Reads are blocking again after the open.
HostOpen OpenForReading(const std::string& path) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.Valid()) return {nullptr, FailureFromErrno(errno, false)};
  struct stat status {};
  if (::fstat(fd.Get(), &status) != 0) return {nullptr, FailureFromErrno(errno, false)};
  if (S_ISDIR(status.st_mode)) return {nullptr, HostFailure::AccessDenied};
  int flags = ::fcntl(fd.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return {nullptr, FailureFromErrno(errno, false)};
  bool characterDevice = S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
  if (S_ISREG(status.st_mode) && HeldByAnotherProgram(fd.Get())) return {nullptr, HostFailure::Held};
  if (S_ISFIFO(status.st_mode)) WaitUntilReady(fd.Get(), POLLIN);
  return {std::make_unique<OpenHostFile>(std::move(fd), characterDevice), HostFailure::Other};
}

}  // namespace

HostFailure FailureFromErrno(int error, bool onPath) {
  switch (error) {
    case ENOENT: return onPath ? HostFailure::NoSuchPath : HostFailure::NoSuchFile;
    case ENOTDIR: return HostFailure::NoSuchPath;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EBUSY:
    case ETXTBSY: return HostFailure::Held;
    case EACCES:
    case EPERM:
    case EISDIR: return HostFailure::AccessDenied;
    case ENOMEDIUM: return HostFailure::NotReady;
    case EMEDIUMTYPE: return HostFailure::UnknownMedium;
    case EIO: return HostFailure::DeviceFault;
    case ENXIO:
    case ENODEV: return HostFailure::NoSuchUnit;
    default: return HostFailure::Other;
  }
}

HostFiles::HostFiles(std::array<std::string, 2> serialPorts) : serialPorts_(std::move(serialPorts)) {}

std::optional<std::vector<std::string>> HostFiles::CurrentDirectory() {
  std::string buffer(256, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::strlen(buffer.c_str()));
  // Outside the process's root the kernel gives "(unreachable)/...": no usable directory.
  if (buffer.empty() || buffer.front() != '/') return std::nullopt;
  std::vector<std::string> components;
  std::size_t start = 1;
  while (start < buffer.size()) {
    std::size_t end = buffer.find('/', start);
    if (end == std::string::npos) end = buffer.size();
    if (end > start) components.push_back(buffer.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

HostOpen HostFiles::OpenFile(const devices::HostPath& path) {
  std::string where = "/";
  for (const std::string& component : path.directory) where = Join(where, component);
  for (std::size_t i = 0; i < path.name.size(); ++i) {
    Lookup found = FindEntry(where, path.name[i], i + 1 == path.name.size());
    if (found.failure) return {nullptr, *found.failure};
    where = Join(where, found.entry);
  }
  return OpenForReading(where);
}

HostOpen HostFiles::OpenSerialPort(int port) {
  if (port < 1 || port > static_cast<int>(serialPorts_.size())) return {nullptr, HostFailure::NoSuchUnit};
  return OpenForReading(serialPorts_[static_cast<std::size_t>(port - 1)]);
}

}  // namespace host
