// CupsLibrary: the spooler's client library, loaded the first time a spooler is asked for, so
// that a run printing to a device or a file does not load it and the many libraries it pulls in.
#pragma once

#include <cups/cups.h>

namespace host {

// Each function of the library that the spooler port calls, under its own name.
#define ORBIQUIL_CUPS_FUNCTIONS(X)                                                                \
  X(cupsAddOption) X(cupsDoRequest) X(cupsEncodeOptions2) X(cupsEncryption) X(cupsFreeDests)      \
  X(cupsFreeOptions) X(cupsGetNamedDest) X(cupsGetResponse) X(cupsLastError)                      \
  X(cupsLastErrorString) X(cupsSendRequest) X(cupsServer) X(cupsUser) X(cupsWriteRequestData)     \
  X(httpAssembleURIf) X(httpClose) X(httpConnect2) X(httpError) X(httpSeparateURI)               \
  X(httpSetTimeout) X(ippAddString) X(ippDelete) X(ippGetStatusCode) X(ippLength)                \
  X(ippNewRequest) X(ippPort)

struct CupsLibrary {
#define ORBIQUIL_CUPS_POINTER(name) decltype(&::name) name = nullptr;
  ORBIQUIL_CUPS_FUNCTIONS(ORBIQUIL_CUPS_POINTER)
#undef ORBIQUIL_CUPS_POINTER
};

// The library with every function found, or null when it cannot be loaded: then there is no
// spooler to print to. Loaded once; later calls give the same answer.
const CupsLibrary* LoadCupsLibrary();

}  // namespace host
