# The rule of the rooms, checked at configuration: which folder's files may include which.
#   runtime <- console <- devices <- workflow: a layer includes itself and the layers below it.
#   host/: its rooms include the layers below workflow (the interfaces they implement); os and
#          charset include no other room; every other room (terminal, printer, files, ...) includes
#          itself, os and charset only. Only main.cpp, the fuzzers and the tests include host/.
# A break stops the configuration with the rule and the offending line, as an unlisted source does.
# Run on its own, `cmake -DROOM_RULE_TREE=DIR -P cmake/RoomRule.cmake` checks the tree at DIR.
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

# The folders a file in `folder` may include from; empty when the folder is not under the rule.
function(orbiquil_room_allows folder out)
  set(layers runtime console devices workflow)
  list(FIND layers "${folder}" layer)
  if(layer GREATER_EQUAL 0)
    list(SUBLIST layers 0 ${layer} below)
    set(${out} ${folder} ${below} PARENT_SCOPE)
  elseif(folder STREQUAL "host/os" OR folder STREQUAL "host/charset")
    set(${out} ${folder} runtime console devices PARENT_SCOPE)
  elseif(folder MATCHES "^host/[^/]+$")
    set(${out} ${folder} host/os host/charset runtime console devices PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# What the rule says for a file in `folder`, for the message.
function(orbiquil_room_rule folder out)
  if(folder MATCHES "^(runtime|console|devices|workflow)$")
    set(${out} "a layer includes itself and the layers below it (runtime <- console <- devices <- workflow), never host/" PARENT_SCOPE)
  elseif(folder STREQUAL "host/os" OR folder STREQUAL "host/charset")
    set(${out} "host/os and host/charset include no other room of host/, and of the layers only runtime, console and devices" PARENT_SCOPE)
  else()
    set(${out} "a room of host/ includes itself, host/os and host/charset, never another room, and of the layers only runtime, console and devices" PARENT_SCOPE)
  endif()
endfunction()

# Checks every source and header of the folders under the rule in the tree at `root`.
function(orbiquil_check_rooms root)
  file(GLOB_RECURSE files RELATIVE ${root} ${root}/runtime/*.h ${root}/runtime/*.cpp
       ${root}/console/*.h ${root}/console/*.cpp ${root}/devices/*.h ${root}/devices/*.cpp
       ${root}/workflow/*.h ${root}/workflow/*.cpp ${root}/host/*.h ${root}/host/*.cpp)
  set(breaks)
  foreach(file ${files})
    get_filename_component(folder ${file} DIRECTORY)
    orbiquil_room_allows("${folder}" allowed)
    if(NOT allowed)
      continue()
    endif()
    file(READ ${root}/${file} text)
    # Each include of a project header, with the number of its line.
    string(REGEX MATCHALL "#[ \t]*include[ \t]*\"[^\"]+\"" includes "${text}")
    set(rest "${text}")
    set(lineNumber 1)
    foreach(include ${includes})
      string(FIND "${rest}" "${include}" at)
      string(SUBSTRING "${rest}" 0 ${at} before)
      string(REGEX MATCHALL "\n" ends "${before}")
      list(LENGTH ends count)
      math(EXPR lineNumber "${lineNumber} + ${count}")
      string(SUBSTRING "${rest}" ${at} -1 rest)
      string(REGEX REPLACE "^#[ \t]*include[ \t]*\"([^\"]+)\"$" "\\1" header "${include}")
      get_filename_component(headerFolder ${header} DIRECTORY)
      if(headerFolder STREQUAL "" OR headerFolder IN_LIST allowed)
        continue()
      endif()
      orbiquil_room_rule("${folder}" rule)
      list(APPEND breaks "${file}:${lineNumber}: ${include}: ${rule}.")
    endforeach()
  endforeach()
  if(breaks)
    list(JOIN breaks "\n  " breaks)
    message(FATAL_ERROR "Includes that break the rule of the rooms:\n  ${breaks}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED ROOM_RULE_TREE)
  orbiquil_check_rooms(${ROOM_RULE_TREE})
endif()
