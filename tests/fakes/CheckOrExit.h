// CheckOrExit: an expectation inside a child process, which cannot report through GoogleTest.
#pragma once

#include <cstdlib>

// Checks that run with the signal handlers installed run in a child of their own: the handlers, the
// mask and the noted signals are process-wide. The child exits 0 when every expectation held, else
// with the number of the first that failed.
#define CHECK_OR_EXIT(condition, code) \
  do {                                 \
    if (!(condition)) std::_Exit(code); \
  } while (0)
