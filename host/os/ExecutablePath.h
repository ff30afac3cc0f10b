// ExecutablePath: the file the running program was started from.
#pragma once

#include <string>

namespace host {

// The program's own file by its full name, as the system tells it; empty where it does not.
std::string ExecutablePath();

}  // namespace host
