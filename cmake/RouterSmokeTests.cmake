# End-to-end checks of a cross-built program, run under emulation by ctest (label "e2e").
# Included by the top-level CMakeLists.txt in cross builds, after VELLUMTAP_TEST_BINARY is set.
find_program(VELLUMTAP_SQLITE3_CLI sqlite3)
foreach(case version roundtrip after2038)
  add_test(NAME router.${case}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=${VELLUMTAP_TEST_BINARY} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DWORK_DIR=${CMAKE_BINARY_DIR}/router-smoke/${case} -DSQLITE3=${VELLUMTAP_SQLITE3_CLI}
      -DCASE=${case} -P ${CMAKE_CURRENT_LIST_DIR}/router-smoke.cmake)
  set_tests_properties(router.${case} PROPERTIES LABELS e2e SKIP_RETURN_CODE 77 TIMEOUT 300)
endforeach()
