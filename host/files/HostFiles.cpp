// HostFiles: opening, reading and closing Linux files and devices for the sequential input.
#include "host/files/HostFiles.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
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

// Equal but for the case of the letters a to z.
bool SameIgnoringCase(std::string_view entry, std::string_view spelling) {
  if (entry.size() != spelling.size()) return false;
  for (std::size_t i = 0; i < entry.size(); ++i) {
    if (runtime::UpperCase(entry[i]) != runtime::UpperCase(spelling[i])) return false;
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

const CharsetToCp437& Utf8Names() {
  static const CharsetToCp437 utf8("UTF-8");
  return utf8;
}

// The other way: a host's name in the program's characters, or nothing when it holds a character
// that HostSpelling never makes (a look-alike, a glyph of a control code, a broken sequence).
std::optional<runtime::Text> ProgramSpelling(std::string_view entry) {
  runtime::Text text;
  while (!entry.empty()) {
    ReadCharacter read = Utf8Names().Read(entry);
    if (read.kind != ReadCharacter::Kind::Code) return std::nullopt;
    std::string_view bytes = entry.substr(0, read.length);
    if (bytes != HostSpelling(runtime::Text(1, static_cast<char>(read.code)))) return std::nullopt;
    text += static_cast<char>(read.code);
    entry.remove_prefix(read.length);
  }
  return text;
}

// Whether a host's name has the component's short form as its own.
bool ShortFormIs(std::string_view entry, const runtime::Text& shortForm) {
  std::optional<runtime::Text> spelt = ProgramSpelling(entry);
  if (!spelt) return false;
  std::optional<runtime::Text> shortName = devices::ShortName(*spelt);
  return shortName && *shortName == shortForm;
}

std::string Join(const std::string& directory, const std::string& entry) {
  return directory == "/" ? "/" + entry : directory + "/" + entry;
}

// A directory's listing, closed by its owner.
struct ListingCloser {
  void operator()(DIR* listing) const noexcept { ::closedir(listing); }
};
using Listing = std::unique_ptr<DIR, ListingCloser>;

struct Lookup {
  std::string entry;
  std::optional<HostFailure> failure;
};

// What one pass over a directory's listing finds for a component. Of entries equal but for case,
// the first in byte order is kept: that is the upper-case spelling where there is one.
struct Candidates {
  std::optional<std::string> asGiven;
  std::optional<std::string> asShortForm;
  std::vector<std::string> byShortForm;  // entries whose own short form the component's is

  void Keep(std::optional<std::string>& kept, std::string name) {
    if (!kept || name < *kept) kept = std::move(name);
  }
  // The one entry the short form names; several that are not all one name but for case are
  // ambiguous, and name none.
  std::optional<std::string> ByShortForm() {
    if (byShortForm.empty()) return std::nullopt;
    std::sort(byShortForm.begin(), byShortForm.end());
    for (const std::string& name : byShortForm) {
      if (!SameIgnoringCase(name, byShortForm.front())) return std::nullopt;
    }
    return byShortForm.front();
  }
};

// The entry of `directory` that a component of a full file name names. The name as given comes
// first, ignoring case, whatever the 8.3 rules would make of it; only where no entry has it, the
// 8.3 form: the entry spelt so ignoring case, else the one entry whose own short form it is.
Lookup FindEntry(const std::string& directory, const devices::NameComponent& component, bool last) {
  const HostFailure missing = last ? HostFailure::NoSuchFile : HostFailure::NoSuchPath;
  std::string given = HostSpelling(component.given);
  // The spelling as given, straight away: it needs no listing, so it is found even in a
  // directory that may be searched but not read.
  struct stat status {};
  if (::stat(Join(directory, given).c_str(), &status) == 0) return {given, std::nullopt};
  // A name longer than the host allows is no entry's: its short form may still be one's.
  if (errno != ENOENT && errno != ENAMETOOLONG) return {"", FailureFromErrno(errno, !last)};

  Listing listing(::opendir(directory.c_str()));
  if (!listing) return {"", FailureFromErrno(errno, true)};
  std::optional<std::string> shortSpelling;
  if (component.shortForm) shortSpelling = HostSpelling(*component.shortForm);
  Candidates found;
  while (const dirent* item = ::readdir(listing.get())) {
    std::string name = item->d_name;
    if (SameIgnoringCase(name, given)) {
      found.Keep(found.asGiven, std::move(name));
    } else if (shortSpelling && SameIgnoringCase(name, *shortSpelling)) {
      found.Keep(found.asShortForm, std::move(name));
    } else if (component.shortForm && ShortFormIs(name, *component.shortForm)) {
      found.byShortForm.push_back(std::move(name));
    }
  }
  if (found.asGiven) return {*found.asGiven, std::nullopt};
  if (found.asShortForm) return {*found.asShortForm, std::nullopt};
  if (std::optional<std::string> byShortForm = found.ByShortForm()) return {*byShortForm, std::nullopt};
  return {"", missing};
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
  if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    return {nullptr, FailureFromErrno(errno, false)};
  bool characterDevice = S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
  if (S_ISREG(status.st_mode) && HeldByAnotherProgram(fd.Get())) return {nullptr, HostFailure::Held};
  if (S_ISFIFO(status.st_mode)) WaitUntilReady(fd.Get(), POLLIN);
  HostOpen opened(std::make_unique<OpenHostFile>(std::move(fd), characterDevice));
  opened.where = Utf8Names().Convert(path, '?');
  return opened;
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
    if (found.failure) {
      HostOpen failed(nullptr, *found.failure);
      failed.componentsFound = i;
      return failed;
    }
    where = Join(where, found.entry);
  }
  HostOpen opened = OpenForReading(where);
  opened.componentsFound = path.name.size();
  return opened;
}

HostOpen HostFiles::OpenSerialPort(int port) {
  if (port < 1 || port > static_cast<int>(serialPorts_.size())) return {nullptr, HostFailure::NoSuchUnit};
  return OpenForReading(serialPorts_[static_cast<std::size_t>(port - 1)]);
}

}  // namespace host
