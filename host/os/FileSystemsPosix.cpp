// FileSystems on POSIX systems: the file system mounted on /dev (devfs on the BSDs and macOS,
// devtmpfs on Linux), told by its device number, which every mount of it shares; and no process
// file system whose links only the kernel can follow.
#include "host/os/FileSystems.h"

namespace host {

// statvfs tells no file system's type, and statfs's differs from system to system; /dev's device
// number tells the one that matters. A /dev that is a plain directory of the root's file system is
// no file system of its own, and one that holds /dev/shm too is a tmpfs for files (a container's):
// only /dev and what lies below it then refuse a new file, which the caller looks at.
bool InDeviceFileSystem(const struct stat& dir) {
  struct stat dev {}, root {}, shm {};
  if (::stat("/dev", &dev) != 0 || ::stat("/", &root) != 0) return false;
  if (dev.st_dev == root.st_dev) return false;
  if (::stat("/dev/shm", &shm) == 0 && shm.st_dev == dev.st_dev) return false;
  return dir.st_dev == dev.st_dev;
}

bool InProcessFileSystem(int) { return false; }

}  // namespace host
