// PrinterPorts: real devices and files behind the printer channel, and the condition tables.
#include "host/printer/PrinterPorts.h"

#include <cups/cups.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "devices/PrinterChannel.h"
#include "fakes/ExpectRaises.h"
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
      "/dev/orbiquil-no-such-device",   // a missing device node is not made a file
  };
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    auto port = host::MakePrinterPort(path.c_str());
    devices::PrinterChannel channel(*port);
    ExpectRaises(ErrorNumber::DeviceUnavailable, channel.PrintLine(""));
    EXPECT_FALSE(channel.IsOpen());
    channel.Close();
  }
  EXPECT_FALSE(std::filesystem::exists("/dev/orbiquil-no-such-device"));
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

// How a setting is taken: spooler words in any case, a new stand-in file only for a path with a
// slash, and a bare word that names no file (a misspelling) no printer at all.
TEST(PrinterPortsTest, SettingIsSpoolerFileOrNothing) {
  TempDir dir;
  InDirectory here(dir / "");
  // Files that a setting taken as a file name would print into: the spooler words must not.
  for (const char* name : {"existing.prn", "CUPS", "Cups:office", "CUPS-RAW:office"}) {
    std::ofstream(name, std::ios::binary) << "earlier\r\n";
  }
  cupsSetServer((dir / "cups.sock").c_str());  // no spooler answers there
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
  cupsSetServer(nullptr);
}

// One copy on a channel: its lines, then the end of the copy.
void PrintCopy(devices::PrinterChannel& channel, const std::string& line) {
  channel.PrintLine(line);
  channel.EndOfJob();
}

// Another instance's hold on a stand-in file: a descriptor of its own and the lock on it.
class OtherInstance {
 public:
  explicit OtherInstance(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~OtherInstance() { ::close(fd_); }
  bool TryLock() const { return ::flock(fd_, LOCK_EX | LOCK_NB) == 0; }
  void Unlock() const { ::flock(fd_, LOCK_UN); }

 private:
  int fd_;
};

TEST(PrinterPortsTest, StandInFileIsLockedFromACopysFirstByteToItsEnd) {
  TempDir dir;
  const std::string path = dir / "printout.prn";
  auto port = host::MakePrinterPort(path.c_str());
  devices::PrinterChannel channel(*port);
  channel.PrintLine("");
  OtherInstance other(path);
  EXPECT_FALSE(other.TryLock());
  channel.PrintLine("\f");
  EXPECT_FALSE(other.TryLock());  // held to the end of the copy, not to a line's end
  channel.EndOfJob();
  ASSERT_TRUE(other.TryLock());
  other.Unlock();

  // A copy broken off keeps the lock until the program ends.
  channel.PrintText("Service Req");
  EXPECT_FALSE(other.TryLock());
  channel.Close();
  EXPECT_TRUE(other.TryLock());
  EXPECT_EQ(ReadWhole(path), "\r\n\f\r\nService Req");
}

// A file system without locks cannot be had here: while this is set, flock fails as on one.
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

TEST(PrinterPortsTest, LockHeldByAnotherInstanceIsWaitedForLikeABusyPrinter) {
  TempDir dir;
  const std::string path = dir / "printout.prn";
  std::ofstream(path, std::ios::binary) << "earlier\r\n";
  OtherInstance other(path);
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

  auto port = host::MakePrinterPort(path.c_str(), 10s);
  devices::PrinterChannel channel(*port);
  std::thread release([&] {
    std::this_thread::sleep_for(150ms);
    std::ofstream(path, std::ios::binary | std::ios::app) << "other's copy\r\n";
    other.Unlock();
  });
  PrintCopy(channel, "mine");
  release.join();
  channel.Close();
  EXPECT_EQ(ReadWhole(path), "earlier\r\nother's copy\r\nmine\r\n");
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

  // Rotated while the copy waits for another instance's lock.
  OtherInstance other(path);
  ASSERT_TRUE(other.TryLock());
  std::thread rotate([&] {
    std::this_thread::sleep_for(150ms);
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
  // A socket path where no spooler listens.
  cupsSetServer((dir / "cups.sock").c_str());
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
  cupsSetServer(nullptr);
}

}  // namespace
