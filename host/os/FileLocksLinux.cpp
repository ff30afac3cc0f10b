// FileLocks on Linux: flock's lock and an open file description lock, two kinds apart here.
#include "host/os/FileLocks.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "host/os/Signals.h"

namespace host {

namespace {

enum class Lock { Taken, Held, Unsupported };

// The lock of flock(2), which one program's open file keeps out of another's.
Lock TakeFileLock(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Lock::Taken;
    if (errno != EINTR) return errno == EWOULDBLOCK ? Lock::Held : Lock::Unsupported;
    ThrowIfTerminationPending();
  }
}

// A POSIX lock on the whole file, held by this open file (an open file description lock): it
// keeps out, and is kept out by, the record locks of fcntl and lockf.
Lock TakeRecordLock(int fd) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;  // from the start, l_len 0: to the end, however long the file grows
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &whole) == 0) return Lock::Taken;
    if (errno != EINTR) return errno == EAGAIN || errno == EACCES ? Lock::Held : Lock::Unsupported;
    ThrowIfTerminationPending();
  }
}

}  // namespace

// A lock is never kept while the other is waited for. A file system without one kind of lock
// prints without it.
bool TryLockWholeFile(int fd) {
  Lock file = TakeFileLock(fd);
  Lock record = file == Lock::Held ? Lock::Held : TakeRecordLock(fd);
  if (file != Lock::Held && record != Lock::Held) return true;
  if (file == Lock::Taken) ::flock(fd, LOCK_UN);
  return false;
}

}  // namespace host
