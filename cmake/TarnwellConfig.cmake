# Tarnwell's plug-in API, for building plug-in modules against the
# installed package (docs/plugin-guide.md):
#   find_package(Tarnwell 1 REQUIRED)
#   tarnwell_add_plugin(my-plugin MyPlugin.cpp)
# Tarnwell::host is the host library with the API's headers (C++17).
include("${CMAKE_CURRENT_LIST_DIR}/TarnwellTargets.cmake")

# A plug-in module NAME.so from the sources given, as the program loads
# one: linked against the host library, and exporting nothing but what
# the API marks, so that only its registration reaches the host.
function(tarnwell_add_plugin name)
  add_library(${name} MODULE ${ARGN})
  target_link_libraries(${name} PRIVATE Tarnwell::host)
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()
