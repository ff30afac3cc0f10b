// FileLocks on POSIX systems: a classic record lock on the whole file, held for the copy.
#include "host/os/FileLocks.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "host/os/Signals.h"

namespace host {

namespace {

// From the start, l_len 0: to the end, however long the file grows.
struct flock WholeFile() {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  return whole;
}

}  // namespace

bool TryLockWholeFile(int fd) {
  struct flock whole = WholeFile();
  for (;;) {
    if (::fcntl(fd, F_SETLK, &whole) == 0) return true;
    if (errno != EINTR) return errno != EAGAIN && errno != EACCES;
    ThrowIfTerminationPending();
  }
}

}  // namespace host
