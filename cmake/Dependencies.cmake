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
# libdbus-1: the audio threads ask RealtimeKit for their scheduling. The
# fuzz targets, built with their own compile line, take its flags as text.
pkg_check_modules(DBUS REQUIRED IMPORTED_TARGET dbus-1)
set(ORKIV_DBUS_CFLAGS)
foreach(dir ${DBUS_INCLUDE_DIRS})
  list(APPEND ORKIV_DBUS_CFLAGS -isystem ${dir})
endforeach()
# webrtc-audio-processing 0.3, Debian 12's: what the jitter buffer's
# differential tests compare its kernel with (the echo glue does not use it).
pkg_check_modules(WEBRTC_APM REQUIRED IMPORTED_TARGET webrtc-audio-processing)

# The echo glue's library: WebRTC's audio processing module (AEC3, AGC2,
# noise suppression) from Debian 12's libtgowt-dev, a whole WebRTC in one
# static archive. The package's own CMake targets would link the video
# codecs, FFmpeg, X11, GLib and protobuf into every program; the glue takes
# the archive and its headers alone, so the linker pulls in only the audio
# processing's objects, and adds the three abseil libraries those call.
# ORKIV_APM_CFLAGS and ORKIV_APM_LDFLAGS give the same to hand-made compile
# lines (the clang fuzz targets).
find_path(ORKIV_TGOWT_INCLUDE modules/audio_processing/include/audio_processing.h
  PATH_SUFFIXES tg_owt)
find_library(ORKIV_TGOWT_LIB NAMES libtg_owt.a)
pkg_check_modules(TGOWT_ABSL IMPORTED_TARGET absl_strings absl_throw_delegate absl_bad_optional_access)
if(NOT ORKIV_TGOWT_INCLUDE OR NOT ORKIV_TGOWT_LIB OR NOT TGOWT_ABSL_FOUND)
  message(FATAL_ERROR "WebRTC's audio processing (libtgowt-dev and libabsl-dev) is missing: make deps installs it")
endif()
set(ORKIV_APM_DEFS WEBRTC_POSIX WEBRTC_LINUX WEBRTC_APM_DEBUG_DUMP=0 WEBRTC_ENABLE_PROTOBUF=0)
# The glue's use of the library, compiled and linked once, so that a
# package whose archive wants more than these libraries fails here, in one
# line, rather than at the core's link.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_INCLUDES ${ORKIV_TGOWT_INCLUDE} ${TGOWT_ABSL_INCLUDE_DIRS})
list(TRANSFORM ORKIV_APM_DEFS PREPEND -D OUTPUT_VARIABLE CMAKE_REQUIRED_DEFINITIONS)
set(CMAKE_REQUIRED_FLAGS -std=c++20)
set(CMAKE_REQUIRED_LIBRARIES ${ORKIV_TGOWT_LIB} ${TGOWT_ABSL_LINK_LIBRARIES} Threads::Threads)
check_cxx_source_compiles([[
#include <modules/audio_processing/include/audio_processing.h>
#include <rtc_base/logging.h>
int main() {
  rtc::LogMessage::LogToDebug(rtc::LS_NONE);
  rtc::scoped_refptr<webrtc::AudioProcessing> apm = webrtc::AudioProcessingBuilder().Create();
  webrtc::AudioProcessing::Config c;
  c.echo_canceller.enforce_high_pass_filtering = false;
  c.gain_controller2.enabled = true;
  c.gain_controller2.adaptive_digital.max_output_noise_level_dbfs = -50;
  apm->ApplyConfig(c);
  int16_t v[480] = {0};
  const webrtc::StreamConfig sc(48000, 1);
  apm->ProcessReverseStream(v, sc, sc, v);
  apm->ProcessStream(v, sc, sc, v);
  return apm->GetStatistics(true).divergent_filter_fraction ? 0 : 1;
}]] ORKIV_TGOWT_APM_LINKS)
unset(CMAKE_REQUIRED_INCLUDES)
unset(CMAKE_REQUIRED_DEFINITIONS)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LIBRARIES)
if(NOT ORKIV_TGOWT_APM_LINKS)
  message(FATAL_ERROR "The audio processing of ${ORKIV_TGOWT_LIB} does not build with the echo glue (see CMakeFiles/CMakeError.log)")
endif()
add_library(orkiv_apm INTERFACE)
target_include_directories(orkiv_apm SYSTEM INTERFACE ${ORKIV_TGOWT_INCLUDE})
target_compile_definitions(orkiv_apm INTERFACE ${ORKIV_APM_DEFS})
target_link_libraries(orkiv_apm INTERFACE ${ORKIV_TGOWT_LIB} PkgConfig::TGOWT_ABSL Threads::Threads)
set(ORKIV_APM_CFLAGS -isystem ${ORKIV_TGOWT_INCLUDE})
list(TRANSFORM ORKIV_APM_DEFS PREPEND -D OUTPUT_VARIABLE _apm_defs)
list(APPEND ORKIV_APM_CFLAGS ${_apm_defs})
set(ORKIV_APM_LDFLAGS ${ORKIV_TGOWT_LIB} ${TGOWT_ABSL_LDFLAGS})
execute_process(COMMAND dpkg-query -W -f=\${Version} libtgowt-dev
  OUTPUT_VARIABLE _tgowt_version ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
message(STATUS "Audio processing: WebRTC's echo canceller (AEC3), automatic gain (AGC2) and noise suppression from ${ORKIV_TGOWT_LIB} (libtgowt-dev ${_tgowt_version})")

find_package(Qt6 6.4 REQUIRED COMPONENTS
  Core Gui Widgets Qml Quick QuickControls2 Network DBus Svg Test QuickTest LinguistTools)
# Qt's test library puts the test program's source and build folders on the
# command line of every file that links it (for QFINDTESTDATA, which no test
# here uses). Absolute paths there differ in every checkout, so ccache missed
# each of those files in a fresh clone elsewhere (CI's): some sixty compiles
# of twenty seconds each, a third of a two-core build. Without them Qt falls
# back to the folder the program runs in.
get_target_property(_qttest_defs Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
list(FILTER _qttest_defs EXCLUDE REGEX "^QT_TESTCASE_(BUILD|SOURCE)DIR=")
set_target_properties(Qt6::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${_qttest_defs}")
qt_standard_project_setup()
