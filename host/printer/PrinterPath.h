// PrinterPath: a printer's path opened name by name, following only the symbolic links the
// kernel's rule for shared directories lets through, and making no file in /dev or below it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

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
  // Refused by the rule for sticky directories that anyone may write to (/tmp): one of another
  // user's links, a link whose target is missing and would have been made, or another user's
  // regular file.
  bool refused = false;
};

// Opens `path` with kPrinterOpenFlags. The symbolic links on the way are read and followed here,
// never by the kernel, so that in a sticky directory anyone may write to, a link is followed only
// when it is the user's own or the directory owner's (as the kernel does with
// fs.protected_symlinks, whatever that is set to), and an existing regular file there is opened
// only when it is the user's own or the directory owner's (as fs.protected_regular has it for a
// file opened to be made). The kernel's own links (in /proc: /proc/self/fd/N, /proc/PID/cwd) are
// the exception (where the system has them): their text is a description ("pipe:[7]", "/tmp/x
// (deleted)"), not a path, so the kernel resolves them. With `mayCreate` a missing file is made,
// mode 0644 less the umask, unless it would be made through such a link, in /dev or any directory
// below it (but /dev/shm), or in the device file system (host/os/FileSystems.h): a name missing
// there is a missing device. A path longer than the kernel takes (PATH_MAX) fails with ENAMETOOLONG
// before anything is looked up.
PathOpening OpenPrinterPath(const std::string& path, bool mayCreate);

// The status of what `path` names now, found by the same walk and the same rules (a link at the
// end followed as on the way), without opening it and without making anything; false when the
// walk fails or is refused.
bool FindPrinterPath(const std::string& path, struct stat& found);

}  // namespace host
