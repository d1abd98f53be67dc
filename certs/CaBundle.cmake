# The built-in CA bundle (":/certs/cacert.pem"): the roots the program trusts
# where the system gives none (a sandbox, a portable run). It is made at build
# time from Debian's maintained copy of Mozilla's root store, the
# ca-certificates package (one PEM file per root), never kept in the
# repository, so a rebuild takes the roots as that package updates them.
# Only the package's own Mozilla roots are read, not /etc/ssl/certs: that
# folder also holds whatever the build machine's administrator added, which
# no user of the program chose to trust.
#
# Included by app/CMakeLists.txt: orkiv_ca_bundle(<output file>) adds the
# build step. Run as a script (cmake -DOUT=... -DROOTS=... -P CaBundle.cmake)
# it writes the bundle.

function(orkiv_ca_bundle_refuse roots message)
  message(FATAL_ERROR "The built-in CA bundle: ${message}. It is made from the roots of Debian's "
    "ca-certificates package in ${roots} (apt-get install ca-certificates, or set "
    "ORKIV_CA_ROOTS_DIR to a folder of PEM root certificates).")
endfunction()

# Writes the roots in file-name order, each file's PEM block as it is, every
# block ended by a line feed. A file that is not one PEM certificate stops the
# build rather than leaving a hole in what the program trusts.
function(orkiv_ca_bundle_write out roots)
  file(GLOB files LIST_DIRECTORIES false "${roots}/*.crt")
  list(SORT files)
  if(NOT files)
    orkiv_ca_bundle_refuse("${roots}" "no root certificate (*.crt) there")
  endif()
  set(text "")
  foreach(f ${files})
    file(READ "${f}" pem)
    string(STRIP "${pem}" pem)
    string(REGEX MATCHALL "-----BEGIN CERTIFICATE-----" begins "${pem}")
    list(LENGTH begins n)
    if(NOT n EQUAL 1 OR NOT pem MATCHES "^-----BEGIN CERTIFICATE-----\n[A-Za-z0-9+/=\n]+\n-----END CERTIFICATE-----$")
      orkiv_ca_bundle_refuse("${roots}" "${f} is not one PEM certificate")
    endif()
    string(APPEND text "${pem}\n")
  endforeach()
  list(LENGTH files count)
  file(WRITE "${out}.tmp" "${text}")
  file(RENAME "${out}.tmp" "${out}")
  message(STATUS "CA bundle: ${count} roots from ${roots}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  orkiv_ca_bundle_write("${OUT}" "${ROOTS}")
  return()
endif()

set(ORKIV_CA_ROOTS_DIR "/usr/share/ca-certificates/mozilla" CACHE PATH
  "Folder of PEM root certificates (*.crt) the built-in CA bundle is made of")
set(_orkiv_ca_bundle_script ${CMAKE_CURRENT_LIST_FILE})

# The bundle is made again when a root file changes; the configure runs again
# when one is added or removed.
function(orkiv_ca_bundle out)
  file(GLOB roots LIST_DIRECTORIES false CONFIGURE_DEPENDS "${ORKIV_CA_ROOTS_DIR}/*.crt")
  if(NOT roots)
    orkiv_ca_bundle_refuse("${ORKIV_CA_ROOTS_DIR}" "no root certificate (*.crt) there")
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DROOTS=${ORKIV_CA_ROOTS_DIR} -P ${_orkiv_ca_bundle_script}
    DEPENDS ${roots} ${_orkiv_ca_bundle_script}
    COMMENT "Making the built-in CA bundle"
    VERBATIM)
endfunction()
