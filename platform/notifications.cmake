# The notification center: the desktop's notification service on the session
# bus, through sd-bus. Position-independent, since the addon that uses it is a
# module loaded into the host's runtime.
pkg_check_modules(NOTIFICATIONS_SDBUS REQUIRED IMPORTED_TARGET libsystemd)
set(notification_sources ${CMAKE_CURRENT_SOURCE_DIR}/linux/notification_center.cpp)
add_library(platform_notifications STATIC ${notification_sources})
set_target_properties(platform_notifications PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(platform_notifications PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(platform_notifications PRIVATE PkgConfig::NOTIFICATIONS_SDBUS)
list(APPEND platform_own_sources ${notification_sources})
