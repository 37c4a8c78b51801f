# Runs the router build of vellumtap (through its emulator wrapper) on the bundled sample data.
#   cmake -DPROGRAM=... -DSOURCE_DIR=... -DWORK_DIR=... -DSQLITE3=... -DCASE=... -P router-smoke.cmake
# CASE version: the version line and the usage text with their exit statuses.
# CASE roundtrip: a test parse, a report over the archive that imports it into a database, and a
#   report from that database; the database report must show the hosts and totals of the archive.
# CASE after2038: the same import with the archive's time stamps moved 56 years on (same weekdays
#   and leap years); the database report must show the same figures as for the original dates,
#   and no date conversion may fail on the way.
# Exits with 77 (skipped) when the sample data are missing.
cmake_minimum_required(VERSION 3.20)

foreach(required PROGRAM SOURCE_DIR WORK_DIR CASE)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "${required} not given")
  endif()
endforeach()

function(fail what)
  message(FATAL_ERROR "FAIL: ${what} (work folder kept: ${WORK_DIR})")
endfunction()

# run(NAME STATUS arg...): runs the program in WORK_DIR; its output lands in NAME_out and the
# exit status must be STATUS.
macro(run name want)
  execute_process(COMMAND ${PROGRAM} ${ARGN} WORKING_DIRECTORY ${WORK_DIR}
    RESULT_VARIABLE ${name}_status OUTPUT_VARIABLE ${name}_out ERROR_VARIABLE ${name}_err)
  file(WRITE ${WORK_DIR}/${name}.out "${${name}_out}")
  file(WRITE ${WORK_DIR}/${name}.err "${${name}_err}")
  if(NOT "${${name}_status}" STREQUAL "${want}")
    fail("${name}: status ${${name}_status}, wanted ${want}; stderr: ${${name}_err}")
  endif()
  message(STATUS "ok: ${name} (status ${want})")
endmacro()

# A function, not a macro: a macro would expand the backslashes of the pattern a second time.
function(expect_match name regex)
  if(NOT "${${name}_out}" MATCHES "${regex}")
    fail("${name}: output does not match '${regex}'")
  endif()
endfunction()

# The sorted host lines and the grand-total line of a console report.
function(report_figures out text)
  string(REGEX MATCHALL "Totals for host [^\n]*|Totals for all hosts in filter[^\n]*" lines "${text}")
  list(SORT lines)
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

if(CASE STREQUAL "version")
  run(version 0 --version)
  expect_match(version "^vellumtap v1\\.3\\.3 \\[[A-Z][a-z][a-z] [ 0-9][0-9] [0-9][0-9][0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]\\]\n$")
  run(usage 255)
  expect_match(usage "Maximum supported client IP's = 101, Maximum supported DateRange length = 91 days")
  file(REMOVE_RECURSE ${WORK_DIR})
  return()
endif()

set(archive ${SOURCE_DIR}/examples/archive)
file(GLOB names RELATIVE ${archive} ${archive}/*)
if(NOT EXISTS ${SOURCE_DIR}/examples/listing.txt OR NOT names)
  message(STATUS "skipped: no sample listing or archive in ${SOURCE_DIR}/examples")
  file(REMOVE_RECURSE ${WORK_DIR})
  cmake_language(EXIT 77)
endif()
if(NOT SQLITE3)
  fail("the sqlite3 command-line program is needed to create the database")
endif()

# The archive's prefixes and date range, read from its file names (prefix + YYYYMMDDhhmmss).
set(first 99999999)
set(last 0)
foreach(name ${names})
  if(NOT name MATCHES "^(.*)(([0-9][0-9][0-9][0-9])([0-9][0-9][0-9][0-9]))([0-9][0-9][0-9][0-9][0-9][0-9])$")
    continue()
  endif()
  set(prefix ${CMAKE_MATCH_1})
  set(day ${CMAKE_MATCH_2})
  if(prefix MATCHES "in")
    set(in_prefix ${prefix})
  elseif(prefix MATCHES "out")
    set(out_prefix ${prefix})
  endif()
  if(day LESS first)
    set(first ${day})
  endif()
  if(day GREATER last)
    set(last ${day})
  endif()
endforeach()
if(NOT in_prefix OR NOT out_prefix)
  fail("no incoming and outgoing prefixes among the names in ${archive}")
endif()

# import(NAME DIR FIRST LAST): a new database, a console report over DIR that imports into it,
# then the console report from the database.
macro(import name dir from to)
  execute_process(COMMAND ${SQLITE3} ${WORK_DIR}/${name}.db
    INPUT_FILE ${SOURCE_DIR}/schema/vellumtap.sql RESULT_VARIABLE created)
  if(NOT created EQUAL 0)
    fail("creating ${name}.db from the schema")
  endif()
  run(${name}_archive 0 flags=commandtype=0 flags=startdate=${from} flags=enddate=${to}
    flags=logfilepath=${dir}/ flags=logfile-incomingprefix=${in_prefix}
    flags=logfile-outgoingprefix=${out_prefix} flags=import=${name}.db)
  run(${name}_database 0 flags=commandtype=3 flags=startdate=${from} flags=enddate=${to}
    flags=database=${name}.db)
  expect_match(${name}_database "Using filter date-range \\[${from}\\] - \\[${to}\\]")
  # With a 32-bit time_t the dates after 2038 still come out right, but every conversion through
  # the C library fails and says so: these messages are what tells the two apart.
  foreach(step ${name}_archive ${name}_database)
    if("${${step}_err}" MATCHES "Invalid date")
      fail("${step}: date conversions failed: ${${step}_err}")
    endif()
  endforeach()
endmacro()

run(testparse 0 flags=commandtype=-1 flags=test-logfile=${SOURCE_DIR}/examples/listing.txt)
expect_match(testparse "Using filter date-range \\[[0-9]+\\] - \\[[0-9]+\\]")
expect_match(testparse "Totals for host \\[[^]]+\\]\tIncoming \\[[0-9]+\\.[0-9][0-9] MB\\]")

import(usage ${archive} ${first} ${last})
report_figures(from_archive "${usage_archive_out}")
report_figures(from_database "${usage_database_out}")
if(NOT from_archive MATCHES "Totals for host")
  fail("the archive report shows no host")
endif()
if(NOT from_archive STREQUAL from_database)
  fail("database report differs from the archive report:\n${from_archive}\n--\n${from_database}")
endif()

if(CASE STREQUAL "after2038")
  file(MAKE_DIRECTORY ${WORK_DIR}/later)
  foreach(name ${names})
    if(name MATCHES "^(.*)([0-9][0-9][0-9][0-9])([0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9])$")
      math(EXPR year "${CMAKE_MATCH_2} + 56")
      configure_file(${archive}/${name} ${WORK_DIR}/later/${CMAKE_MATCH_1}${year}${CMAKE_MATCH_3} COPYONLY)
    endif()
  endforeach()
  math(EXPR later_first "${first} + 560000")
  math(EXPR later_last "${last} + 560000")
  import(later ${WORK_DIR}/later ${later_first} ${later_last})
  report_figures(later_figures "${later_database_out}")
  if(NOT later_figures STREQUAL from_database)
    fail("figures after 2038 differ:\n${from_database}\n--\n${later_figures}")
  endif()
elseif(NOT CASE STREQUAL "roundtrip")
  fail("unknown CASE ${CASE}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
