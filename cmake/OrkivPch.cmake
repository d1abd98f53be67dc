# Precompiled headers for the Qt-heavy targets. Most of their compile time
# goes into parsing the same Qt headers again in every file: a compiled QML
# file is a byte array behind <QtQml/qqmlprivate.h>, and that header alone
# costs seconds of processor in each of them. A header precompiled once per
# target takes that away. ccache caches such compiles only with the
# sloppiness the Makefile sets (pch_defines,time_macros).
#
# orkiv_precompile_qt() is called once every target exists.
function(orkiv_precompile_qt)
  if(TARGET orkiv_qml)
    target_precompile_headers(orkiv_qml PRIVATE <QtQml/qqmlprivate.h>)
  endif()
  # The application objects: nearly every file includes the bridge and with
  # it the QML engine's headers. Only those: a header with the whole of
  # QtCore as well was so large that loading it in every file cost as much
  # as it saved.
  if(TARGET orkiv_app)
    get_target_property(type orkiv_app TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      target_precompile_headers(orkiv_app PRIVATE <QtQml/QQmlEngine> <QtQml/QJSEngine>)
    endif()
  endif()
endfunction()
