// PrinterPath: a printer's path opened name by name, following only the symbolic links the
// kernel's rule for shared directories lets through, and making no file in the device file system.
#pragma once

#include <fcntl.h>

#include <string>

#include "host/os/Descriptor.h"

namespace host {

// A printer is opened write-only and non-blocking on a descriptor of our own, so that a send can
// give up after its timeout, a serial line without carrier does not hold the open, and a pipe
// without a reader is refused. A file is appended to and never truncated.
constexpr int kPrinterOpenFlags = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | O_APPEND;

struct PathOpening {
  Descriptor fd;  // open on what the path names, or not valid
  int error = 0;  // why it is not
  // A symbolic link in a sticky directory that anyone may write to (/tmp) was not followed: one of
  // another user's, or one whose target is missing and would have been made.
  bool linkRefused = false;
};

// Opens `path` with kPrinterOpenFlags. The symbolic links on the way are read and followed here,
// never by the kernel, so that in a sticky directory anyone may write to, a link is followed only
// when it is the user's own or the directory owner's (as the kernel does with
// fs.protected_symlinks, whatever that is set to). With `mayCreate` a missing file is made, mode
// 0644 less the umask, unless it would be made through such a link, in a directory of the device
// file system (devtmpfs), or in /dev itself: a name missing there is a missing device.
PathOpening OpenPrinterPath(const std::string& path, bool mayCreate);

}  // namespace host
