// PrinterPath: the walk along a printer's path, the rules for shared directories, the kernel's own
// links, and the directories where no file is made.
#include "host/printer/PrinterPath.h"

#include <errno.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "host/os/FileSystems.h"
#include "host/os/PathHandles.h"

namespace host {

namespace {

// More links than this on one path is a loop, as the kernel counts.
constexpr int kMaxLinks = 40;

// The names still to be looked up, the next one last. A path that ends in a slash names a
// directory: "." after its last name has it opened as one (and refused as a printer).
void PushNames(std::string_view path, std::vector<std::string>& names) {
  std::vector<std::string> ahead;
  for (std::size_t start = 0; start < path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) ahead.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  if (!path.empty() && path.back() == '/') ahead.emplace_back(".");
  names.insert(names.end(), ahead.rbegin(), ahead.rend());
}

// Where a path's walk begins: the root for an absolute one, else the current directory.
Descriptor OpenStart(std::string_view path) {
  return OpenDirectoryHandle(AT_FDCWD, !path.empty() && path.front() == '/' ? "/" : ".");
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool IsSharedSticky(const struct stat& dir) {
  return (dir.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
}

// The kernel's rule: in a sticky directory anyone may write to, a link is followed, or a regular
// file opened, only when its owner is the user or the directory's owner, so that nobody can plant
// one there for another.
bool MayUse(const struct stat& dir, const struct stat& entry) {
  return !IsSharedSticky(dir) || entry.st_uid == ::geteuid() || entry.st_uid == dir.st_uid;
}

// Whether the directory open on `dir` is /dev or lies below it, whatever file system each holds
// (a container's /dev is a tmpfs, its /dev/usb a plain directory): found by going up from it, ".."
// by "..", to the root. /dev/shm and what lies below it are for files. A directory whose parent
// cannot be looked up counts as below /dev: nothing is made where that cannot be told.
bool InDevices(int dir) {
  struct stat dev {}, shm {}, here {};
  if (::stat("/dev", &dev) != 0) return false;
  const bool hasShm = ::stat("/dev/shm", &shm) == 0;
  if (::fstat(dir, &here) != 0) return true;
  // "..", "../..", and so on from `dir`: each needs the right to search the directories, no more.
  std::string up = "..";
  for (;;) {
    if (SameFile(here, dev)) return true;
    if (hasShm && SameFile(here, shm)) return false;
    struct stat above {};
    if (up.size() >= PATH_MAX || ::fstatat(dir, up.c_str(), &above, 0) != 0) return true;
    if (SameFile(above, here)) return false;  // the root is its own parent
    here = above;
    up += "/..";
  }
}

// A missing name in /dev, below it, or anywhere in the device file system, is a missing device: no
// regular file is made in its place, whatever spelling of the path led there.
bool MayMakeFileIn(int dir) {
  struct stat here {};
  if (::fstat(dir, &here) != 0) return false;
  return !InDevices(dir) && !InDeviceFileSystem(here);
}

// What the walk does with the last name: open it to print, make it too when it is missing, or
// only find what it names.
enum class Purpose { Open, OpenOrMake, Find };

class PathWalk {
 public:
  PathWalk(const std::string& path, Purpose purpose)
      : dir_(OpenStart(path)), startError_(dir_.Valid() ? 0 : errno), purpose_(purpose) {
    // The kernel takes no path of PATH_MAX bytes or more, the closing null counted; nor does the
    // printer, though the walk could.
    if (path.size() >= PATH_MAX) startError_ = ENAMETOOLONG;
    PushNames(path, names_);
  }

  // What the walk found (Purpose::Find), once Run has succeeded.
  const struct stat& Found() const { return found_; }

  PathOpening Run() {
    if (startError_ != 0) return Failed(startError_);
    if (names_.empty()) return Failed(ENOENT);
    while (!names_.empty()) {
      std::string name = std::move(names_.back());
      names_.pop_back();
      const bool last = names_.empty();
      // The last name is opened as the printer, never through a link (O_NOFOLLOW): a link there
      // fails with ELOOP and is looked at below.
      if (last && purpose_ != Purpose::Find) {
        if (Descriptor file = OpenLast(name); file.Valid() || errno != ELOOP) return Opened(std::move(file));
      }
      // When the walk only finds, the last name is looked at and never opened: a descriptor on the
      // file, closed again, could end the record locks this process holds on it.
      if (last && purpose_ == Purpose::Find) {
        if (::fstatat(dir_.Get(), name.c_str(), &found_, AT_SYMLINK_NOFOLLOW) != 0) return Failed(errno);
        if (!S_ISLNK(found_.st_mode)) return PathOpening{};
        if (InProcessFileSystem(dir_.Get())) {
          if (++links_ > kMaxLinks) return Failed(ELOOP);
          if (::fstatat(dir_.Get(), name.c_str(), &found_, 0) != 0) return Failed(errno);
          return PathOpening{};
        }
      }
      PathEntry entry;
      if (!LookAtEntry(dir_.Get(), name.c_str(), false, entry)) return Failed(errno);
      if (S_ISLNK(entry.status.st_mode) && InProcessFileSystem(dir_.Get())) {
        if (++links_ > kMaxLinks) return Failed(ELOOP);
        if (last) return Opened(Descriptor(::openat(dir_.Get(), name.c_str(), kPrinterOpenFlags)));
        if (!LookAtEntry(dir_.Get(), name.c_str(), true, entry)) return Failed(errno);
      } else if (S_ISLNK(entry.status.st_mode)) {
        if (std::optional<PathOpening> end = FollowLink(name, entry, last)) return std::move(*end);
        continue;
      }
      if (last) return Failed(ELOOP);  // a link there a moment ago, and gone again
      if (!S_ISDIR(entry.status.st_mode)) return Failed(ENOTDIR);
      dir_ = std::move(entry.handle);
    }
    return Failed(ENOENT);
  }

 private:
  static PathOpening Failed(int error) {
    PathOpening opening;
    opening.error = error;
    return opening;
  }

  static PathOpening Refused() {
    PathOpening opening;
    opening.error = EACCES;
    opening.refused = true;
    return opening;
  }

  PathOpening Opened(Descriptor file) {
    if (!file.Valid()) {
      // The file would have been made through a link in a shared directory.
      if (errno == ENOENT && createRefused_) return Refused();
      return Failed(errno);
    }
    // Another user's regular file in a shared directory is not written, as the kernel keeps it from
    // an opening that would make it: it may be a trap laid for the user's printout.
    struct stat dir {}, st {};
    if (::fstat(dir_.Get(), &dir) != 0 || ::fstat(file.Get(), &st) != 0) return Failed(errno);
    if (S_ISREG(st.st_mode) && !MayUse(dir, st)) return Refused();
    return PathOpening{std::move(file), 0, false};
  }

  Descriptor OpenLast(const std::string& name) {
    const int flags = kPrinterOpenFlags | O_NOFOLLOW;
    Descriptor file(::openat(dir_.Get(), name.c_str(), flags));
    if (!file.Valid() && errno == ENOENT && purpose_ == Purpose::OpenOrMake) {
      if (!MayMakeFileIn(dir_.Get())) {
        errno = ENOENT;
        return file;
      }
      file = Descriptor(::openat(dir_.Get(), name.c_str(), flags | O_CREAT, 0644));
    }
    return file;
  }

  // The link's target takes the link's place among the names still to go; or the end of the walk,
  // refused or failed.
  std::optional<PathOpening> FollowLink(const std::string& name, const PathEntry& link, bool last) {
    struct stat dir {};
    if (::fstat(dir_.Get(), &dir) != 0) return Failed(errno);
    if (!MayUse(dir, link.status)) return Refused();
    if (++links_ > kMaxLinks) return Failed(ELOOP);
    std::string target = ReadLinkEntry(dir_.Get(), name.c_str(), link);
    if (target.empty()) return Failed(errno);
    // Nor is a dangling link there followed to make a file where it points.
    if (last && IsSharedSticky(dir) && purpose_ == Purpose::OpenOrMake) {
      purpose_ = Purpose::Open;
      createRefused_ = true;
    }
    if (target.front() == '/') {
      dir_ = OpenStart(target);
      if (!dir_.Valid()) return Failed(errno);
    }
    PushNames(target, names_);
    return std::nullopt;
  }

  Descriptor dir_;  // where the next name is looked up
  int startError_;
  std::vector<std::string> names_;
  Purpose purpose_;
  bool createRefused_ = false;
  int links_ = 0;
  struct stat found_ {};
};

}  // namespace

PathOpening OpenPrinterPath(const std::string& path, bool mayCreate) {
  return PathWalk(path, mayCreate ? Purpose::OpenOrMake : Purpose::Open).Run();
}

bool FindPrinterPath(const std::string& path, struct stat& found) {
  PathWalk walk(path, Purpose::Find);
  PathOpening end = walk.Run();
  if (end.error != 0 || end.refused) return false;
  found = walk.Found();
  return true;
}

}  // namespace host
