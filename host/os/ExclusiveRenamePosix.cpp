// ExclusiveRename on POSIX systems: a link under the new name, which fails when the name exists,
// then the old name removed.
#include "host/os/ExclusiveRename.h"

#include <errno.h>
#include <unistd.h>

namespace host {

int RenameWithoutReplacing(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace host
