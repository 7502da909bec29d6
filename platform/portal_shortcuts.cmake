# The global shortcut through the desktop portal (GlobalShortcuts), over the
# same on-demand sd-bus as the screenshot portal (portal.cmake).
pkg_check_modules(SHORTCUTS_SDBUS REQUIRED libsystemd)
set(portal_shortcuts_sources
  ${CMAKE_CURRENT_SOURCE_DIR}/linux/portal_shortcuts.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/linux/shortcut_trigger.cpp)
add_library(portal_shortcuts STATIC ${portal_shortcuts_sources})
target_include_directories(portal_shortcuts PUBLIC ${PROJECT_SOURCE_DIR})
target_include_directories(portal_shortcuts PRIVATE ${SHORTCUTS_SDBUS_INCLUDE_DIRS})
# The session bus and the portal's version come from portal_screenshot.
target_link_libraries(portal_shortcuts PUBLIC common PRIVATE portal_screenshot)
list(APPEND platform_own_sources ${portal_shortcuts_sources})
