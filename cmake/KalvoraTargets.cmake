# Helpers shared by every CMakeLists of the project.

# Warnings for our own code.
function(kv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(KV_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# A shared-code library: static, position independent, linked into each
# deliverable that compiles it in.
function(kv_add_shared_library target)
  add_library(${target} STATIC ${ARGN})
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_link_libraries(${target} PUBLIC kv_config)
  kv_warnings(${target})
endfunction()

# A plugin: a module library in bin/plugins, loadable by its file name
# without extension ("plugins/<name>").
function(kv_add_plugin target)
  add_library(${target} MODULE ${ARGN})
  set_target_properties(${target} PROPERTIES
      PREFIX ""
      LIBRARY_OUTPUT_DIRECTORY ${KV_PLUGIN_DIR})
  target_link_libraries(${target} PRIVATE kv_config kv_interfaces)
  kv_warnings(${target})
endfunction()

# add_subdirectory for every direct child of DIR that has a CMakeLists.txt,
# so that new components need no edit of a shared list.
function(kv_add_subdirectories dir)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
