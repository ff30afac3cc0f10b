# The program's sources, folder by folder, relative to the top of the tree. The program's build
# (CMakeLists.txt) makes one library of each folder; the fuzz targets (fuzz/CMakeLists.txt) build
# them all into one. A new source file is named here.
set(ORBIQUIL_RUNTIME_SOURCES
    runtime/CommonEnd.cpp
    runtime/ErrorNumber.cpp
    runtime/MemoryReserve.cpp
    runtime/ProgramEnd.cpp)
set(ORBIQUIL_CONSOLE_SOURCES
    console/LineEditor.cpp
    console/TextScreen.cpp)
set(ORBIQUIL_DEVICES_SOURCES
    devices/FileNames.cpp
    devices/InputFile.cpp
    devices/PrinterChannel.cpp
    devices/Strings.cpp)
set(ORBIQUIL_WORKFLOW_SOURCES
    workflow/DefinitionCheck.cpp
    workflow/EntryPages.cpp
    workflow/FormData.cpp
    workflow/FormDefinitionLoader.cpp
    workflow/FormWorkflow.cpp
    workflow/PrintedForm.cpp)
# The host, one library per room (host/*/): terminal, printer, files and data use os and charset,
# and never each other.
set(ORBIQUIL_HOST_OS_SOURCES
    host/os/Descriptor.cpp
    host/os/FileStatusFlags.cpp
    host/os/Signals.cpp
    host/os/StandardStreams.cpp
    host/os/SystemClock.cpp
    host/os/Wait.cpp)
# The calls that differ between systems, one concern to a header in host/os and a file for each
# system beside it: CONCERNLinux.cpp, and CONCERNPosix.cpp for every other system. The Linux forms
# are built on Linux unless ORBIQUIL_POSIX_ONLY asks for the POSIX ones.
set(ORBIQUIL_HOST_OS_CONCERNS
    ExclusiveRename
    ExecutablePath
    FileLocks
    FileSystems
    MaskedPoll
    ParallelPort
    ParentDeath
    PathHandles
    Pipes
    ProcessTable
    SystemSignals)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT ORBIQUIL_POSIX_ONLY)
  set(ORBIQUIL_HOST_SYSTEM Linux)
else()
  set(ORBIQUIL_HOST_SYSTEM Posix)
endif()
set(ORBIQUIL_HOST_OS_SYSTEM_SOURCES)  # every system's, for the check that each file is listed
foreach(concern ${ORBIQUIL_HOST_OS_CONCERNS})
  list(APPEND ORBIQUIL_HOST_OS_SOURCES host/os/${concern}${ORBIQUIL_HOST_SYSTEM}.cpp)
  list(APPEND ORBIQUIL_HOST_OS_SYSTEM_SOURCES host/os/${concern}Linux.cpp host/os/${concern}Posix.cpp)
endforeach()
set(ORBIQUIL_HOST_CHARSET_SOURCES
    host/charset/Cp437.cpp)
set(ORBIQUIL_HOST_TERMINAL_SOURCES
    host/terminal/AnsiDisplay.cpp
    host/terminal/Cp437Glyphs.cpp
    host/terminal/HostConsole.cpp
    host/terminal/KeyDecoder.cpp
    host/terminal/PlainWriter.cpp
    host/terminal/RawTerminal.cpp
    host/terminal/RedirectedKeys.cpp
    host/terminal/StandardOutput.cpp
    host/terminal/TerminalFeatures.cpp
    host/terminal/TerminalKeys.cpp
    host/terminal/TerminalOutput.cpp
    host/terminal/TerminalProbe.cpp
    host/terminal/Terminfo.cpp)
set(ORBIQUIL_HOST_PRINTER_SOURCES
    host/printer/CairoLibrary.cpp
    host/printer/DevicePort.cpp
    host/printer/PdfDocument.cpp
    host/printer/PdfPort.cpp
    host/printer/PrintedPages.cpp
    host/printer/PrinterPath.cpp
    host/printer/PrinterPorts.cpp
    host/printer/SpoolerPort.cpp
    host/printer/StandInFilePort.cpp)
set(ORBIQUIL_HOST_FILES_SOURCES
    host/files/CommandLine.cpp
    host/files/HostFiles.cpp)
set(ORBIQUIL_HOST_DATA_SOURCES
    host/data/Csv.cpp
    host/data/DataFiles.cpp)
set(ORBIQUIL_HOST_SOURCES ${ORBIQUIL_HOST_OS_SOURCES} ${ORBIQUIL_HOST_CHARSET_SOURCES}
    ${ORBIQUIL_HOST_TERMINAL_SOURCES} ${ORBIQUIL_HOST_PRINTER_SOURCES} ${ORBIQUIL_HOST_FILES_SOURCES}
    ${ORBIQUIL_HOST_DATA_SOURCES})
# Built only with spooler printing (ORBIQUIL_SPOOLER).
set(ORBIQUIL_SPOOLER_SOURCES
    host/printer/CupsLibrary.cpp
    host/printer/SpoolerAnswers.cpp
    host/printer/SpoolerChild.cpp
    host/printer/SpoolerRequests.cpp)

# The libraries loaded at run time (host/printer), by the names their development files link
# against: libNAME.so.VERSION on ELF systems, libNAME.VERSION.dylib on macOS.
set(ORBIQUIL_LIBRARY_NAMES)
foreach(library CUPS:cups:2 CAIRO:cairo:2 FONTCONFIG:fontconfig:1)
  string(REPLACE ":" ";" library ${library})
  list(GET library 0 macro)
  list(GET library 1 name)
  list(GET library 2 version)
  if(APPLE)
    list(APPEND ORBIQUIL_LIBRARY_NAMES "ORBIQUIL_${macro}_LIBRARY=\"lib${name}.${version}.dylib\"")
  else()
    list(APPEND ORBIQUIL_LIBRARY_NAMES "ORBIQUIL_${macro}_LIBRARY=\"lib${name}.so.${version}\"")
  endif()
endforeach()

# Stops the configuration when a source file in one of the folders is in none of the lists given,
# since it would be neither built nor tested.
function(orbiquil_require_listed)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "FOLDERS;LISTED")
  foreach(folder ${arg_FOLDERS})
    file(GLOB present RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
    foreach(source ${present})
      if(NOT source IN_LIST arg_LISTED)
        message(FATAL_ERROR "${source} is in no source list: add it to its folder's list in "
                            "cmake/Sources.cmake, tests/CMakeLists.txt or tests/e2e/CMakeLists.txt.")
      endif()
    endforeach()
  endforeach()
endfunction()
