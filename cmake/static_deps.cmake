# Links the third-party libraries from their static archives. A tool that
# answers one question and exits spends most of its life in the dynamic
# loader otherwise: libtiff alone pulls in eight shared libraries.
# libXdmcp's one call into libbsd (arc4random_buf) is in glibc itself since
# 2.36, so libbsd and its libmd are not loaded at all.

function(helpers_static_archive var name)
  find_library(${var} NAMES lib${name}.a NO_CACHE)
  if(NOT ${var})
    message(FATAL_ERROR "static archive lib${name}.a not found; run scripts/install-deps")
  endif()
  set(${var} ${${var}} PARENT_SCOPE)
endfunction()

foreach(lib z png16 jpeg tiff webp Lerc jbig zstd lzma deflate uuid
            X11-xcb Xrandr Xi Xtst Xfixes XRes Xrender Xext X11 xcb Xau Xdmcp)
  string(REPLACE "-" "_" var "a_${lib}")
  helpers_static_archive(${var} ${lib})
  list(APPEND helpers_static_archives ${${var}})
endforeach()

function(helpers_use_archive target archive)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION ${archive}
    IMPORTED_LOCATION_RELEASE ${archive}
    IMPORTED_LOCATION_DEBUG ${archive})
endfunction()

helpers_use_archive(ZLIB::ZLIB ${a_z})
helpers_use_archive(PNG::PNG ${a_png16})
helpers_use_archive(JPEG::JPEG ${a_jpeg})
helpers_use_archive(TIFF::TIFF ${a_tiff})
set_property(TARGET TIFF::TIFF APPEND PROPERTY INTERFACE_LINK_LIBRARIES
  ${a_webp} ${a_Lerc} ${a_jbig} ${a_zstd} ${a_lzma} ${a_jpeg} ${a_deflate} ${a_z} m Threads::Threads)
set_property(TARGET PkgConfig::UUID PROPERTY INTERFACE_LINK_LIBRARIES ${a_uuid})
set_property(TARGET PkgConfig::DEFLATE PROPERTY INTERFACE_LINK_LIBRARIES ${a_deflate})
set_property(TARGET PkgConfig::X11 PROPERTY INTERFACE_LINK_LIBRARIES
  ${a_X11_xcb} ${a_Xrandr} ${a_Xi} ${a_Xtst} ${a_Xfixes} ${a_XRes} ${a_Xrender} ${a_Xext}
  ${a_X11} ${a_xcb} ${a_Xau} ${a_Xdmcp} Threads::Threads)
add_link_options(-static-libstdc++ -static-libgcc)
# Relative relocations packed (DT_RELR): the loader applies thousands of them
# at every start of a one-shot tool.
add_link_options(LINKER:-z,pack-relative-relocs)
