# Run by cpack before it makes a package: a package is always built with spooler printing.
if(NOT CPACK_ORBIQUIL_HAS_SPOOLER)
  message(FATAL_ERROR "This build has no spooler printing, and the package must have it: "
                      "install libcups2-dev and configure with -DORBIQUIL_SPOOLER=ON.")
endif()
