# Third-party libraries shared by the layers.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3.0 REQUIRED)
find_package(ZLIB REQUIRED)

# libre 1.1.0 and librem 0.6: one interface target carries the definitions the
# headers need (without HAVE_STDBOOL_H re.h turns true/false into 1/0) and the
# static link line.
add_library(orkiv_libre INTERFACE)
target_compile_definitions(orkiv_libre INTERFACE
  HAVE_INTTYPES_H HAVE_STDBOOL_H HAVE_INET6 USE_OPENSSL USE_TLS RELEASE)
target_include_directories(orkiv_libre SYSTEM INTERFACE /usr/include/re /usr/include/rem)
target_link_libraries(orkiv_libre INTERFACE
  -Wl,-Bstatic re rem -Wl,-Bdynamic OpenSSL::SSL OpenSSL::Crypto ZLIB::ZLIB
  Threads::Threads resolv m)

# Opus: the 1.5.2 build with DRED from the cache prefix when the Makefile made
# one, otherwise the system's libopus.
set(ORKIV_OPUS_PREFIX "" CACHE PATH "Prefix of the Opus build with DRED (empty: system libopus)")
if(ORKIV_OPUS_PREFIX AND EXISTS "${ORKIV_OPUS_PREFIX}/lib/libopus.a")
  add_library(orkiv_opus STATIC IMPORTED GLOBAL)
  set_target_properties(orkiv_opus PROPERTIES
    IMPORTED_LOCATION "${ORKIV_OPUS_PREFIX}/lib/libopus.a"
    INTERFACE_INCLUDE_DIRECTORIES "${ORKIV_OPUS_PREFIX}/include/opus"
    INTERFACE_LINK_LIBRARIES m)
  set(ORKIV_OPUS_INCLUDE "${ORKIV_OPUS_PREFIX}/include/opus")
else()
  pkg_check_modules(OPUS REQUIRED IMPORTED_TARGET opus)
  add_library(orkiv_opus INTERFACE)
  target_link_libraries(orkiv_opus INTERFACE PkgConfig::OPUS)
  set(ORKIV_OPUS_INCLUDE "${OPUS_INCLUDE_DIRS}")
endif()
if(EXISTS "${ORKIV_OPUS_INCLUDE}/opus_defines.h")
  file(STRINGS "${ORKIV_OPUS_INCLUDE}/opus_defines.h" _dred REGEX "OPUS_SET_DRED_DURATION_REQUEST")
endif()
if(_dred)
  set(ORKIV_HAVE_DRED ON)
  target_compile_definitions(orkiv_opus INTERFACE ORKIV_HAVE_DRED=1)
  message(STATUS "Opus: ${ORKIV_OPUS_PREFIX} with DRED and deep PLC")
else()
  set(ORKIV_HAVE_DRED OFF)
  message(STATUS "Opus: system library without DRED")
endif()

pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(WEBRTC_APM REQUIRED IMPORTED_TARGET webrtc-audio-processing)

find_package(Qt6 6.4 REQUIRED COMPONENTS
  Core Gui Widgets Qml Quick QuickControls2 Network DBus Svg Test QuickTest LinguistTools)
qt_standard_project_setup()
