# Run at install time (cmake/desktop_entries.cmake): writes one desktop entry
# whose Exec names the tool under the prefix being installed to, and installs
# it to share/applications (DESTDIR applies, as for every installed file).
set(tool_path "${CMAKE_INSTALL_PREFIX}/${entry_libexec_dir}/${entry_tool}")
# A relative prefix is taken from the current folder, as cmake --install does.
get_filename_component(tool_path "${tool_path}" ABSOLUTE)
if(tool_path MATCHES "^[-A-Za-z0-9_./+@,:=]+$")
  set(entry_exec "${tool_path}")
else()
  # Exec's quoting: the path in double quotes with a backslash before " ` $
  # and \, % doubled (it starts field codes), then every backslash doubled
  # again as the value is a string.
  string(REPLACE "\\" "\\\\" quoted "${tool_path}")
  string(REPLACE "\"" "\\\"" quoted "${quoted}")
  string(REPLACE "`" "\\`" quoted "${quoted}")
  string(REPLACE "$" "\\$" quoted "${quoted}")
  string(REPLACE "%" "%%" quoted "${quoted}")
  string(REPLACE "\\" "\\\\" quoted "${quoted}")
  set(entry_exec "\"${quoted}\"")
endif()
configure_file("${entry_template}" "${entry_stage}/${entry_file}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications"
     TYPE FILE
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
     FILES "${entry_stage}/${entry_file}")
