# The embedded web front-end: the files of the front-end folder that become the
# asset table, and the build step that makes the table.
#
# The table holds exactly the files listed here (paths relative to ui/); the
# page tests under ui/tests and anything else in the folder stay out.
set(TAWNLIT_FRONT_END_DIR "${PROJECT_SOURCE_DIR}/ui")
set(TAWNLIT_FRONT_END_ASSETS
  settings.html settings.js settings.css
  panel.html panel.js panel.css
  app.js app.css
  fonts/zen-old-mincho-400-latin.woff2
  fonts/zen-kaku-gothic-new-400-latin.woff2
  fonts/zen-kaku-gothic-new-500-latin.woff2
  fonts/zen-kaku-gothic-new-700-latin.woff2
  fonts/dm-mono-400-latin.woff2
  fonts/OFL.txt)
# The page scripts, in the order of their hash sources in the policy.
set(TAWNLIT_PAGE_SCRIPTS settings.js app.js panel.js)
# A missing file fails the build; switch this off only while a front-end is
# being written, to build a table of the files that are there.
set(TAWNLIT_FRONT_END_COMPLETE ON)

# Files of the folder that are neither listed nor part of the page tests are
# reported, so that a new asset is not left out by accident.
file(GLOB_RECURSE _tawnlit_front_end_files CONFIGURE_DEPENDS
  RELATIVE "${TAWNLIT_FRONT_END_DIR}" "${TAWNLIT_FRONT_END_DIR}/*")
set(_tawnlit_present_assets)
foreach(file IN LISTS _tawnlit_front_end_files)
  # The page tests, their build file and git's attribute files are not assets.
  if(file MATCHES "^(tests|icons|node_modules)/" OR file MATCHES "(^|/)\\." OR file STREQUAL "ui_tests.cmake")
    continue()
  endif()
  if(file IN_LIST TAWNLIT_FRONT_END_ASSETS)
    list(APPEND _tawnlit_present_assets "${file}")
  else()
    message(WARNING "ui/${file} is not an embedded asset; list it in config/assets.cmake if it should be")
  endif()
endforeach()
set(_tawnlit_missing_assets ${TAWNLIT_FRONT_END_ASSETS})
list(REMOVE_ITEM _tawnlit_missing_assets ${_tawnlit_present_assets})
set(_tawnlit_allow_missing)
if(_tawnlit_missing_assets)
  if(TAWNLIT_FRONT_END_COMPLETE)
    message(FATAL_ERROR "Embedded assets missing from ui/: ${_tawnlit_missing_assets}")
  endif()
  set(_tawnlit_allow_missing --allow-missing)
endif()

# The tool runs on the building machine. A cross build has neither the tool
# nor a Brotli decoder for the target, so it builds the tool as a native
# project of its own and stores the files uncompressed.
if(CMAKE_CROSSCOMPILING)
  include(ExternalProject)
  set(_tawnlit_tool_dir "${CMAKE_BINARY_DIR}/host-asset-tool")
  ExternalProject_Add(tawnlit_host_asset_tool
    SOURCE_DIR "${PROJECT_SOURCE_DIR}/tools/assets"
    BINARY_DIR "${_tawnlit_tool_dir}"
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS "${_tawnlit_tool_dir}/tawnlit_embed_assets")
  set(TAWNLIT_EMBED_ASSETS_TOOL "${_tawnlit_tool_dir}/tawnlit_embed_assets")
  set(TAWNLIT_EMBED_ASSETS_DEPENDS tawnlit_host_asset_tool)
  set(TAWNLIT_ASSET_ENCODING stored)
else()
  add_subdirectory("${PROJECT_SOURCE_DIR}/tools/assets" "${CMAKE_BINARY_DIR}/tools/assets")
  set(TAWNLIT_EMBED_ASSETS_TOOL "$<TARGET_FILE:tawnlit_embed_assets>")
  set(TAWNLIT_EMBED_ASSETS_DEPENDS tawnlit_embed_assets)
  set(TAWNLIT_ASSET_ENCODING brotli)
endif()

# tawnlit_embed_assets(OUT file FUNCTION name ROOT dir ASSETS ... SCRIPTS ... [ALLOW_MISSING])
# Adds the build step that writes the table of the listed files of ROOT as the
# C++ source OUT, defining tawnlit::<FUNCTION>().
function(tawnlit_embed_assets)
  cmake_parse_arguments(ARG "ALLOW_MISSING" "OUT;FUNCTION;ROOT" "ASSETS;SCRIPTS" ${ARGN})
  set(depends)
  foreach(asset IN LISTS ARG_ASSETS)
    if(EXISTS "${ARG_ROOT}/${asset}")
      list(APPEND depends "${ARG_ROOT}/${asset}")
    endif()
  endforeach()
  set(allow)
  if(ARG_ALLOW_MISSING)
    set(allow --allow-missing)
  endif()
  list(JOIN ARG_SCRIPTS "," scripts)
  add_custom_command(
    OUTPUT "${ARG_OUT}"
    COMMAND "${TAWNLIT_EMBED_ASSETS_TOOL}" --root "${ARG_ROOT}" --out "${ARG_OUT}"
            --function "${ARG_FUNCTION}" --encoding ${TAWNLIT_ASSET_ENCODING}
            --scripts "${scripts}" ${allow} ${ARG_ASSETS}
    DEPENDS ${depends} ${TAWNLIT_EMBED_ASSETS_DEPENDS}
    COMMENT "Embedding the assets of ${ARG_ROOT}"
    VERBATIM)
endfunction()

set(_tawnlit_embed_allow)
if(_tawnlit_allow_missing)
  set(_tawnlit_embed_allow ALLOW_MISSING)
endif()
tawnlit_embed_assets(
  OUT "${CMAKE_CURRENT_BINARY_DIR}/embedded_assets_table.cpp"
  FUNCTION embedded_assets
  ROOT "${TAWNLIT_FRONT_END_DIR}"
  ASSETS ${TAWNLIT_FRONT_END_ASSETS}
  SCRIPTS ${TAWNLIT_PAGE_SCRIPTS}
  ${_tawnlit_embed_allow})
