// Pipes on POSIX systems: pipe, then each end's flags. The program has one thread, so no exec can
// come between the two.
#include "host/os/Pipes.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace host {

namespace {

bool SetFlags(int fd, int statusFlags) {
  if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) return false;
  if (statusFlags == 0) return true;
  int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | statusFlags) == 0;
}

}  // namespace

std::optional<PipeEnds> OpenPipe(int statusFlags) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  PipeEnds ends{Descriptor(fds[0]), Descriptor(fds[1])};
  if (SetFlags(fds[0], statusFlags) && SetFlags(fds[1], statusFlags)) return ends;
  int error = errno;
  ends.readEnd.Close();
  ends.writeEnd.Close();
  errno = error;
  return std::nullopt;
}

}  // namespace host
