# The desktop's event sounds through libcanberra. Only its headers are used at
# build time: the library (and through it the sound server's client library
# and the Vorbis decoder) is loaded when a sound is played, so that a tool
# linking this target starts as fast as one that does not.
pkg_check_modules(CANBERRA REQUIRED IMPORTED_TARGET libcanberra)
set(system_sound_sources ${CMAKE_CURRENT_SOURCE_DIR}/linux/system_sound.cpp)
list(APPEND platform_own_sources ${system_sound_sources})
add_library(platform_system_sound STATIC ${system_sound_sources})
target_include_directories(platform_system_sound PUBLIC ${PROJECT_SOURCE_DIR}
  PRIVATE ${CANBERRA_INCLUDE_DIRS})
target_link_libraries(platform_system_sound PRIVATE ${CMAKE_DL_LIBS} Threads::Threads)
