# The compositor's list of toplevel windows (which one is activated, its
# application and its output) through libwayland-client: the frontmost
# application and its display in a Wayland session. Only focus-tally and
# frame-squeeze link it.
pkg_check_modules(FOREIGN_TOPLEVEL_WAYLAND REQUIRED wayland-client)
pkg_get_variable(foreign_toplevel_protocols wayland-protocols pkgdatadir)
pkg_get_variable(foreign_toplevel_core wayland-scanner pkgdatadir)
include(${PROJECT_SOURCE_DIR}/cmake/wayland_protocol.cmake)
find_file(FOREIGN_TOPLEVEL_PLASMA_XML plasma-window-management.xml
  PATH_SUFFIXES share/plasma-wayland-protocols REQUIRED)

# libwayland-client itself is loaded on demand (see
# wayland/foreign_toplevel_client.h), so the core protocol's interface tables
# are generated here too.
set(foreign_toplevel_generated ${CMAKE_CURRENT_BINARY_DIR}/foreign_toplevel_protocols)
set(foreign_toplevel_protocol_sources "")
set(foreign_toplevel_core_code ${foreign_toplevel_generated}/wayland-core-protocol.c)
add_custom_command(
  OUTPUT ${foreign_toplevel_core_code}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${foreign_toplevel_generated}
  COMMAND ${WAYLAND_SCANNER} private-code ${foreign_toplevel_core}/wayland.xml
          ${foreign_toplevel_core_code}
  DEPENDS ${foreign_toplevel_core}/wayland.xml
  VERBATIM)
list(APPEND foreign_toplevel_protocol_sources ${foreign_toplevel_core_code})

set(foreign_toplevel_sources
  ${CMAKE_CURRENT_SOURCE_DIR}/wayland/foreign_toplevel.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/wayland/foreign_toplevel_client.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/wayland/foreign_toplevel_workspace.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/wayland/foreign_toplevel_window_list.cpp)
list(APPEND platform_own_sources ${foreign_toplevel_sources})
add_library(platform_foreign_toplevel STATIC
  ${foreign_toplevel_sources} ${foreign_toplevel_protocol_sources})
foreach(xml
    ${CMAKE_CURRENT_SOURCE_DIR}/wayland/protocols/wlr-foreign-toplevel-management-unstable-v1.xml
    ${FOREIGN_TOPLEVEL_PLASMA_XML}
    ${foreign_toplevel_protocols}/unstable/xdg-output/xdg-output-unstable-v1.xml)
  helpers_wayland_protocol(platform_foreign_toplevel ${xml})
endforeach()
target_include_directories(platform_foreign_toplevel PUBLIC ${PROJECT_SOURCE_DIR})
target_include_directories(platform_foreign_toplevel PRIVATE ${foreign_toplevel_generated}
  ${FOREIGN_TOPLEVEL_WAYLAND_INCLUDE_DIRS})
target_link_libraries(platform_foreign_toplevel
  PUBLIC platform common PRIVATE PkgConfig::X11 ${CMAKE_DL_LIBS})
