// The host's calls that differ between systems, in the form this build has: each keeps the
// promise of its header.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "host/os/FileSystems.h"
#include "host/os/Pipes.h"

namespace host {
namespace {

struct stat StatusOf(const char* path) {
  struct stat st {};
  EXPECT_EQ(::stat(path, &st), 0) << path;
  return st;
}

bool DevIsDevtmpfs() {
  std::ifstream table("/proc/self/mountinfo");
  std::string line;
  while (std::getline(table, line)) {
    if (line.find(" /dev ") != std::string::npos && line.find(" - devtmpfs ") != std::string::npos) return true;
  }
  return false;
}

// The root is never in it, nor the tmpfs on /dev/shm, which shares devtmpfs's magic number; /dev
// is, wherever it is a devtmpfs mount.
TEST(SystemSeamsTest, DeviceFileSystemIsTheOneOnDev) {
  EXPECT_FALSE(InDeviceFileSystem(StatusOf("/")));
  struct stat shm {};
  if (::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) && shm.st_dev != StatusOf("/dev").st_dev) {
    EXPECT_FALSE(InDeviceFileSystem(shm));
  }
  if (DevIsDevtmpfs()) {
    EXPECT_TRUE(InDeviceFileSystem(StatusOf("/dev")));
  }
}

// Linux's process file system, whose links the kernel follows; the POSIX forms know none.
TEST(SystemSeamsTest, ProcessFileSystemIsLinuxs) {
  Descriptor root(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  Descriptor fds(::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(root.Valid());
  EXPECT_FALSE(InProcessFileSystem(root.Get()));
  if (fds.Valid()) {  // a build root may have no /proc
    EXPECT_EQ(InProcessFileSystem(fds.Get()), !ORBIQUIL_HOST_POSIX);
  }
}

TEST(SystemSeamsTest, PipeEndsAreCloseOnExecAndTakeTheFlagsAsked) {
  for (int flags : {0, O_NONBLOCK}) {
    SCOPED_TRACE(flags);
    std::optional<PipeEnds> pipe = OpenPipe(flags);
    ASSERT_TRUE(pipe);
    for (int fd : {pipe->readEnd.Get(), pipe->writeEnd.Get()}) {
      EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
      EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, flags);
    }
    ASSERT_EQ(::write(pipe->writeEnd.Get(), "x", 1), 1);
    char byte = 0;
    EXPECT_EQ(::read(pipe->readEnd.Get(), &byte, 1), 1);
    EXPECT_EQ(byte, 'x');
  }
}

}  // namespace
}  // namespace host
