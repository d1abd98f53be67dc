# Helpers that put every kind of test under CTest.

# orkiv_add_gtest(NAME SOURCES... LIBS ...): a GoogleTest program whose cases
# CTest lists one by one.
function(orkiv_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
    PROPERTIES LABELS "unit")
endfunction()

# orkiv_add_pytest(DIR [LABELS ...]): one CTest test per test_*.py file of DIR,
# run by Debian's Python with the build's program folder in the environment.
# A file that marks itself real-time (a line `pytestmark = pytest.mark.realtime`,
# see tests/harness/realtime.py) never runs beside another real-time file
# (RESOURCE_LOCK "realtime"), nor beside another test run's real-time file on
# the machine (ORKIV_REALTIME_TURN), label "realtime".
function(orkiv_add_pytest dir)
  cmake_parse_arguments(T "" "TIMEOUT" "LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  file(GLOB files CONFIGURE_DEPENDS ${dir}/test_*.py)
  foreach(f ${files})
    get_filename_component(stem ${f} NAME_WE)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${dir})
    string(REPLACE "/" "." rel "${rel}")
    add_test(NAME py.${rel}.${stem}
      COMMAND /usr/bin/python3 -m pytest -q -p no:cacheprovider
              -c ${CMAKE_SOURCE_DIR}/tests/pytest.ini --rootdir ${CMAKE_SOURCE_DIR}/tests ${f}
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests)
    set_tests_properties(py.${rel}.${stem} PROPERTIES
      TIMEOUT ${T_TIMEOUT}
      LABELS "pytest;${T_LABELS}"
      ENVIRONMENT "ORKIV_BIN_DIR=${CMAKE_BINARY_DIR}/bin;ORKIV_SOURCE_DIR=${CMAKE_SOURCE_DIR};ORKIV_ARTIFACT_DIR=${CMAKE_BINARY_DIR}/test-artifacts;PYTHONDONTWRITEBYTECODE=1")
    # the marker is read when CMake configures (a fresh build tree, a test
    # file added or removed, `cmake build`), not after every edit of a file
    file(STRINGS ${f} realtime REGEX "^pytestmark = .*pytest\\.mark\\.realtime")
    if(realtime)
      # a case may run up to three times on a starved machine
      math(EXPR rt_timeout "${T_TIMEOUT} * 3")
      set_tests_properties(py.${rel}.${stem} PROPERTIES
        RESOURCE_LOCK realtime LABELS "pytest;${T_LABELS};realtime" TIMEOUT ${rt_timeout})
      # nor beside another test run's real-time file on the machine (it
      # waits for the machine's turn, tests/harness/realtime.py)
      set_property(TEST py.${rel}.${stem} APPEND PROPERTY ENVIRONMENT "ORKIV_REALTIME_TURN=machine")
    endif()
  endforeach()
endfunction()

# orkiv_add_fuzz_test(NAME RUNS <n> TIMEOUT <s> COMMAND <fuzzer> <arguments>...):
# a short fuzz run under CTest, label "fuzz". It stops after RUNS inputs or
# after half of TIMEOUT (-max_total_time), whichever comes first, so a slow
# or busy machine runs fewer inputs instead of failing on the time-out; the
# other half is left for what the budget does not cover (the seeds and the
# inputs kept from earlier runs, which libFuzzer runs first, the last input's
# own -timeout, the leak check at exit).
function(orkiv_add_fuzz_test name)
  cmake_parse_arguments(F "" "RUNS;TIMEOUT" "COMMAND" ${ARGN})
  math(EXPR budget "${F_TIMEOUT} / 2")
  list(POP_FRONT F_COMMAND fuzzer)
  add_test(NAME ${name} COMMAND ${fuzzer} -runs=${F_RUNS} -max_total_time=${budget} ${F_COMMAND})
  set_tests_properties(${name} PROPERTIES LABELS "fuzz" TIMEOUT ${F_TIMEOUT})
endfunction()
