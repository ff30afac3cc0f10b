// ExclusiveRename: a file given a new name only where that name is free.
#pragma once

#include <string>

namespace host {

// Renames `from` to `to` unless `to` exists: 0, or the errno (EEXIST when `to` exists). Where the
// system or the file system has no such rename, the file is linked under its new name (which
// fails when the name exists) and its old name removed.
int RenameWithoutReplacing(const std::string& from, const std::string& to);

}  // namespace host
