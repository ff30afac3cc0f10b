// PathHandles on Linux: O_PATH descriptors, on a link itself too, which readlinkat reads by an
// empty name.
#include "host/os/PathHandles.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

namespace host {

Descriptor OpenDirectoryHandle(int dir, const char* name) {
  return Descriptor(::openat(dir, name, O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// The status is the handle's own: what was looked at is what the walk goes on with.
bool LookAtEntry(int dir, const char* name, bool follow, PathEntry& entry) {
  entry.handle = Descriptor(::openat(dir, name, O_PATH | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW)));
  return entry.handle.Valid() && ::fstat(entry.handle.Get(), &entry.status) == 0;
}

std::string ReadLinkEntry(int, const char*, const PathEntry& entry) {
  char target[PATH_MAX];
  ssize_t length = ::readlinkat(entry.handle.Get(), "", target, sizeof target);
  if (length < 0) return {};
  if (length == 0) {
    errno = ENOENT;
    return {};
  }
  if (static_cast<std::size_t>(length) == sizeof target) {
    errno = ENAMETOOLONG;
    return {};
  }
  return std::string(target, static_cast<std::size_t>(length));
}

}  // namespace host
