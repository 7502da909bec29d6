# Desktop entries through GIO: only the tools that name applications link it.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0 gio-unix-2.0)
set(platform_gio_sources ${CMAKE_CURRENT_SOURCE_DIR}/linux/desktop_entries.cpp)
list(APPEND platform_own_sources ${platform_gio_sources})
add_library(platform_gio STATIC ${platform_gio_sources})
target_include_directories(platform_gio PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(platform_gio PRIVATE PkgConfig::GIO)
