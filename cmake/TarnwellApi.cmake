# The plug-in API: the headers a plug-in is written against, which the
# host library and every plug-in are built against. They are the headers
# of containers/ and values/, those of host/ (not host/internal/, what
# plug-ins never see) and the template every plug-in derives through
# (plugin/PluginTemplate.h). They are installed in one folder,
# PREFIX/include/tarnwell/, in the folders they have here, so that a
# plug-in includes them as the bundled plug-ins do ("host/Plugin.h").
# The containers are class templates: the host and each plug-in build them
# from the headers.
add_library(tarnwell_api INTERFACE)
target_include_directories(tarnwell_api INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
                                                  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/tarnwell>)
target_compile_features(tarnwell_api INTERFACE cxx_std_17)
set_target_properties(tarnwell_api PROPERTIES EXPORT_NAME api)

foreach(folder containers values host)
  file(GLOB headers CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${folder}/*.h")
  install(FILES ${headers} DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/tarnwell/${folder}")
endforeach()
install(FILES "${PROJECT_SOURCE_DIR}/plugin/PluginTemplate.h" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/tarnwell/plugin")
install(TARGETS tarnwell_api EXPORT TarnwellTargets)
