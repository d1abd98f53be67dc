# orkiv_layer(TARGET DIR INCLUDE <dir> DEPS <targets>): one static library per
# layer from every source below DIR (new files are picked up without editing
# this list). INCLUDE is the only folder the layer shows to the layers above.
function(orkiv_layer target)
  cmake_parse_arguments(L "" "INCLUDE" "DEPS;PRIVATE_INCLUDE;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.c ${CMAKE_CURRENT_SOURCE_DIR}/*.cc ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(ex ${L_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${L_INCLUDE})
    if(L_PRIVATE_INCLUDE)
      target_include_directories(${target} PRIVATE ${L_PRIVATE_INCLUDE})
    endif()
    target_link_libraries(${target} PUBLIC ${L_DEPS})
  else()
    # Nothing built in this layer yet: keep the target so links hold.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${L_INCLUDE})
    target_link_libraries(${target} INTERFACE ${L_DEPS})
  endif()
endfunction()
