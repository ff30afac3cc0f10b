// MemoryReserve: a block taken with malloc at start and freed by the new-handler.
#include "runtime/MemoryReserve.h"

#include <cstdlib>
#include <new>

namespace runtime {

namespace {

// Enough for the error report, the key prompt and the screen's last flush, with room to spare;
// it is address space only until it is given up.
constexpr std::size_t kReserveSize = 64 * 1024;

void* reserve = nullptr;

// A failed allocation does not retry: the program is out of memory, and the reserve is for the
// end. A failure after it is gone throws at once.
void GiveUpReserve() {
  std::free(reserve);
  reserve = nullptr;
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

}  // namespace

bool TakeMemoryReserve() {
  if (reserve != nullptr) return true;
  reserve = std::malloc(kReserveSize);
  if (reserve == nullptr) return false;
  std::set_new_handler(GiveUpReserve);
  return true;
}

}  // namespace runtime
