// ProcessTable on POSIX systems: no call lists the processes of a group.
#include "host/os/ProcessTable.h"

namespace host {

std::optional<bool> AnyGroupMembersParent(pid_t, const std::function<bool(pid_t)>&) { return std::nullopt; }

}  // namespace host
