// ProcessTable: the other processes of a process group, as far as the system tells them.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>

namespace host {

// Whether a live member of process group `group` other than this process has a parent for which
// `test` is true; empty where the system does not tell the members of a group.
std::optional<bool> AnyGroupMembersParent(pid_t group, const std::function<bool(pid_t)>& test);

}  // namespace host
