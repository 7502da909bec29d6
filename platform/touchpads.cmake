# The kernel's touchpads through libudev and their force-feedback haptics:
# only buzz-cue loads libudev for this.
pkg_check_modules(LIBUDEV REQUIRED IMPORTED_TARGET libudev)
set(touchpads_sources
  ${CMAKE_CURRENT_SOURCE_DIR}/linux/touchpads.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/linux/touchpad_haptics.cpp)
list(APPEND platform_own_sources ${touchpads_sources})
add_library(platform_touchpads STATIC ${touchpads_sources})
target_include_directories(platform_touchpads PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(platform_touchpads PRIVATE PkgConfig::LIBUDEV)
