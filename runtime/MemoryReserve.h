// MemoryReserve: memory held back from the start and given up when an allocation fails, so that
// the end that follows (the report, the key prompt, the terminal put back) has room to run.
#pragma once

namespace runtime {

// Takes the reserve and makes a failed allocation give it up and throw std::bad_alloc. False,
// with nothing changed, when not even the reserve can be had: the program cannot start.
bool TakeMemoryReserve();

}  // namespace runtime
