// FileStatusFlags: fcntl's F_GETFL at the start, F_SETFL at the end.
#include "host/os/FileStatusFlags.h"

#include <fcntl.h>

namespace host {

FileStatusFlags::FileStatusFlags(std::initializer_list<int> fds) {
  for (int fd : fds) {
    if (fd < 0 || count_ == saved_.size()) continue;
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) saved_[count_++] = Saved{fd, flags};
  }
}

FileStatusFlags::~FileStatusFlags() {
  for (const Saved& saved : All()) ::fcntl(saved.fd, F_SETFL, saved.flags);
}

}  // namespace host
