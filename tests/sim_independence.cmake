# Fails when a file of the simulator includes the library or adapter headers: simulated
# devices define their own hardware, and share only the drivers' wire records with the
# library (the native drivers' request records and the Jx driver's).
# Usage: cmake -DSIM_DIR=<source>/sim -P sim_independence.cmake
cmake_minimum_required(VERSION 3.25)
set(shared_records
    "kel/src/esxin/library/esxinbasedriver_wire.h"
    "kel/src/esxin/library/esxinjxdriver_i.h")
file(GLOB_RECURSE sim_files "${SIM_DIR}/*.h" "${SIM_DIR}/*.cpp")
set(offenders "")
foreach(file IN LISTS sim_files)
  file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](adapters|kel)/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*$" "\\1" header "${line}")
    if(NOT header IN_LIST shared_records)
      file(RELATIVE_PATH relative "${SIM_DIR}" "${file}")
      list(APPEND offenders "sim/${relative}: ${header}")
    endif()
  endforeach()
endforeach()
if(offenders)
  list(JOIN offenders "\n  " text)
  message(FATAL_ERROR "the simulator includes library headers:\n  ${text}")
endif()
message(STATUS "the simulator includes no library headers but the shared wire records")
