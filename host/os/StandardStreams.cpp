// StandardStreams: closed standard streams opened on /dev/null.
#include "host/os/StandardStreams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace host {

void OpenClosedStandardStreams() noexcept {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is the closed one: the streams below it are open by now.
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) close(opened);
  }
}

}  // namespace host
