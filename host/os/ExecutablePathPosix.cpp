// ExecutablePath on POSIX systems: not told. The name the program was started by need not be a
// path, and a search along PATH may find another file, so none is guessed.
#include "host/os/ExecutablePath.h"

namespace host {

std::string ExecutablePath() { return {}; }

}  // namespace host
