# vesk_add_plugin(<target> SOURCES ... LIBRARIES ...)
# A VST 2 plug-in shared object that exports only VSTPluginMain and carries
# libstdc++ and libgcc inside it, hidden, so the host needs only its C library.
#
# Sanitizer and fuzzing builds differ: the module is loaded by an instrumented
# test program that owns the sanitizer runtime, so the module links the shared
# C++ runtime (one operator new, one exception runtime in the process) and may
# leave the runtime's symbols undefined (clang never links the runtime into a
# shared object), which -z defs and --no-undefined would refuse.
function(vesk_add_plugin target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_library(${target} MODULE ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".so"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES})
  target_link_options(${target} PRIVATE
    -Wl,--undefined=VSTPluginMain
    -Wl,--exclude-libs,ALL
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/plugin-exports.map)
  if(NOT VESK_SANITIZE AND NOT VESK_FUZZ)
    target_link_options(${target} PRIVATE
      -static-libstdc++ -static-libgcc
      -Wl,--no-undefined -Wl,-z,defs)
  endif()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
    ${PROJECT_SOURCE_DIR}/cmake/plugin-exports.map)
endfunction()
