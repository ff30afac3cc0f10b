// StandInFilePort: a file that stands in for the printer, appended to, opened by its name and
// locked for each copy, and written at the copy's end.
#include "host/printer/PrinterPorts.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "PrinterFixtures.h"
#include "devices/PrinterChannel.h"
#include "fakes/ExpectRaises.h"
#include "fakes/StringPort.h"

namespace {

using runtime::ErrorNumber;
using namespace std::chrono_literals;
using fixtures::InDirectory;
using fixtures::OpenDescriptorsOn;
using fixtures::PrintCopy;
using fixtures::ReadWhole;
using fixtures::TempDir;

TEST(StandInFilePortTest, FileIsAppendedToAndNeverTruncated) {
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

// The two kinds of lock other programs take on a file.
enum class LockKind { Flock, Lockf };

// The locks of other programs that a copy keeps out and waits for. The POSIX forms' record lock
// is apart from flock's on Linux (on the BSDs and macOS the two are one).
constexpr LockKind kLockKinds[] = {
#if !ORBIQUIL_HOST_POSIX
    LockKind::Flock,
#endif
    LockKind::Lockf};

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
TEST(StandInFilePortTest, StandInFileIsLockedFromACopysFirstByteToItsEnd) {
  for (LockKind kind : kLockKinds) {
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
TEST(StandInFilePortTest, LongCopyLandsWhole) {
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
TEST(StandInFilePortTest, FileThatStopsGrowingKeepsWhatFitted) {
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
  const bool locks = command == F_OFD_SETLK || command == F_OFD_SETLKW || command == F_SETLK || command == F_SETLKW;
  if (int error = lockFailure.load(); error != 0 && locks) {
    errno = error;
    return -1;
  }
  using Fcntl = int (*)(int, int, ...);
  static const Fcntl real = reinterpret_cast<Fcntl>(::dlsym(RTLD_NEXT, "fcntl"));
  return real(fd, command, argument);
}

namespace {

TEST(StandInFilePortTest, FileSystemWithoutLocksPrintsWithoutThem) {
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
TEST(StandInFilePortTest, LockHeldByAnotherProgramIsWaitedForLikeABusyPrinter) {
  for (LockKind kind : kLockKinds) {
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

TEST(StandInFilePortTest, EachCopyGoesToTheFileThatHasTheNameNow) {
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
  OtherProgram other(path, kLockKinds[0]);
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

TEST(StandInFilePortTest, StandInReplacedBetweenCopiesFailsTheNextCopy) {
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

TEST(StandInFilePortTest, StandInMadeUnwritableBetweenCopiesIsPermissionDenied) {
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
TEST(StandInFilePortTest, BareWordStandInIsMadeAnewAfterRotation) {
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

}  // namespace
