// FileSystems: the two kinds of file system a printer's path treats apart, told from the others.
#pragma once

#include <sys/stat.h>

namespace host {

// True when the directory whose status is `dir` is in the device file system, where a missing
// name is a missing device rather than a file to be made: on Linux a mount of devtmpfs, told by
// the mount table; elsewhere the file system mounted on /dev.
bool InDeviceFileSystem(const struct stat& dir);

// True when the directory open on `dir` is in the process file system, whose links are the
// kernel's own (/proc/self/fd/N stands for an open file, whatever its text says), to be resolved
// by the kernel: on Linux. Elsewhere there is none with such links: false.
bool InProcessFileSystem(int dir);

}  // namespace host
