// ParentDeath on POSIX systems: none to ask for.
#include "host/os/ParentDeath.h"

namespace host {

void DieWithParent() noexcept {}

}  // namespace host
