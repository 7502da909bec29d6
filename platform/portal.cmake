# The screenshot portal speaks D-Bus through sd-bus. libsystemd is loaded
# when the portal is first asked for (see linux/sd_bus_api.h), so only its
# headers are needed here.
pkg_check_modules(PORTAL_SDBUS REQUIRED libsystemd)
set(portal_sources
  ${CMAKE_CURRENT_SOURCE_DIR}/linux/portal_bus.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/linux/portal_screenshot.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/linux/sd_bus_api.cpp)
add_library(portal_screenshot STATIC ${portal_sources})
target_include_directories(portal_screenshot PUBLIC ${PROJECT_SOURCE_DIR})
target_include_directories(portal_screenshot PRIVATE ${PORTAL_SDBUS_INCLUDE_DIRS})
target_link_libraries(portal_screenshot PUBLIC common PRIVATE ${CMAKE_DL_LIBS})
list(APPEND platform_own_sources ${portal_sources})
