# The program's sources, folder by folder, relative to the top of the tree. The program's build
# (CMakeLists.txt) makes one library of each folder; the fuzz targets (fuzz/CMakeLists.txt) build
# them all into one. A new source file is named here.
set(ORBIQUIL_RUNTIME_SOURCES
    runtime/CommonEnd.cpp
    runtime/ErrorNumber.cpp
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
    host/Cp437.cpp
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
    host/Terminfo.cpp)
# Built only with spooler printing (ORBIQUIL_SPOOLER).
set(ORBIQUIL_SPOOLER_SOURCES
    host/CupsLibrary.cpp)
