// PathHandles on POSIX systems: an entry looked at by fstatat, a directory held open for search,
// a link read by its name.
#include "host/os/PathHandles.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

namespace host {

namespace {

#ifdef O_SEARCH
constexpr int kSearch = O_SEARCH;
#else
constexpr int kSearch = O_RDONLY;
#endif

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

Descriptor OpenDirectoryHandle(int dir, const char* name) {
  return Descriptor(::openat(dir, name, kSearch | O_DIRECTORY | O_CLOEXEC));
}

// A directory is opened after it was looked at; one that was put in its place meanwhile (by a link
// where the walk follows none, O_NOFOLLOW) fails the opening or is told apart by its status.
bool LookAtEntry(int dir, const char* name, bool follow, PathEntry& entry) {
  entry.handle = Descriptor();
  if (::fstatat(dir, name, &entry.status, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISDIR(entry.status.st_mode)) return true;
  entry.handle = Descriptor(::openat(dir, name, kSearch | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW)));
  struct stat opened {};
  if (!entry.handle.Valid() || ::fstat(entry.handle.Get(), &opened) != 0) return false;
  if (!SameFile(opened, entry.status)) {
    errno = ENOENT;  // gone from under the walk, as if looked up a moment later
    return false;
  }
  return true;
}

std::string ReadLinkEntry(int dir, const char* name, const PathEntry&) {
  char target[PATH_MAX];
  ssize_t length = ::readlinkat(dir, name, target, sizeof target);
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
