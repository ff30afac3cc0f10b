# Install: what `cmake --install` puts beside the executable (the Debian package, built from debian/,
# installs the same under /usr).
include(GNUInstallDirs)

# The manual page compressed as Debian has it: at the highest level, with no name or time stamp
# inside (so the same source gives the same bytes).
find_program(ORBIQUIL_GZIP gzip REQUIRED)
set(manual_page ${PROJECT_BINARY_DIR}/orbiquil.1.gz)
add_custom_command(OUTPUT ${manual_page}
                   COMMAND sh -c "\"$1\" -9n -c \"$2\" > \"$3\"" sh ${ORBIQUIL_GZIP}
                           ${PROJECT_SOURCE_DIR}/docs/orbiquil.1 ${manual_page}
                   DEPENDS ${PROJECT_SOURCE_DIR}/docs/orbiquil.1 VERBATIM)
add_custom_target(orbiquil_manual_page ALL DEPENDS ${manual_page})

install(FILES ${manual_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/docs/ORBIQUIL.DOC ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/ORBIQUIL.CFG ${PROJECT_SOURCE_DIR}/examples/twenty.cfg
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
