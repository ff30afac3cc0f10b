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
    workflow/EntryPages.cpp
    workflow/FormDefinitionLoader.cpp
    workflow/FormWorkflow.cpp
    workflow/PrintedForm.cpp)
set(ORBIQUIL_HOST_SOURCES
    host/AnsiDisplay.cpp
    host/CommandLine.cpp
    host/Cp437.cpp
    host/Cp437Glyphs.cpp
    host/Descriptor.cpp
    host/HostConsole.cpp
    host/HostFiles.cpp
    host/KeyDecoder.cpp
    host/PrinterPorts.cpp
    host/RawTerminal.cpp
    host/Signals.cpp
    host/SystemClock.cpp
    host/TerminalFeatures.cpp
    host/TerminalKeys.cpp
    host/Terminfo.cpp
    host/Wait.cpp)
# Built only with spooler printing (ORBIQUIL_SPOOLER).
set(ORBIQUIL_SPOOLER_SOURCES
    host/CupsLibrary.cpp)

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
