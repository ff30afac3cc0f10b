// Pipes on Linux: pipe2, whose flags come with the pipe.
#include "host/os/Pipes.h"

#include <fcntl.h>
#include <unistd.h>

namespace host {

std::optional<PipeEnds> OpenPipe(int statusFlags) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | statusFlags) != 0) return std::nullopt;
  return PipeEnds{Descriptor(fds[0]), Descriptor(fds[1])};
}

}  // namespace host
