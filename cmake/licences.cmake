# The copyright file of the installed tree: this project's notice, then the
# notice of every library whose code the binaries carry (the static archives
# of cmake/static_deps.cmake, the C++ runtime linked in with
# -static-libstdc++, and the header-only libraries compiled in). The notices
# are the Debian packages' own copyright files, found through the package
# that owns each file; elsewhere the file only names the libraries.
#
# helpers_write_copyright(OUTPUT FILES...): FILES are the archives and headers
# whose code ends up in the binaries.
function(helpers_write_copyright output)
  file(READ ${PROJECT_SOURCE_DIR}/packaging/copyright.head text)
  set(seen_packages "")
  set(seen_notices "")
  foreach(path ${ARGN})
    get_filename_component(real ${path} REALPATH)
    set(package "")
    find_program(DPKG_QUERY_EXECUTABLE dpkg-query)
    if(DPKG_QUERY_EXECUTABLE)
      execute_process(COMMAND ${DPKG_QUERY_EXECUTABLE} -S ${real}
                      OUTPUT_VARIABLE owner ERROR_QUIET RESULT_VARIABLE failed)
      if(NOT failed AND owner MATCHES "^([^:, ]+)")
        set(package ${CMAKE_MATCH_1})
      endif()
    endif()
    get_filename_component(name ${path} NAME)
    if(package STREQUAL "")
      string(APPEND text "\n==== ${name}\n\n(no notice found on the build machine)\n")
      continue()
    endif()
    if(package IN_LIST seen_packages)
      continue()
    endif()
    list(APPEND seen_packages ${package})
    set(notice_file /usr/share/doc/${package}/copyright)
    if(NOT EXISTS ${notice_file})
      string(APPEND text "\n==== ${name} (Debian package ${package})\n\n(no notice found on the build machine)\n")
      continue()
    endif()
    file(READ ${notice_file} notice)
    # Several -dev packages of one source share one notice (libstdc++ and
    # libgcc, the X libraries): print it once, under every name.
    string(SHA256 hash "${notice}")
    list(FIND seen_notices ${hash} index)
    if(index GREATER -1)
      string(APPEND text "\n==== ${name} (Debian package ${package}): the same notice as above\n")
      continue()
    endif()
    list(APPEND seen_notices ${hash})
    string(APPEND text "\n==== ${name} (Debian package ${package})\n\n${notice}")
  endforeach()
  file(WRITE ${output}.new "${text}")
  # Rewritten only when it changes, so a new configure does not reinstall it.
  file(COPY_FILE ${output}.new ${output} ONLY_IF_DIFFERENT)
  file(REMOVE ${output}.new)
endfunction()
