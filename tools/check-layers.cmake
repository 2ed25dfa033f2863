# Fails when a file includes a header of a room it may not use: the rooms of
# src/ form layers (docs/architecture.md), and a folder may include only its
# own headers and those of the rooms listed for it below. A new folder under
# src/ must be added here before it builds into a test run.
#
#   cmake -DROOT=REPOSITORY -P tools/check-layers.cmake

cmake_minimum_required(VERSION 3.20)

if(NOT ROOT)
  message(FATAL_ERROR "check-layers: give the repository as -DROOT=...")
endif()

# Room: the rooms it may include besides itself.
set(allowed_model "")
set(allowed_process "")
set(allowed_mp "model")
set(allowed_geometry "model")
set(allowed_analysis "model;geometry")
set(allowed_metrics "model;mp;geometry;analysis")
set(allowed_study "model;mp;metrics")
set(allowed_summary "model;metrics")
set(allowed_plot "model;summary")
set(allowed_driver "model;mp;geometry;analysis;process")
set(allowed_metricscli "model;mp;geometry;analysis;metrics;study;summary;plot;process")
# The bindings: everything that reads and computes, never a program's own
# command line, run or figure.
set(allowed_bindings "model;mp;geometry;analysis;metrics;study;summary;driver")
set(rooms model process mp geometry analysis metrics study summary plot driver metricscli)

set(problems "")

# check_file(FILE ROOM): every include "room/..." of FILE against ROOM.
function(check_file file room)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[A-Za-z0-9_]+/")
  set(found "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([A-Za-z0-9_]+)/.*$" "\\1" used "${line}")
    if(used STREQUAL room)
      continue()
    endif()
    if(NOT used IN_LIST rooms)
      continue() # a library's header, e.g. "CLI/CLI.hpp"
    endif()
    if(NOT used IN_LIST allowed_${room})
      file(RELATIVE_PATH shown "${ROOT}" "${file}")
      string(STRIP "${line}" line)
      list(APPEND found "${shown}: ${room} may not include ${used}: ${line}")
    endif()
  endforeach()
  set(problems ${problems} ${found} PARENT_SCOPE)
endfunction()

file(GLOB folders LIST_DIRECTORIES true RELATIVE "${ROOT}/src" "${ROOT}/src/*")
foreach(folder IN LISTS folders)
  if(NOT IS_DIRECTORY "${ROOT}/src/${folder}")
    continue()
  endif()
  if(NOT folder IN_LIST rooms)
    list(APPEND problems "src/${folder}: a room with no place in the layers (add it to tools/check-layers.cmake)")
    continue()
  endif()
  file(GLOB_RECURSE sources "${ROOT}/src/${folder}/*.h" "${ROOT}/src/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    check_file("${source}" "${folder}")
  endforeach()
endforeach()

file(GLOB bindings "${ROOT}/python/src/*.h" "${ROOT}/python/src/*.cpp"
                   "${ROOT}/r/quorvel/src/*.h" "${ROOT}/r/quorvel/src/*.cpp")
foreach(source IN LISTS bindings)
  check_file("${source}" bindings)
endforeach()

if(problems)
  list(LENGTH problems count)
  foreach(problem IN LISTS problems)
    message(NOTICE "${problem}")
  endforeach()
  message(FATAL_ERROR "check-layers: ${count} include(s) against the layers")
endif()
message(STATUS "check-layers: every include of src/ and the bindings keeps to the layers")
