# Hidden desktop entries for the tools that read the compositor's window
# list. KWin hands its restricted org_kde_plasma_window_management only to a
# client whose executable (/proc/PID/exe) is the canonical path of the first
# word of an installed entry's Exec, and whose entry lists the interface in
# X-KDE-Wayland-Interfaces. Exec is therefore the installed tool's absolute
# path and nothing else (older KWin compares the whole value), written when
# installing, once the prefix is known: /usr in the .deb, P for
# `cmake --install BUILD --prefix P` (cmake/desktop_entry_write.cmake).
# No OnlyShowIn/NotShowIn: KWin's lookup skips entries hidden from the
# current desktop (NoDisplay only keeps them out of menus).
function(helpers_install_desktop_entry tool name comment)
  if(NOT TARGET ${tool})
    return()
  endif()
  install(CODE "
    set(entry_tool [[${tool}]])
    set(entry_name [[${name}]])
    set(entry_comment [[${comment}]])
    set(entry_file [[${PROJECT_NAME}-${tool}.desktop]])
    set(entry_libexec_dir [[${helpers_libexec_dir}]])
    set(entry_template [[${PROJECT_SOURCE_DIR}/packaging/desktop-entry.in]])
    set(entry_stage [[${CMAKE_BINARY_DIR}/package/applications]])
    include([[${PROJECT_SOURCE_DIR}/cmake/desktop_entry_write.cmake]])
  ")
endfunction()

helpers_install_desktop_entry(focus-tally "Focus Tally"
  "Helper of a desktop application: counts keyboard and mouse activity and reports the application in front")
helpers_install_desktop_entry(frame-squeeze "Frame Squeeze"
  "Helper of a desktop application: turns screen frames into small JPEG images")
