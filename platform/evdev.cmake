# The Fn key from kernel input devices: libudev finds them, libevdev reads
# them. Only the push-to-talk watcher links this.
pkg_check_modules(EVDEV REQUIRED IMPORTED_TARGET libudev libevdev)
set(platform_evdev_sources ${CMAKE_CURRENT_SOURCE_DIR}/linux/fn_key.cpp)
list(APPEND platform_own_sources ${platform_evdev_sources})
add_library(platform_evdev STATIC ${platform_evdev_sources})
target_include_directories(platform_evdev PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(platform_evdev PUBLIC platform common PRIVATE PkgConfig::EVDEV)
