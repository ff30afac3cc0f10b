// CupsLibrary: dlopen of the spooler's client library and the look-up of its functions.
#include "host/printer/CupsLibrary.h"

#include <dlfcn.h>

namespace host {

namespace {

const CupsLibrary* Load() {
  // The library's own soname (set by the build): the one its development files link against.
  void* handle = dlopen(ORBIQUIL_CUPS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  static CupsLibrary library;
  bool complete = true;
#define ORBIQUIL_CUPS_LOOKUP(name)                                                  \
  library.name = reinterpret_cast<decltype(library.name)>(dlsym(handle, #name)); \
  complete = complete && library.name != nullptr;
  ORBIQUIL_CUPS_FUNCTIONS(ORBIQUIL_CUPS_LOOKUP)
#undef ORBIQUIL_CUPS_LOOKUP
  // The handle stays open for the rest of the run: the functions are used until the end.
  return complete ? &library : nullptr;
}

}  // namespace

const CupsLibrary* LoadCupsLibrary() {
  static const CupsLibrary* library = Load();
  return library;
}

}  // namespace host
