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
# webrtc-audio-processing 0.3, Debian 12's: the echo glue's fallback, and
# what the jitter buffer's differential tests compare its kernel with.
pkg_check_modules(WEBRTC_APM REQUIRED IMPORTED_TARGET webrtc-audio-processing)

# The echo glue's library: the static 1.x build (AEC3, AGC2) from the cache
# prefix when the Makefile made one, otherwise 0.3 (legacy AEC, AGC1).
# ORKIV_APM_CFLAGS and ORKIV_APM_LDFLAGS give the same to hand-made compile
# lines.
set(ORKIV_APM_PREFIX "" CACHE PATH "Prefix of the webrtc-audio-processing 1.x build (empty: the system's 0.3)")
set(_apm_pc "")
if(ORKIV_APM_PREFIX)
  file(GLOB_RECURSE _apm_pc "${ORKIV_APM_PREFIX}/*/webrtc-audio-processing-1.pc")
endif()
if(_apm_pc)
  list(GET _apm_pc 0 _apm_pc)
  get_filename_component(_apm_pcdir "${_apm_pc}" DIRECTORY)
  set(_pcpath "$ENV{PKG_CONFIG_PATH}")
  set(ENV{PKG_CONFIG_PATH} "${_apm_pcdir}")
  pkg_check_modules(WEBRTC_APM1 webrtc-audio-processing-1)
  set(ENV{PKG_CONFIG_PATH} "${_pcpath}")
  # The glue's use of the 1.x interface, compiled and linked once: a
  # release it does not fit falls back to 0.3 like a failed build.
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_INCLUDES ${WEBRTC_APM1_STATIC_INCLUDE_DIRS})
  string(REPLACE ";" " " CMAKE_REQUIRED_FLAGS "${WEBRTC_APM1_STATIC_CFLAGS_OTHER}")
  set(CMAKE_REQUIRED_LIBRARIES ${WEBRTC_APM1_STATIC_LDFLAGS} Threads::Threads)
  check_cxx_source_compiles([[
#include <modules/audio_processing/include/audio_processing.h>
int main() {
  rtc::scoped_refptr<webrtc::AudioProcessing> apm = webrtc::AudioProcessingBuilder().Create();
  webrtc::AudioProcessing::Config c;
  c.pipeline.maximum_internal_processing_rate = 32000;
  c.gain_controller2.enabled = true;
  c.gain_controller2.adaptive_digital.enabled = true;
  c.gain_controller2.fixed_digital.gain_db = 0;
  c.gain_controller1.enabled = c.pre_amplifier.enabled = c.high_pass_filter.enabled = false;
  c.echo_canceller.mobile_mode = false;
  c.noise_suppression.level = webrtc::AudioProcessing::Config::NoiseSuppression::kVeryHigh;
  apm->ApplyConfig(c);
  apm->set_stream_delay_ms(40);
  int16_t v[480] = {0};
  const webrtc::StreamConfig sc(48000, 1);
  apm->ProcessReverseStream(v, sc, sc, v);
  apm->ProcessStream(v, sc, sc, v);
  return apm->GetStatistics(true).divergent_filter_fraction ? 0 : 1;
}]] ORKIV_APM1_FITS)
  unset(CMAKE_REQUIRED_INCLUDES)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LIBRARIES)
  if(NOT WEBRTC_APM1_FOUND OR NOT ORKIV_APM1_FITS)
    message(WARNING "webrtc-audio-processing 1.x in ${ORKIV_APM_PREFIX} does not build with the echo glue; using 0.3 with the legacy echo canceller and AGC1.")
    set(_apm_pc "")
  endif()
endif()
add_library(orkiv_apm INTERFACE)
if(_apm_pc)
  target_include_directories(orkiv_apm SYSTEM INTERFACE ${WEBRTC_APM1_STATIC_INCLUDE_DIRS})
  target_compile_options(orkiv_apm INTERFACE ${WEBRTC_APM1_STATIC_CFLAGS_OTHER})
  target_compile_definitions(orkiv_apm INTERFACE ORKIV_HAVE_APM1=1)
  target_link_libraries(orkiv_apm INTERFACE ${WEBRTC_APM1_STATIC_LDFLAGS} Threads::Threads)
  set(ORKIV_APM_CFLAGS ${WEBRTC_APM1_STATIC_CFLAGS} -DORKIV_HAVE_APM1=1)
  set(ORKIV_APM_LDFLAGS ${WEBRTC_APM1_STATIC_LDFLAGS})
  message(STATUS "Audio processing: webrtc-audio-processing ${WEBRTC_APM1_VERSION} (AEC3, AGC2) from ${ORKIV_APM_PREFIX}")
else()
  target_link_libraries(orkiv_apm INTERFACE PkgConfig::WEBRTC_APM)
  set(ORKIV_APM_CFLAGS ${WEBRTC_APM_CFLAGS})
  set(ORKIV_APM_LDFLAGS ${WEBRTC_APM_LDFLAGS})
  message(STATUS "Audio processing: system webrtc-audio-processing ${WEBRTC_APM_VERSION} (legacy AEC, AGC1)")
endif()

find_package(Qt6 6.4 REQUIRED COMPONENTS
  Core Gui Widgets Qml Quick QuickControls2 Network DBus Svg Test QuickTest LinguistTools)
qt_standard_project_setup()
