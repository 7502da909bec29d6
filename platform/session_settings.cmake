# Desktop settings (XSETTINGS, then GSettings through GIO): only the tools
# that read them load GIO.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
set(session_settings_sources ${CMAKE_CURRENT_SOURCE_DIR}/linux/session_settings.cpp)
list(APPEND platform_own_sources ${session_settings_sources})
add_library(platform_session_settings STATIC ${session_settings_sources})
target_include_directories(platform_session_settings PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(platform_session_settings PUBLIC platform PkgConfig::X11 PRIVATE PkgConfig::GIO)
