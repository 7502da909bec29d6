# Kernel input devices: libudev finds them, libevdev reads them. The Fn key
# (in every session), and in a Wayland session the right Option key, the
# activity counts and the input-monitoring permission. Only the push-to-talk
# and activity watchers link this.
pkg_check_modules(EVDEV REQUIRED IMPORTED_TARGET libudev libevdev)
set(platform_evdev_sources
  ${CMAKE_CURRENT_SOURCE_DIR}/linux/input_devices.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/linux/evdev_modifier_keys.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/linux/evdev_activity_tap.cpp)
list(APPEND platform_own_sources ${platform_evdev_sources})
add_library(platform_evdev STATIC ${platform_evdev_sources})
target_include_directories(platform_evdev PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(platform_evdev PUBLIC platform common PRIVATE PkgConfig::EVDEV)
