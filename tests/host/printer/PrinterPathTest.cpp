// PrinterPath: how a printer's path is walked: the symbolic links followed by the rule for shared
// directories, the kernel's own links, no file made in the device file system, no path too long.
#include "host/printer/PrinterPorts.h"

#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PrinterFixtures.h"
#include "devices/PrinterChannel.h"
#include "fakes/ExpectRaises.h"
#include "host/os/Descriptor.h"

namespace {

using runtime::ErrorNumber;
using fixtures::InDirectory;
using fixtures::PrintCopy;
using fixtures::ReadWhole;
using fixtures::TempDir;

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
TEST(PrinterPathTest, NoFileIsMadeInTheDeviceFileSystem) {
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

// Below /dev no file is made, whatever file system /dev and its directories are: a container's
// /dev is a tmpfs with plain directories in it. That /dev is laid out in a mount namespace of a
// child's own, so the real one is never touched; /dev/shm there still takes a file. Mounting
// needs root.
TEST(PrinterPathAsRootTest, NoFileIsMadeBelowATmpfsDev) {
  if (::geteuid() != 0) GTEST_SKIP() << "a mount namespace of its own needs root";
  TempDir dir;
  auto inPrivateDev = [&] {
    // The mounts made private first, so that nothing mounted here reaches the real ones: from the
    // root, or, in a chroot (whose root is no mount point), from the /dev mount this one covers.
    if (::unshare(CLONE_NEWNS) != 0 ||
        (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 &&
         ::mount(nullptr, "/dev", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ||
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

#if !ORBIQUIL_HOST_POSIX
// The kernel's own links stand for what they name, not for their text: /proc/self/fd/N of a file
// deleted while open reads "/dir/name (deleted)", and a shell's >> prints into the open file, so
// each copy does too, and no file of that name is made. A directory reached through one is walked
// on by the usual rules. (Linux's: the POSIX forms know no process file system.)
TEST(PrinterPathTest, KernelsOwnLinksNameWhatTheyStandFor) {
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
#endif

// A path the kernel would not take (PATH_MAX bytes or more) is no printer from the start, though
// each of its names is short: nothing is made for it, and no copy waits for it. One byte shorter,
// it prints.
TEST(PrinterPathTest, PathLongerThanTheKernelTakesIsNoPrinter) {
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

// In a sticky directory anyone may write to (such as /tmp), a symbolic link is followed only when
// it is the user's own or the directory owner's, and a dangling one never to make a file, whatever
// fs.protected_symlinks says: a link another user planted there for root must not lead root's copy
// into a file of root's. A link refused fails the copy, the first or a later one, with Permission
// denied, and nothing is written. Giving a link to another user needs root.
TEST(PrinterPathAsRootTest, LinksInSharedDirectoriesAreFollowedByTheKernelsRule) {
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
TEST(PrinterPathAsRootTest, StrangersFileInASharedDirectoryIsNotWritten) {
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

}  // namespace
