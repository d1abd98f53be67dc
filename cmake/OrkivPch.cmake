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
endfunction()
