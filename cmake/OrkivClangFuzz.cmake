# Fuzz targets need clang's libFuzzer while the project builds with g++, so
# they are built by commands of their own. Each source becomes its own
# object (through the compiler launcher, ccache, when the build has one),
# so the files compile in parallel and are cached like the rest of the
# build. An object is kept under build/clang-objects/<key of the flags>/
# and made once for the whole build: any fuzzer of any folder that compiles
# the same source with the same flags links the same object. The layers'
# fuzzers each compile their layer with its own flags (what its code
# needs: the jitter buffer's -fwrapv, say, which also turns off the
# sanitizer's signed-overflow check), and the fuzzers over several layers
# take those layers' objects from them rather than compile them again.
#
# orkiv_clang_objects(<var> SOURCES <files> FLAGS <compile flags>)
# sets <var> to the objects of SOURCES compiled with FLAGS.
#
# orkiv_clang_fuzzer(NAME SOURCES <files> FLAGS <compile flags>
#                    [OBJECTS <objects>] [LINK <libraries and link options>]
#                    [COMMENT <text>])
# builds ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/NAME and a target NAME (in ALL)
# from SOURCES and OBJECTS (of orkiv_clang_objects). ORKIV_CLANGXX names
# clang++. The -fsanitize options of FLAGS also link.
function(orkiv_clang_objects var)
  cmake_parse_arguments(F "" "" "SOURCES;FLAGS" ${ARGN})
  string(MD5 key "${ORKIV_CLANGXX};${F_FLAGS}")
  string(SUBSTRING ${key} 0 10 key)
  set(objdir ${CMAKE_BINARY_DIR}/clang-objects/${key})
  get_property(made GLOBAL PROPERTY ORKIV_CLANG_OBJECTS)
  set(objs)
  foreach(src ${F_SOURCES})
    cmake_path(NORMAL_PATH src)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
    set(obj ${objdir}/${rel}.o)
    if(NOT obj IN_LIST made)
      get_filename_component(dir ${obj} DIRECTORY)
      file(MAKE_DIRECTORY ${dir})
      file(RELATIVE_PATH obj_rel ${CMAKE_BINARY_DIR} ${obj})
      add_custom_command(OUTPUT ${obj}
        COMMAND ${CMAKE_CXX_COMPILER_LAUNCHER} ${ORKIV_CLANGXX} ${F_FLAGS}
                -MD -MF ${obj}.d -c ${src} -o ${obj}
        DEPENDS ${src}
        DEPFILE ${obj}.d
        COMMENT "Building CXX object ${obj_rel} (clang, fuzzing)"
        VERBATIM)
      list(APPEND made ${obj})
    endif()
    list(APPEND objs ${obj})
  endforeach()
  set_property(GLOBAL PROPERTY ORKIV_CLANG_OBJECTS ${made})
  set(${var} ${objs} PARENT_SCOPE)
endfunction()

function(orkiv_clang_fuzzer name)
  cmake_parse_arguments(F "" "COMMENT" "SOURCES;FLAGS;OBJECTS;LINK" ${ARGN})
  orkiv_clang_objects(objs SOURCES ${F_SOURCES} FLAGS ${F_FLAGS})
  list(APPEND objs ${F_OBJECTS})

  set(sanitize ${F_FLAGS})
  list(FILTER sanitize INCLUDE REGEX "^-f(no-)?sanitize")
  set(bin ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name})
  if(NOT F_COMMENT)
    set(F_COMMENT "Linking the ${name} fuzz target with clang")
  endif()
  add_custom_command(OUTPUT ${bin}
    COMMAND ${ORKIV_CLANGXX} ${sanitize} ${objs} -o ${bin} ${F_LINK}
    DEPENDS ${objs}
    COMMENT "${F_COMMENT}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${bin})
endfunction()
