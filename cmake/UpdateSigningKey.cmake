# The update signing key a build carries: 32 raw bytes of Ed25519 in base64
# (44 characters). The configure step refuses a key the updater would refuse
# at run time (a malformed text, a point off the curve, a key of small order)
# by building and running the updater's own check on it, so a release never
# ships with a key that cannot verify anything.
#
# orkiv_check_update_signing_key(<key>): empty is allowed (updates are then
# offered, never installed); anything else must pass or the configure stops.
#
# The check's result is never kept in the cache: a result stored for one key
# would be taken for the next key given to the same build tree. A cross build
# runs the check through CMAKE_CROSSCOMPILING_EMULATOR; without one the check
# cannot run, the configure says so and goes on, and the key is not called
# usable (the updater still refuses an unusable key when it starts). A key is
# called usable only when the check program says "usable" and exits with 0.

set(_orkiv_update_key_dir ${CMAKE_CURRENT_LIST_DIR})

function(orkiv_check_update_signing_key key)
  if(key STREQUAL "")
    message(STATUS "No update signing key (ORKIV_UPDATE_SIGNING_KEY): updates are offered, never installed")
    return()
  endif()
  # CMake's regular expressions have no counted repeats: the length and the
  # alphabet are checked apart.
  string(LENGTH "${key}" len)
  if(NOT len EQUAL 44 OR NOT key MATCHES "^[A-Za-z0-9+/]+=$")
    message(FATAL_ERROR "ORKIV_UPDATE_SIGNING_KEY must be 32 bytes in base64 (44 characters ending in '='), "
      "got ${len} characters")
  endif()
  if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(WARNING "The update signing key ${key} was not checked: this is a cross build and "
      "CMAKE_CROSSCOMPILING_EMULATOR is not set, so the check program cannot run here. The key is built in "
      "as given; whether it can verify updates is only known when the program runs (it refuses to install "
      "updates with an unusable key). Set CMAKE_CROSSCOMPILING_EMULATOR to check it now.")
    return()
  endif()
  try_run(run_result compile_result ${CMAKE_BINARY_DIR}/update-key-check
    SOURCES ${_orkiv_update_key_dir}/UpdateKeyCheck.cpp ${_orkiv_update_key_dir}/../app/updater/UpdateKey.cpp
    CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${_orkiv_update_key_dir}/../app"
    CXX_STANDARD 20
    LINK_LIBRARIES crypto
    NO_CACHE
    COMPILE_OUTPUT_VARIABLE compile_out
    RUN_OUTPUT_VARIABLE run_out
    ARGS "${key}")
  if(NOT compile_result)
    message(FATAL_ERROR "The update signing key check did not build:\n${compile_out}")
  endif()
  string(STRIP "${run_out}" run_out)
  # A key is usable only on the program's own word: its verdict "usable" as
  # its last line, and a clean exit. An exit code alone vouches for nothing:
  # an emulator that does not run the program (a /bin/true in the toolchain
  # file) exits with 0 without a word.
  set(verdict "")
  if(run_out MATCHES "(^|\n)([^\n]*)$")
    set(verdict "${CMAKE_MATCH_2}")
  endif()
  if(NOT run_result STREQUAL "0" AND NOT run_out STREQUAL "" AND NOT verdict STREQUAL "usable")
    message(FATAL_ERROR "ORKIV_UPDATE_SIGNING_KEY ${run_out}")
  endif()
  if(NOT run_result STREQUAL "0" OR NOT verdict STREQUAL "usable")
    # The check did not run to its verdict (it crashed, or the emulator did
    # not start it, or ran something else): no word on the key either way.
    message(FATAL_ERROR "The update signing key ${key} could not be checked: the check program gave no "
      "verdict (result: ${run_result}, output: \"${run_out}\")")
  endif()
  message(STATUS "Update signing key: ${key} (a usable Ed25519 key; updates are verified and installed)")
endfunction()
