# GIO loaded at its first use instead of at start-up, for tools that read the
# desktop settings in one mode only (see linux/gio_on_demand.cpp). An object
# library, so its definitions always come before the GIO libraries on the
# link line; the tool links with --as-needed so that those drop out.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
set(gio_on_demand_sources ${CMAKE_CURRENT_SOURCE_DIR}/linux/gio_on_demand.cpp)
list(APPEND platform_own_sources ${gio_on_demand_sources})
add_library(platform_gio_on_demand OBJECT ${gio_on_demand_sources})
target_include_directories(platform_gio_on_demand PRIVATE ${GIO_INCLUDE_DIRS})
target_link_libraries(platform_gio_on_demand INTERFACE ${CMAKE_DL_LIBS})
target_link_options(platform_gio_on_demand INTERFACE "LINKER:--as-needed")
