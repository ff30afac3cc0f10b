// FileSystems on Linux: devtmpfs by the process's mount table, /proc by its magic number.
#include "host/os/FileSystems.h"

#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>
#include <string>

namespace host {

// The device file system tells itself from a tmpfs (/dev/shm) only by its type in the mount table:
// statfs gives both the same magic number. Every mount of one file system shows its device
// numbers there.
bool InDeviceFileSystem(const struct stat& dir) {
  std::ifstream table("/proc/self/mountinfo");
  const std::string numbers = std::to_string(major(dir.st_dev)) + ":" + std::to_string(minor(dir.st_dev));
  std::string line;
  while (std::getline(table, line)) {
    // ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPEROPTIONS
    std::istringstream fields(line);
    std::string id, parent, deviceField, word;
    fields >> id >> parent >> deviceField;
    if (deviceField != numbers) continue;
    while (fields >> word && word != "-") {
    }
    if (fields >> word && word == "devtmpfs") return true;
  }
  return false;
}

bool InProcessFileSystem(int dir) {
  struct statfs fs {};
  return ::fstatfs(dir, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

}  // namespace host
