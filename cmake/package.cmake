# The installed tree as a Debian package and as a .tar.gz for other
# distributions (scripts/package makes both).
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the desktop-helpers developers")
set(HELPERS_PACKAGE_MAINTAINER
  "Seed 250771c5 maintainers <maintainers@users.noreply.c-seed-250771c5.example>"
  CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT ${HELPERS_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "native helper programs for a desktop host application")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_GENERATOR DEB TGZ)
# install(TARGETS) strips what it installs; no symbols are shipped.
set(CPACK_STRIP_FILES ON)
# The same tree in both; the .deb puts it under /usr (packaging/cpack-options.cmake).
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack-options.cmake)

set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Small programs that a desktop application starts as child processes for
the services it cannot reach by itself: screenshots on a global shortcut,
the clipboard, screen frames as bounded JPEG images, input activity, a
push-to-talk key, haptic feedback on touchpads, and whether notifications
may be shown (a Node-API addon). They talk to the application through
arguments, standard input, JSON event lines and exit statuses.

The tools are installed in /usr/libexec/desktop-helpers; the addon and a
host library for Node.js are npm packages in /usr/lib/desktop-helpers/node.
They work in X11 sessions and, through the desktop portal, compositor
protocols and kernel input devices, in Wayland sessions.")
# Dependencies: the shared libraries the binaries link, from dpkg-shlibdeps
# (libc6, libstdc++6, libglib2.0-0 for GIO, libsystemd0 for sd-bus, libudev1,
# libevdev2), and what the tools start or load by name at run time, which it
# cannot see: scrot for captures; libcanberra with its sound-server driver
# and the freedesktop sound theme for the capture sound. GIO and libsystemd,
# which grab-agent loads by name too, come from the tools that link them;
# scripts/check-packages makes sure the field names all of these.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "scrot, libcanberra0, libcanberra-pulse, sound-theme-freedesktop")

include(CPack)
