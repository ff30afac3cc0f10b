// PathHandles: places in the file system held for a walk along a path, looked at without being
// opened for reading or writing.
#pragma once

#include <sys/stat.h>

#include <string>

#include "host/os/Descriptor.h"

namespace host {

// A handle to look names up in (openat, fstatat): the directory `name` of the directory `dir`
// (AT_FDCWD: the current one), a link followed. Not valid, with errno set, where it cannot be had.
// On Linux it needs no permission on the directory itself (O_PATH); elsewhere it needs search
// permission (O_SEARCH) or, where the system has no O_SEARCH, read permission as well.
Descriptor OpenDirectoryHandle(int dir, const char* name);

struct PathEntry {
  struct stat status {};
  Descriptor handle;  // for a directory, a handle to look names up in (as OpenDirectoryHandle's)
};

// The entry `name` of the directory `dir`: a symbolic link itself unless `follow`. False with
// errno set when it is missing or cannot be looked at. An entry that is a directory and cannot be
// had as a handle fails too.
bool LookAtEntry(int dir, const char* name, bool follow, PathEntry& entry);

// The text of the symbolic link `entry`, looked at as `name` in `dir`; empty with errno set when
// it cannot be read (ENAMETOOLONG for one of PATH_MAX bytes or more, ENOENT for an empty one).
std::string ReadLinkEntry(int dir, const char* name, const PathEntry& entry);

}  // namespace host
