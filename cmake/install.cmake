# The installed tree (`cmake --install BUILD --prefix P`), relocatable as a
# whole:
#   P/libexec/desktop-helpers/        the seven tools, helpers of a host
#                                     rather than user commands
#   P/lib/desktop-helpers/node/       the addon's npm package (alert-status/)
#                                     and the host library (host/), ready to
#                                     load
#   P/share/doc/desktop-helpers/      README.md, copyright (with the notices
#                                     of the libraries linked in)
#   P/share/applications/             hidden desktop entries that let KWin
#                                     trust focus-tally and frame-squeeze
#                                     (cmake/desktop_entries.cmake)
#   P/share/lintian/overrides/        the package's lintian overrides
# Fixed folder names rather than GNUInstallDirs: hosts find the tools by
# these paths, and a multiarch libdir would move them.
include(cmake/licences.cmake)

set(helpers_libexec_dir libexec/${PROJECT_NAME})
set(helpers_node_dir lib/${PROJECT_NAME}/node)
set(helpers_doc_dir share/doc/${PROJECT_NAME})

foreach(tool grab-agent paste-watch paste-stamp frame-squeeze focus-tally speak-latch buzz-cue)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${helpers_libexec_dir})
  endif()
endforeach()
include(cmake/desktop_entries.cmake)

# The addon as its npm package: the built module goes where the package
# looks for a prebuilt one (prebuilds/<platform>-<arch>/, Node's names).
if(TARGET alert-status)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(helpers_node_arch x64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(helpers_node_arch arm64)
  else()
    set(helpers_node_arch ${CMAKE_SYSTEM_PROCESSOR})
  endif()
  set(addon_source ${PROJECT_SOURCE_DIR}/alert-status)
  install(TARGETS alert-status
          LIBRARY DESTINATION ${helpers_node_dir}/alert-status/prebuilds/linux-${helpers_node_arch})
  install(FILES
    ${addon_source}/package.json
    ${addon_source}/index.js
    ${addon_source}/index.mjs
    ${addon_source}/index.d.ts
    ${addon_source}/index.d.mts
    ${addon_source}/install.js
    DESTINATION ${helpers_node_dir}/alert-status)
endif()

# The host library, where this checkout has it.
if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/host)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/
    DESTINATION ${helpers_node_dir}/host
    FILES_MATCHING
      PATTERN "package.json"
      PATTERN "*.mjs"
      PATTERN "*.d.ts"
      PATTERN "*.d.mts"
      PATTERN "*.test.mjs" EXCLUDE
      PATTERN "test" EXCLUDE
      PATTERN "tests" EXCLUDE
      PATTERN "node_modules" EXCLUDE)
endif()

# What the binaries carry of other libraries, for the copyright file.
set(helpers_compiled_in ${helpers_static_archives})
if(helpers_static_archives)
  # -static-libstdc++ -static-libgcc (cmake/static_deps.cmake).
  foreach(runtime libstdc++.a libgcc.a)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                    OUTPUT_VARIABLE runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${runtime_path}")
      list(APPEND helpers_compiled_in ${runtime_path})
    endif()
  endforeach()
endif()
foreach(header nlohmann/json.hpp asio.hpp)
  string(MAKE_C_IDENTIFIER ${header} header_var)
  find_file(helpers_header_${header_var} ${header} NO_CACHE)
  if(helpers_header_${header_var})
    list(APPEND helpers_compiled_in ${helpers_header_${header_var}})
  endif()
endforeach()
helpers_write_copyright(${CMAKE_BINARY_DIR}/package/copyright ${helpers_compiled_in})

# Debian wants a changelog next to the copyright file, compressed the
# reproducible way (no name, no time stamp).
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(helpers_changelog ${CMAKE_BINARY_DIR}/package/changelog.Debian.gz)
execute_process(COMMAND gzip -9nc
                INPUT_FILE ${PROJECT_SOURCE_DIR}/packaging/changelog.Debian
                OUTPUT_FILE ${helpers_changelog}
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot compress packaging/changelog.Debian")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/packaging/changelog.Debian ${PROJECT_SOURCE_DIR}/packaging/copyright.head)

install(FILES
  ${PROJECT_SOURCE_DIR}/README.md
  ${CMAKE_BINARY_DIR}/package/copyright
  ${helpers_changelog}
  DESTINATION ${helpers_doc_dir})
# Why lintian's complaints about the static libraries do not apply.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION share/lintian/overrides RENAME ${PROJECT_NAME})
