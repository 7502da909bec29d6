# Run by cpack before it packs the .tar.gz (packaging/cpack-options.cmake).
# The archive is unpacked wherever its user likes, so installing it cannot
# know the tools' final folder; its desktop entries name the tools under
# /usr, as the .deb's do, instead of cpack's staging folder. Unpacked
# elsewhere, their Exec lines are pointed at the unpacked tools (README,
# "Installing from the packages").
file(GLOB entries "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/share/applications/*.desktop")
foreach(entry ${entries})
  file(READ "${entry}" text)
  string(REGEX REPLACE "\nExec=[^\n]*/libexec/desktop-helpers/([^/\n\"]+)\"?\n"
         "\nExec=/usr/libexec/desktop-helpers/\\1\n" text "${text}")
  file(WRITE "${entry}" "${text}")
endforeach()
