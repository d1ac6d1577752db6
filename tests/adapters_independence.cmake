# Fails when a file of the adapter modules includes a header of the adapter list and
# diagnostics library: vemb uses the modules, and the modules use only kel.
# Usage: cmake -DADAPTERS_DIR=<source>/adapters -P adapters_independence.cmake
cmake_minimum_required(VERSION 3.25)
file(GLOB_RECURSE adapter_files "${ADAPTERS_DIR}/*.h" "${ADAPTERS_DIR}/*.cpp")
set(offenders "")
foreach(file IN LISTS adapter_files)
  file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]vemb/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*$" "\\1" header "${line}")
    file(RELATIVE_PATH relative "${ADAPTERS_DIR}" "${file}")
    list(APPEND offenders "adapters/${relative}: ${header}")
  endforeach()
endforeach()
if(offenders)
  list(JOIN offenders "\n  " text)
  message(FATAL_ERROR "the adapter modules include vemb headers:\n  ${text}")
endif()
message(STATUS "the adapter modules include no vemb headers")
