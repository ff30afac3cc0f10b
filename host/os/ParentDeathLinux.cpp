// ParentDeath on Linux: the parent-death signal.
#include "host/os/ParentDeath.h"

#include <signal.h>
#include <sys/prctl.h>

namespace host {

void DieWithParent() noexcept { ::prctl(PR_SET_PDEATHSIG, SIGKILL); }

}  // namespace host
