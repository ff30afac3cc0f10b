# Packaging: what `cmake --install` puts beside the executable, and the Debian package built from it
# by `cpack -G DEB` in the build folder.
include(GNUInstallDirs)

# The manual page and the changelog compressed as Debian has them: at the highest level, with no
# name or time stamp inside (so the same source gives the same bytes).
find_program(ORBIQUIL_GZIP gzip REQUIRED)
set(compressed)
foreach(source docs/orbiquil.1 cmake/debian/changelog)
  get_filename_component(name ${source} NAME)
  set(output ${PROJECT_BINARY_DIR}/${name}.gz)
  add_custom_command(OUTPUT ${output}
                     COMMAND sh -c "\"$1\" -9n -c \"$2\" > \"$3\"" sh ${ORBIQUIL_GZIP}
                             ${PROJECT_SOURCE_DIR}/${source} ${output}
                     DEPENDS ${PROJECT_SOURCE_DIR}/${source} VERBATIM)
  list(APPEND compressed ${output})
endforeach()
add_custom_target(orbiquil_compressed_docs ALL DEPENDS ${compressed})

# Debian's machine-readable copyright file, with the licence's text from LICENSE.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(FIND "${license}" "Permission is hereby granted" start)
string(SUBSTRING "${license}" ${start} -1 license)
string(STRIP "${license}" license)
string(REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " ORBIQUIL_LICENSE_TEXT " ${license}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${PROJECT_BINARY_DIR}/copyright @ONLY)

install(FILES ${PROJECT_BINARY_DIR}/orbiquil.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/docs/ORBIQUIL.DOC ${PROJECT_SOURCE_DIR}/README.md
              ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/ORBIQUIL.CFG ${PROJECT_SOURCE_DIR}/examples/twenty.cfg
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_PACKAGE_NAME orbiquil)
set(CPACK_PACKAGE_VENDOR "Orbi-Quil")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fill in a form on an 80x25 text screen and print it")
# Debian wants the extended description in lines of at most 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "orbiquil reads a form definition file (a title and up to twenty field
labels), shows the labels on up to three pages of an 80x25 text screen in
the terminal, lets the user type an answer beside each, and prints the
completed form with a date and time stamp: to a printer device, to a file
that stands in for the printer, or through the CUPS spooler. A menu then
offers a carbon copy, a new form with the same labels, or the way out.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Orbi-Quil maintainers <maintainers@orbiquil.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the executable links (libc, libtinfo) are found by dpkg-shlibdeps, so
# the Depends line follows the build machine's libraries. The spooler's library is loaded only
# when a spooler is the printer, so dpkg-shlibdeps cannot see it, and the program runs without
# it: it is recommended here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libcups2")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups, cups-client")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# A package always prints through the spooler: cpack refuses a build made without it.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/require-spooler.cmake)
set(CPACK_ORBIQUIL_HAS_SPOOLER ${ORBIQUIL_WITH_SPOOLER})

include(CPack)
