# The clipboard of a Wayland session through the data-control protocol
# (ext_data_control_v1, else wlr_data_control_unstable_v1), over
# libwayland-client. The protocol code is generated from the XML in
# wayland/protocols.
include(${PROJECT_SOURCE_DIR}/cmake/wayland_protocol.cmake)
pkg_check_modules(DATA_CONTROL_WAYLAND REQUIRED IMPORTED_TARGET wayland-client)
set(data_control_sources
  ${CMAKE_CURRENT_SOURCE_DIR}/wayland/data_control.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/wayland/data_control_pasteboard.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/wayland/data_control_writer.cpp)
add_library(platform_data_control STATIC ${data_control_sources})
helpers_wayland_protocol(platform_data_control
  ${CMAKE_CURRENT_SOURCE_DIR}/wayland/protocols/ext-data-control-v1.xml)
helpers_wayland_protocol(platform_data_control
  ${CMAKE_CURRENT_SOURCE_DIR}/wayland/protocols/wlr-data-control-unstable-v1.xml)
target_include_directories(platform_data_control PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(platform_data_control PUBLIC common platform
  PRIVATE PkgConfig::DATA_CONTROL_WAYLAND)
list(APPEND platform_own_sources ${data_control_sources})
