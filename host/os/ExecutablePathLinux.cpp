// ExecutablePath on Linux: the link /proc/self/exe.
#include "host/os/ExecutablePath.h"

#include <limits.h>
#include <unistd.h>

namespace host {

std::string ExecutablePath() {
  char path[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || static_cast<std::size_t>(length) == sizeof path) return {};
  return std::string(path, static_cast<std::size_t>(length));
}

}  // namespace host
