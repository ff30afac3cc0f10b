// PrinterPorts: real devices and files behind the printer channel, and the condition tables.
#include "host/printer/PrinterPorts.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "devices/PrinterChannel.h"
#include "fakes/ExpectRaises.h"
#include "fakes/StringPort.h"
#include "host/os/Descriptor.h"
#include "host/os/Signals.h"

namespace {

using devices::PortCondition;
using runtime::ErrorNumber;
using namespace std::chrono_literals;

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/orbiquil-printer-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// One copy on a channel: its lines, then the end of the copy.
void PrintCopy(devices::PrinterChannel& channel, const std::string& line) {
  channel.PrintLine(line);
  channel.EndOfJob();
}

// What a failed write becomes for the user: the host's words for the printer's conditions, each
// with the run-time error it ends the program with.
TEST(PrinterPortsTest, FailedWriteBecomesThePrinterTablesError) {
  const struct {
    int error;
    ErrorNumber number;
  } cases[] = {
      {EAGAIN, ErrorNumber::DeviceTimeout},        // the device would not take the byte
      {ETIMEDOUT, ErrorNumber::DeviceTimeout},     // a serial line or network printer gave up
      {EBUSY, ErrorNumber::DeviceTimeout},         // a printer busy with another user
      {ENOSPC, ErrorNumber::OutOfPaper},           // the file's disk is full: no more paper
      {EIO, ErrorNumber::DeviceFault},             // the device reports a fault
      {ENODEV, ErrorNumber::DeviceUnavailable},    // the device went away
      {ENXIO, ErrorNumber::DeviceUnavailable},     // the unit is not there
      {EROFS, ErrorNumber::PermissionDenied},      // write-protected
      {EACCES, ErrorNumber::PermissionDenied},     // no permission to write
      {EPERM, ErrorNumber::PermissionDenied},      // a sealed or immutable file
      {EPIPE, ErrorNumber::DeviceIOError},         // anything else is an I/O error
      {EBADF, ErrorNumber::DeviceIOError},
      {EFBIG, ErrorNumber::DeviceIOError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::strerror(c.error));
    EXPECT_EQ(devices::ErrorForCondition(host::ConditionFromErrno(c.error)), c.number);
  }
}

TEST(PrinterPortsTest, ParallelPortStatusTable) {
  const struct {
    int status;
    PortCondition condition;
  } cases[] = {
      {LP_PERRORP | LP_PSELECD, PortCondition::Ok},
      {LP_PERRORP | LP_PSELECD | LP_POUTPA, PortCondition::OutOfPaper},
      {LP_PSELECD | LP_POUTPA, PortCondition::OutOfPaper},  // paper out comes first
      {LP_PSELECD, PortCondition::WriteFault},              // the error line is active low
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(host::ConditionFromLpStatus(c.status), c.condition);
  }
}

// The descriptors of this process open on `path`.
int OpenDescriptorsOn(const std::string& path) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ignored;
    if (std::filesystem::read_symlink(entry.path(), ignored) == path) ++count;
  }
  return count;
}

TEST(PrinterPortsTest, CharacterDeviceTakesEverythingAndStaysOpenForTheRun) {
  const int before = OpenDescriptorsOn("/dev/null");
  auto port = host::MakePrinterPort("/dev/null");
  devices::PrinterChannel channel(*port);
  channel.PrintLine(std::string(200, 'x') + "\f\x1a\r\n");
  EXPECT_TRUE(channel.IsOpen());
  EXPECT_EQ(channel.Column(), 0);
  channel.EndOfJob();  // the end of a copy leaves a device open
  EXPECT_EQ(OpenDescriptorsOn("/dev/null"), before + 1);
  channel.PrintLine("second copy");
  channel.Close();
  EXPECT_EQ(OpenDescriptorsOn("/dev/null"), before);
}

TEST(PrinterPortsTest, FullDeviceIsOutOfPaperAtTheFirstByte) {
  auto port = host::MakePrinterPort("/dev/full");
  devices::PrinterChannel channel(*port);
  ExpectRaises(ErrorNumber::OutOfPaper, channel.PrintLine("x"));
  EXPECT_TRUE(channel.IsOpen());
  channel.Close();
}

TEST(PrinterPortsTest, FileIsAppendedToAndNeverTruncated) {
  TempDir dir;
  const std::string existing = dir / "existing.prn", fresh = dir / "fresh.prn";
  std::ofstream(existing, std::ios::binary) << "earlier\r\n";
  for (const std::string& path : {existing, fresh}) {
    SCOPED_TRACE(path);
    // Two runs of the program, each with its own channel.
    for (const char* text : {"one", "two"}) {
      auto port = host::MakePrinterPort(path.c_str());
      devices::PrinterChannel channel(*port);
      channel.PrintLine(text);
      channel.Close();
    }
  }
  EXPECT_EQ(ReadWhole(existing), "earlier\r\none\r\ntwo\r\n");
  EXPECT_EQ(ReadWhole(fresh), "one\r\ntwo\r\n");
}

TEST(PrinterPortsTest, NothingIsOpenedBeforeTheFirstByte) {
  TempDir dir;
  const std::string path = dir / "unused.prn";
  auto port = host::MakePrinterPort(path.c_str());
  devices::PrinterChannel channel(*port);
  channel.PrintText("");
  channel.Close();
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(PrinterPortsTest, NoPrinterCases) {
  TempDir dir;
  std::filesystem::create_directory(dir / "subdir");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const std::string cases[] = {
      dir / "missing-dir/printer.prn",  // no such directory
      dir / "subdir",                   // a directory is no printer
      dir / "fifo",                     // nor a pipe without a reader
  };
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    auto port = host::MakePrinterPort(path.c_str());
    devices::PrinterChannel channel(*port);
    ExpectRaises(ErrorNumber::DeviceUnavailable, channel.PrintLine(""));
    EXPECT_FALSE(channel.IsOpen());
    channel.Close();
  }
}

// A subdirectory of /dev in the device file system, when /dev is one; empty if there is none.
std::string DeviceFileSystemSubdirectory() {
  std::ifstream mounts("/proc/mounts");
  std::string source, mountPoint, type, rest;
  bool devIsDevtmpfs = false;
  while (mounts >> source >> mountPoint >> type && std::getline(mounts, rest)) {
    if (mountPoint == "/dev") devIsDevtmpfs = type == "devtmpfs";
  }
  if (!devIsDevtmpfs) return {};
  struct stat dev {};
  if (::stat("/dev", &dev) != 0) return {};
  for (const auto& entry : std::filesystem::directory_iterator("/dev")) {
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == dev.st_dev) {
      return entry.path().string();
    }
  }
  return {};
}

// A missing device is not made a regular file, however the path to it is spelt; a tmpfs under
// /dev, where files belong, takes one.
TEST(PrinterPortsTest, NoFileIsMadeInTheDeviceFileSystem) {
  TempDir dir;
  std::filesystem::create_directory_symlink("/dev", dir / "dev-link");
  const std::string missing = "orbiquil-no-such-device-" + std::to_string(::getpid());
  struct Case {
    std::string setting, made;
  };
  std::vector<Case> cases = {
      {"/dev/" + missing, "/dev/" + missing},
      {"//dev/" + missing, "/dev/" + missing},
      {"/dev/../dev/" + missing, "/dev/" + missing},
      {dir / "dev-link/" + missing, "/dev/" + missing},
  };
  if (std::filesystem::is_directory("/dev/shm")) {
    cases.push_back({"/dev/shm/" + missing + ".prn", "/dev/shm/" + missing + ".prn"});
  }
  if (std::string sub = DeviceFileSystemSubdirectory(); !sub.empty()) {
    cases.push_back({sub + "/" + missing, sub + "/" + missing});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    const bool takesFile = c.made.rfind("/dev/shm/", 0) == 0;
    auto port = host::MakePrinterPort(c.setting.c_str());
    devices::PrinterChannel channel(*port);
    if (takesFile) {
      PrintCopy(channel, "x");
    } else {
      ExpectRaises(ErrorNumber::DeviceUnavailable, channel.PrintLine("x"));
    }
    channel.Close();
    EXPECT_EQ(std::filesystem::exists(c.made), takesFile);
    if (takesFile) {
      EXPECT_EQ(ReadWhole(c.made), "x\r\n");
    }
    if (std::filesystem::is_regular_file(c.made)) std::filesystem::remove(c.made);
  }
}

// The current directory changed for the life of the object.
class InDirectory {
 public:
  explicit InDirectory(const std::string& path) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~InDirectory() { std::filesystem::current_path(saved_); }

 private:
  std::filesystem::path saved_;
};

// Below /dev no file is made, whatever file system /dev and its directories are: a container's
// /dev is a tmpfs with plain directories in it. That /dev is laid out in a mount namespace of a
// child's own, so the real one is never touched; /dev/shm there still takes a file. Mounting
// needs root.
TEST(PrinterPortsAsRootTest, NoFileIsMadeBelowATmpfsDev) {
  if (::geteuid() != 0) GTEST_SKIP() << "a mount namespace of its own needs root";
  TempDir dir;
  auto inPrivateDev = [&] {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", "/dev", "tmpfs", 0, "mode=755") != 0 || ::mkdir("/dev/usb", 0755) != 0 ||
        ::mkdir("/dev/shm", 01777) != 0 || ::symlink("/dev/usb", (dir / "usb-link").c_str()) != 0) {
      std::_Exit(2);
    }
    const struct {
      std::string setting, made;
      bool takesFile;
    } cases[] = {
        {"/dev/usb/lp0", "/dev/usb/lp0", false},
        {"/dev/lp0", "/dev/lp0", false},
        {dir / "usb-link/lp0", "/dev/usb/lp0", false},
        {"/dev/shm/../usb/lp0", "/dev/usb/lp0", false},
        {"/dev/shm/printout.prn", "/dev/shm/printout.prn", true},
    };
    int failures = 0;
    for (const auto& c : cases) {
      auto port = host::MakePrinterPort(c.setting.c_str());
      devices::PrinterChannel channel(*port);
      bool printed = true;
      try {
        PrintCopy(channel, "x");
      } catch (const runtime::ProgramEnd& end) {
        printed = false;
        if (end.ExitStatus() != static_cast<int>(ErrorNumber::DeviceUnavailable)) ++failures;
      }
      channel.Close();
      if (printed != c.takesFile || std::filesystem::exists(c.made) != c.takesFile) {
        std::fprintf(stderr, "%s: printed %d, %s made %d\n", c.setting.c_str(), printed, c.made.c_str(),
                     static_cast<int>(std::filesystem::exists(c.made)));
        ++failures;
      }
    }
    std::_Exit(failures == 0 ? 0 : 3);
  };
  EXPECT_EXIT(inPrivateDev(), ::testing::ExitedWithCode(0), "");
}

// The kernel's own links stand for what they name, not for their text: /proc/self/fd/N of a file
// deleted while open reads "/dir/name (deleted)", and a shell's >> prints into the open file, so
// each copy does too, and no file of that name is made. A directory reached through one is walked
// on by the usual rules.
TEST(PrinterPortsTest, KernelsOwnLinksNameWhatTheyStandFor) {
  TempDir dir;
  const std::string deleted = dir / "deleted.prn";
  host::Descriptor open(::open(deleted.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  ASSERT_TRUE(open.Valid());
  ASSERT_EQ(::unlink(deleted.c_str()), 0);
  const std::string fd = std::to_string(open.Get());
  for (const std::string& setting : {"/proc/self/fd/" + fd, "/dev/fd/" + fd}) {
    SCOPED_TRACE(setting);
    auto port = host::MakePrinterPort(setting.c_str());
    devices::PrinterChannel channel(*port);
    PrintCopy(channel, "one");
    PrintCopy(channel, "two");
    channel.Close();
  }
  EXPECT_EQ(ReadWhole("/proc/self/fd/" + fd), "one\r\ntwo\r\none\r\ntwo\r\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));

  InDirectory here(dir / "");
  auto port = host::MakePrinterPort("/proc/self/cwd/printout.prn");
  devices::PrinterChannel channel(*port);
  PrintCopy(channel, "x");
  channel.Close();
  EXPECT_EQ(ReadWhole(dir / "printout.prn"), "x\r\n");
}

// A path the kernel would not take (PATH_MAX bytes or more) is no printer from the start, though
// each of its names is short: nothing is made for it, and no copy waits for it. One byte shorter,
// it prints.
TEST(PrinterPortsTest, PathLongerThanTheKernelTakesIsNoPrinter) {
  TempDir dir;
  for (const std::size_t length : {std::size_t{PATH_MAX} - 1, std::size_t{PATH_MAX}}) {
    SCOPED_TRACE(length);
    std::string path = dir.Path().string() + "/";
    while (path.size() + 2 + std::strlen("printout.prn") <= length) path += "./";
    const std::string name = "printout.prn" + std::string(length - path.size() - std::strlen("printout.prn"), 'x');
    path += name;
    ASSERT_EQ(path.size(), length);
    auto port = host::MakePrinterPort(path.c_str());
    devices::PrinterChannel channel(*port);
    if (length < PATH_MAX) {
      PrintCopy(channel, "x");
      EXPECT_EQ(ReadWhole(dir / name), "x\r\n");
      std::filesystem::remove(dir / name);
    } else {
      ExpectRaises(ErrorNumber::DeviceUnavailable, channel.PrintLine("x"));
      EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    }
    channel.Close();
  }
}

// The spooler the program asks, for the life of the object: a socket where none listens. (The
// spooler's library reads CUPS_SERVER in the child that makes each request.) In a build without
// spooler printing a spooler is never asked.
class NoSpoolerAnswers {
 public:
  explicit NoSpoolerAnswers(const std::string& socket) { ::setenv("CUPS_SERVER", socket.c_str(), 1); }
  ~NoSpoolerAnswers() { ::unsetenv("CUPS_SERVER"); }
  NoSpoolerAnswers(const NoSpoolerAnswers&) = delete;
  NoSpoolerAnswers& operator=(const NoSpoolerAnswers&) = delete;
};

// How a setting is taken: spooler words in any case, a new stand-in file only for a path with a
// slash, and a bare word that names no file (a misspelling) no printer at all.
TEST(PrinterPortsTest, SettingIsSpoolerFileOrNothing) {
  TempDir dir;
  InDirectory here(dir / "");
  // Files that a setting taken as a file name would print into: the spooler words must not.
  for (const char* name : {"existing.prn", "CUPS", "Cups:office", "CUPS-RAW:office"}) {
    std::ofstream(name, std::ios::binary) << "earlier\r\n";
  }
  NoSpoolerAnswers noSpooler(dir / "cups.sock");
  enum Outcome { NoPrinter, Spooler, AppendsToFile, MakesFile };
  const struct {
    const char* setting;
    Outcome outcome;
  } cases[] = {
      {"lp0", NoPrinter},           {"cup:office", NoPrinter},  {"cupsraw:office", NoPrinter},
      {"printout.txt", NoPrinter},  {"existing.prn", AppendsToFile},
      {"./printout.txt", MakesFile}, {"CUPS", Spooler},          {"Cups:office", Spooler},
      {"CUPS-RAW:office", Spooler},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    const bool existed = std::filesystem::exists(c.setting);
    auto port = host::MakePrinterPort(c.setting);
    devices::PrinterChannel channel(*port);
    if (c.outcome == NoPrinter || c.outcome == Spooler) {
      ExpectRaises(ErrorNumber::DeviceUnavailable, channel.PrintLine("x"));
    } else {
      channel.PrintLine("x");
    }
    channel.Close();
    switch (c.outcome) {
      case NoPrinter: EXPECT_FALSE(std::filesystem::exists(c.setting)); break;
      case Spooler: EXPECT_EQ(ReadWhole(c.setting), "earlier\r\n"); break;
      case AppendsToFile: EXPECT_EQ(ReadWhole(c.setting), "earlier\r\nx\r\n"); break;
      case MakesFile:
        EXPECT_FALSE(existed);
        EXPECT_EQ(ReadWhole(c.setting), "x\r\n");
        break;
    }
  }
}

// The two kinds of lock other programs take on a file.
enum class LockKind { Flock, Lockf };

const char* Named(LockKind kind) { return kind == LockKind::Flock ? "flock" : "lockf"; }

// Another program's hold on a stand-in file: a process of its own with an open file of its own,
// taking and dropping its lock when told. A lockf lock is the process's, so it must be another
// process: one of ours would lose it when any of our descriptors on the file is closed.
class OtherProgram {
 public:
  OtherProgram(const std::string& path, LockKind kind) {
    int commands[2], replies[2];
    if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(replies, O_CLOEXEC) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) Serve(path, kind, commands[0], replies[1]);
    ::close(commands[0]);
    ::close(replies[1]);
    commands_ = commands[1];
    replies_ = replies[0];
  }
  ~OtherProgram() {
    ::kill(pid_, SIGKILL);  // its lock goes with it
    ::waitpid(pid_, nullptr, 0);
    ::close(commands_);
    ::close(replies_);
  }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;

  bool TryLock() const { return Ask('L') == '1'; }
  void Unlock() const { Ask('U'); }

 private:
  // In the child: only the file and the two pipes stay open, so that no descriptor of the test's
  // (a port's, holding its locks) lives on in it.
  [[noreturn]] static void Serve(const std::string& path, LockKind kind, int commands, int replies) {
    int low = std::min(commands, replies), high = std::max(commands, replies);
    if (low > 3) ::close_range(3, static_cast<unsigned>(low - 1), 0);
    if (high > low + 1) ::close_range(static_cast<unsigned>(low + 1), static_cast<unsigned>(high - 1), 0);
    ::close_range(static_cast<unsigned>(high + 1), ~0U, 0);
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);  // lockf needs the file open for writing
    char command;
    while (::read(commands, &command, 1) == 1) {
      char reply = 'u';
      if (command == 'L') {
        bool locked = kind == LockKind::Flock ? ::flock(fd, LOCK_EX | LOCK_NB) == 0 : ::lockf(fd, F_TLOCK, 0) == 0;
        reply = locked ? '1' : '0';
      } else if (kind == LockKind::Flock) {
        ::flock(fd, LOCK_UN);
      } else if (::lockf(fd, F_ULOCK, 0) != 0) {
        reply = 'e';
      }
      if (::write(replies, &reply, 1) != 1) break;
    }
    ::_exit(0);
  }

  char Ask(char command) const {
    char reply = 0;
    if (::write(commands_, &command, 1) != 1 || ::read(replies_, &reply, 1) != 1) {
      ADD_FAILURE() << "the other program is gone";
    }
    return reply;
  }

  pid_t pid_ = -1;
  int commands_ = -1, replies_ = -1;
};

// Waits until this process holds a descriptor on `path`: a port that has opened its file for a
// copy and is waiting for the lock.
void WaitUntilOpened(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (OpenDescriptorsOn(path) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the port never opened " << path;
      return;
    }
    std::this_thread::sleep_for(1ms);
  }
}

// A copy keeps out every other program, whichever kind of lock it takes, from its first byte to
// its end; and its bytes reach the file at the end, together.
TEST(PrinterPortsTest, StandInFileIsLockedFromACopysFirstByteToItsEnd) {
  for (LockKind kind : {LockKind::Flock, LockKind::Lockf}) {
    SCOPED_TRACE(Named(kind));
    TempDir dir;
    const std::string path = dir / "printout.prn";
    auto port = host::MakePrinterPort(path.c_str());
    devices::PrinterChannel channel(*port);
    channel.PrintLine("");
    OtherProgram other(path, kind);
    EXPECT_FALSE(other.TryLock());
    channel.PrintLine("\f");
    EXPECT_FALSE(other.TryLock());  // held to the end of the copy, not to a line's end
    EXPECT_EQ(ReadWhole(path), "");
    channel.EndOfJob();
    EXPECT_EQ(ReadWhole(path), "\r\n\f\r\n");
    ASSERT_TRUE(other.TryLock());
    other.Unlock();

    // A copy broken off keeps the lock until the program ends, and is written as far as it came.
    channel.PrintText("Service Req");
    EXPECT_FALSE(other.TryLock());
    channel.Close();
    EXPECT_TRUE(other.TryLock());
    EXPECT_EQ(ReadWhole(path), "\r\n\f\r\nService Req");
  }
}

// A copy longer than the port gathers at once lands whole and in order.
TEST(PrinterPortsTest, LongCopyLandsWhole) {
  TempDir dir;
  const std::string path = dir / "printout.prn";
  std::string text;
  for (int i = 0; i < 30'000; ++i) text += static_cast<char>(' ' + i % 95);
  fakes::StringPort expected;
  devices::PrinterChannel reference(expected);
  auto port = host::MakePrinterPort(path.c_str());
  devices::PrinterChannel channel(*port);
  for (devices::PrinterChannel* printer : {&reference, &channel}) {
    for (int line = 0; line < 5; ++line) printer->PrintLine(text);
    printer->EndOfJob();
  }
  channel.Close();
  EXPECT_EQ(ReadWhole(path), expected.bytes);
}

// A file that may grow no further: what fitted is written, the rest is not, and the copy ends in
// the error of a file too large, as it did when each byte had a write of its own.
TEST(PrinterPortsTest, FileThatStopsGrowingKeepsWhatFitted) {
  TempDir dir;
  const std::string path = dir / "printout.prn";
  auto printPastTheLimit = [&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100, 100};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(2);
    auto port = host::MakePrinterPort(path.c_str());
    devices::PrinterChannel channel(*port);
    int status = 3;
    try {
      channel.PrintLine(std::string(300, 'x'));
      channel.EndOfJob();
    } catch (const runtime::ProgramEnd& end) {
      status = end.ExitStatus() == static_cast<int>(ErrorNumber::DeviceIOError) ? 0 : 4;
    }
    channel.Close();
    if (ReadWhole(path) != std::string(80, 'x') + "\r\n" + std::string(18, 'x')) status = 5;
    std::_Exit(status);
  };
  EXPECT_EXIT(printPastTheLimit(), ::testing::ExitedWithCode(0), "");
}

// A file system without locks cannot be had here: while this is set, flock and the open file
// description lock of fcntl fail as on one.
std::atomic<int> lockFailure{0};

struct LocksFailWith {
  explicit LocksFailWith(int error) { lockFailure = error; }
  ~LocksFailWith() { lockFailure = 0; }
};

}  // namespace

extern "C" int flock(int fd, int operation) noexcept {
  if (int error = lockFailure.load(); error != 0) {
    errno = error;
    return -1;
  }
  using Flock = int (*)(int, int);
  static const Flock real = reinterpret_cast<Flock>(::dlsym(RTLD_NEXT, "flock"));
  return real(fd, operation);
}

extern "C" int fcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);  // as the C library's own fcntl takes it
  va_end(arguments);
  if (int error = lockFailure.load(); error != 0 && (command == F_OFD_SETLK || command == F_OFD_SETLKW)) {
    errno = error;
    return -1;
  }
  using Fcntl = int (*)(int, int, ...);
  static const Fcntl real = reinterpret_cast<Fcntl>(::dlsym(RTLD_NEXT, "fcntl"));
  return real(fd, command, argument);
}

namespace {

TEST(PrinterPortsTest, FileSystemWithoutLocksPrintsWithoutThem) {
  for (int error : {ENOLCK, EOPNOTSUPP, EINVAL}) {
    SCOPED_TRACE(::strerror(error));
    TempDir dir;
    const std::string path = dir / "printout.prn";
    auto port = host::MakePrinterPort(path.c_str());
    devices::PrinterChannel channel(*port);
    {
      LocksFailWith unsupported(error);
      PrintCopy(channel, "one");
      PrintCopy(channel, "two");
    }
    channel.Close();
    EXPECT_EQ(ReadWhole(path), "one\r\ntwo\r\n");
  }
}

// Another program's lock of either kind makes a copy wait as a busy printer does: to the end of
// the timeout (Device timeout), or until it is released, and the copy then follows its own.
TEST(PrinterPortsTest, LockHeldByAnotherProgramIsWaitedForLikeABusyPrinter) {
  for (LockKind kind : {LockKind::Flock, LockKind::Lockf}) {
    SCOPED_TRACE(Named(kind));
    TempDir dir;
    const std::string path = dir / "printout.prn";
    std::ofstream(path, std::ios::binary) << "earlier\r\n";
    OtherProgram other(path, kind);
    ASSERT_TRUE(other.TryLock());
    {
      auto port = host::MakePrinterPort(path.c_str(), 200ms);
      devices::PrinterChannel channel(*port);
      auto start = std::chrono::steady_clock::now();
      ExpectRaises(ErrorNumber::DeviceTimeout, channel.PrintLine("never"));
      auto waited = std::chrono::steady_clock::now() - start;
      EXPECT_GE(waited, 200ms);
      EXPECT_LT(waited, 5s);
      channel.Close();
    }
    EXPECT_EQ(ReadWhole(path), "earlier\r\n");

    auto port = host::MakePrinterPort(path.c_str(), 60s);
    devices::PrinterChannel channel(*port);
    std::thread release([&] {
      WaitUntilOpened(path);
      std::ofstream(path, std::ios::binary | std::ios::app) << "other's copy\r\n";
      other.Unlock();
    });
    PrintCopy(channel, "mine");
    release.join();
    channel.Close();
    EXPECT_EQ(ReadWhole(path), "earlier\r\nother's copy\r\nmine\r\n");
  }
}

TEST(PrinterPortsTest, EachCopyGoesToTheFileThatHasTheNameNow) {
  TempDir dir;
  const std::string path = dir / "printout.prn";
  auto port = host::MakePrinterPort(path.c_str());
  devices::PrinterChannel channel(*port);
  PrintCopy(channel, "one");

  // Rotated: moved away and a new empty file made.
  std::filesystem::rename(path, path + ".1");
  std::ofstream(path, std::ios::binary).flush();
  PrintCopy(channel, "two");
  EXPECT_EQ(ReadWhole(path + ".1"), "one\r\n");
  EXPECT_EQ(ReadWhole(path), "two\r\n");

  // Deleted: made again by the next copy.
  std::filesystem::remove(path);
  PrintCopy(channel, "three");
  EXPECT_EQ(ReadWhole(path), "three\r\n");

  // Rotated while the copy waits for another program's lock.
  OtherProgram other(path, LockKind::Flock);
  ASSERT_TRUE(other.TryLock());
  std::thread rotate([&] {
    WaitUntilOpened(path);
    std::filesystem::rename(path, path + ".2");
    std::ofstream(path, std::ios::binary).flush();
    other.Unlock();
  });
  PrintCopy(channel, "four");
  rotate.join();
  channel.Close();
  EXPECT_EQ(ReadWhole(path + ".2"), "three\r\n");
  EXPECT_EQ(ReadWhole(path), "four\r\n");
}

TEST(PrinterPortsTest, StandInReplacedBetweenCopiesFailsTheNextCopy) {
  const struct {
    const char* what;
    void (*replace)(const std::string& path);
  } cases[] = {
      {"a directory", [](const std::string& path) { std::filesystem::create_directory(path); }},
      {"a pipe nobody reads", [](const std::string& path) { ::mkfifo(path.c_str(), 0600); }},
      {"a pipe being read",
       [](const std::string& path) {
         ::mkfifo(path.c_str(), 0600);
         ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // open until the test ends
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir / "printout.prn";
    auto port = host::MakePrinterPort(path.c_str());
    devices::PrinterChannel channel(*port);
    PrintCopy(channel, "first");
    std::filesystem::rename(path, path + ".1");
    c.replace(path);
    ExpectRaises(ErrorNumber::DeviceUnavailable, channel.PrintLine(""));
    channel.Close();
    EXPECT_EQ(ReadWhole(path + ".1"), "first\r\n");
  }
}

TEST(PrinterPortsTest, StandInMadeUnwritableBetweenCopiesIsPermissionDenied) {
  TempDir dir;
  const std::string path = dir / "printout.prn";
  // In a child process, as a user the file's permissions bind (root's do not).
  auto printTwice = [&] {
    if (::geteuid() == 0) {
      std::filesystem::permissions(dir.Path(), std::filesystem::perms::all);
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(2);
    }
    auto port = host::MakePrinterPort(path.c_str());
    devices::PrinterChannel channel(*port);
    PrintCopy(channel, "first");
    ::chmod(path.c_str(), 0444);
    int status = 3;
    try {
      channel.PrintLine("");
    } catch (const runtime::ProgramEnd& end) {
      status = end.ExitStatus() == static_cast<int>(ErrorNumber::PermissionDenied) ? 0 : 4;
    }
    channel.Close();
    if (ReadWhole(path) != "first\r\n") status = 5;
    std::_Exit(status);
  };
  EXPECT_EXIT(printTwice(), ::testing::ExitedWithCode(0), "");
}

// A bare word that named a stand-in file stays one: rotated away, the next copy makes it anew.
TEST(PrinterPortsTest, BareWordStandInIsMadeAnewAfterRotation) {
  TempDir dir;
  InDirectory here(dir / "");
  std::ofstream("printout.txt", std::ios::binary) << "earlier\r\n";
  auto port = host::MakePrinterPort("printout.txt");
  devices::PrinterChannel channel(*port);
  channel.PrintLine("one");
  channel.EndOfJob();
  std::filesystem::rename("printout.txt", "printout.old");
  channel.PrintLine("two");
  channel.EndOfJob();
  channel.Close();
  EXPECT_EQ(ReadWhole("printout.old"), "earlier\r\none\r\n");
  EXPECT_EQ(ReadWhole("printout.txt"), "two\r\n");
}

// In a sticky directory anyone may write to (such as /tmp), a symbolic link is followed only when
// it is the user's own or the directory owner's, and a dangling one never to make a file, whatever
// fs.protected_symlinks says: a link another user planted there for root must not lead root's copy
// into a file of root's. A link refused fails the copy, the first or a later one, with Permission
// denied, and nothing is written. Giving a link to another user needs root.
TEST(PrinterPortsAsRootTest, LinksInSharedDirectoriesAreFollowedByTheKernelsRule) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  constexpr uid_t kRoot = 0, kStranger = 65534;  // nobody
  enum Points { ToFile, ToMissingFile, ToDirectory };
  const struct {
    const char* what;
    mode_t directoryMode;
    uid_t directoryOwner, linkOwner;
    Points points;
    bool followed;
  } cases[] = {
      {"a stranger's link in a shared sticky directory", 01777, kRoot, kStranger, ToFile, false},
      {"a stranger's dangling link there", 01777, kRoot, kStranger, ToMissingFile, false},
      {"a stranger's link to a directory on the way", 01777, kRoot, kStranger, ToDirectory, false},
      {"the user's own link there", 01777, kRoot, kRoot, ToFile, true},
      {"the user's own dangling link there", 01777, kRoot, kRoot, ToMissingFile, false},
      {"the directory owner's link there", 01777, kStranger, kStranger, ToFile, true},
      {"a stranger's link in a sticky directory only its owner writes to", 01755, kRoot, kStranger, ToFile, true},
      {"a stranger's link in a shared directory that is not sticky", 0777, kRoot, kStranger, ToFile, true},
      {"a stranger's dangling link in a directory not shared", 0755, kRoot, kStranger, ToMissingFile, true},
  };
  for (const auto& c : cases) {
    for (bool afterACopy : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (afterACopy ? ", planted after a copy" : ", at the first copy"));
      TempDir dir;
      const std::string target = dir / "root/printout.prn", shared = dir / "shared";
      std::filesystem::create_directory(dir / "root");
      if (c.points != ToMissingFile) std::ofstream(target, std::ios::binary) << "root's\r\n";
      std::filesystem::create_directory(shared);
      ASSERT_EQ(::chmod(shared.c_str(), c.directoryMode), 0);
      ASSERT_EQ(::chown(shared.c_str(), c.directoryOwner, kRoot), 0);
      const std::string link = shared + "/link";
      const std::string setting = c.points == ToDirectory ? link + "/printout.prn" : link;
      auto port = host::MakePrinterPort(setting.c_str());
      devices::PrinterChannel channel(*port);
      if (afterACopy) {
        // The first copy to a place of the user's own; then the link takes its place.
        if (c.points == ToDirectory) std::filesystem::create_directory(link);
        PrintCopy(channel, "first");
        std::filesystem::rename(link, link + ".old");
      }
      ASSERT_EQ(::symlink(c.points == ToDirectory ? (dir / "root").c_str() : target.c_str(), link.c_str()), 0);
      ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, kRoot), 0);
      if (c.followed) {
        PrintCopy(channel, "x");
      } else {
        ExpectRaises(ErrorNumber::PermissionDenied, channel.PrintLine("x"));
      }
      channel.Close();
      const std::string before = c.points == ToMissingFile ? "" : "root's\r\n";
      if (c.followed) {
        EXPECT_EQ(ReadWhole(target), before + "x\r\n");
      } else if (c.points == ToMissingFile) {
        EXPECT_FALSE(std::filesystem::exists(target));
      } else {
        EXPECT_EQ(ReadWhole(target), before);
      }
    }
  }
}

// In a sticky directory anyone may write to, an existing regular file is written only when it is
// the user's own or the directory owner's, as the kernel guards a file opened to be made there:
// another user may have left it for root's printout. A file refused fails the copy, the first or a
// later one, with Permission denied and stays as it was. Giving a file to another user needs root.
TEST(PrinterPortsAsRootTest, StrangersFileInASharedDirectoryIsNotWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  constexpr uid_t kRoot = 0, kStranger = 65534;  // nobody
  const struct {
    const char* what;
    mode_t directoryMode;
    uid_t directoryOwner, fileOwner;
    bool written;
  } cases[] = {
      {"a stranger's file in a shared sticky directory", 01777, kRoot, kStranger, false},
      {"the user's own file there", 01777, kRoot, kRoot, true},
      {"the directory owner's file there", 01777, kStranger, kStranger, true},
      {"a stranger's file in a sticky directory only its owner writes to", 01755, kRoot, kStranger, true},
      {"a stranger's file in a shared directory that is not sticky", 0777, kRoot, kStranger, true},
  };
  for (const auto& c : cases) {
    for (bool afterACopy : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (afterACopy ? ", put there after a copy" : ", at the first copy"));
      TempDir dir;
      const std::string shared = dir / "shared", path = shared + "/printout.prn";
      std::filesystem::create_directory(shared);
      ASSERT_EQ(::chmod(shared.c_str(), c.directoryMode), 0);
      ASSERT_EQ(::chown(shared.c_str(), c.directoryOwner, kRoot), 0);
      auto port = host::MakePrinterPort(path.c_str());
      devices::PrinterChannel channel(*port);
      if (afterACopy) {
        PrintCopy(channel, "first");  // a new file of the user's own
        std::filesystem::rename(path, path + ".old");
      }
      std::ofstream(path, std::ios::binary) << "theirs\r\n";
      ASSERT_EQ(::chown(path.c_str(), c.fileOwner, kRoot), 0);
      if (c.written) {
        PrintCopy(channel, "x");
      } else {
        ExpectRaises(ErrorNumber::PermissionDenied, channel.PrintLine("x"));
      }
      channel.Close();
      EXPECT_EQ(ReadWhole(path), c.written ? "theirs\r\nx\r\n" : "theirs\r\n");
    }
  }
}

class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[256];
    ASSERT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    slaveName_ = name;
    ASSERT_EQ(::tcgetattr(slave_, &before_), 0);
  }
  void TearDown() override {
    ::close(slave_);
    ::close(master_);
  }

  std::string ReadMaster() {
    std::string got;
    char buffer[4096];
    pollfd ready{master_, POLLIN, 0};
    while (::poll(&ready, 1, 100) > 0) {
      ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

  int master_ = -1, slave_ = -1;
  std::string slaveName_;
  termios before_{};
};

TEST_F(PtyTest, TerminalDeviceIsRawWhileOpenAndPutBackAfter) {
  auto port = host::MakePrinterPort(slaveName_.c_str());
  devices::PrinterChannel channel(*port);
  // In cooked mode the LF alone would come out as CR LF and the tab might be expanded.
  channel.PrintText("a\nb\tc\x7f\xb0");
  channel.PrintLine("");
  termios during{};
  ASSERT_EQ(::tcgetattr(slave_, &during), 0);
  EXPECT_EQ(during.c_oflag & OPOST, 0u);
  EXPECT_EQ(ReadMaster(), "a\nb\tc\x7f\xb0\r\n");

  channel.Close();
  termios after{};
  ASSERT_EQ(::tcgetattr(slave_, &after), 0);
  EXPECT_EQ(after.c_oflag, before_.c_oflag);
  EXPECT_EQ(after.c_lflag, before_.c_lflag);
  EXPECT_EQ(after.c_iflag, before_.c_iflag);
}

TEST_F(PtyTest, DeviceNobodyReadsIsNotReadyAfterTheTimeout) {
  auto port = host::MakePrinterPort(slaveName_.c_str(), 200ms);
  devices::PrinterChannel channel(*port);
  const std::string line(79, 'x');
  auto start = std::chrono::steady_clock::now();
  // Fill the terminal's buffers until a byte waits its timeout.
  ExpectRaises(ErrorNumber::DeviceTimeout, for (;;) channel.PrintLine(line));
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 200ms);
  EXPECT_LT(waited, 5s);
  channel.Close();
}

TEST_F(PtyTest, TerminationEndsTheWaitForTheDevice) {
  // In a child process of its own: the handlers and the pending end are process-wide.
  auto waitForTermination = [this] {
    host::SignalHandlers handlers;
    auto port = host::MakePrinterPort(slaveName_.c_str(), 10s);
    devices::PrinterChannel channel(*port);
    std::thread terminator([] {
      std::this_thread::sleep_for(300ms);
      ::kill(::getpid(), SIGTERM);
    });
    auto start = std::chrono::steady_clock::now();
    int status = 1;
    try {
      for (;;) channel.PrintLine(std::string(79, 'x'));
    } catch (const runtime::ProgramEnd& end) {
      bool prompt = std::chrono::steady_clock::now() - start < 3s;
      if (end.Kind() == runtime::EndKind::Signal && end.ExitStatus() == 128 + SIGTERM && prompt) status = 0;
    }
    terminator.join();
    channel.Close();
    std::_Exit(status);
  };
  EXPECT_EXIT(waitForTermination(), ::testing::ExitedWithCode(0), "");
}

TEST(PrinterPortsTest, SpoolerThatDoesNotAnswerIsNoPrinter) {
  TempDir dir;
  NoSpoolerAnswers noSpooler(dir / "cups.sock");
  for (const char* setting : {"cups", "cups:office", "cups-raw:office"}) {
    SCOPED_TRACE(setting);
    auto port = host::MakePrinterPort(setting);
    devices::PrinterChannel channel(*port);
    auto start = std::chrono::steady_clock::now();
    ExpectRaises(ErrorNumber::DeviceUnavailable, channel.PrintLine("x"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    channel.Close();
  }
  struct stat st {};
  if (::stat("/dev/lp0", &st) != 0) {
    // Nothing set, no parallel printer and no spooler: no printer at all.
    auto port = host::MakePrinterPort(nullptr);
    EXPECT_FALSE(port->Open());
    port = host::MakePrinterPort("");
    EXPECT_FALSE(port->Open());
  }
}

}  // namespace
