# Third-party packages. Natively they come from Debian; in the MinGW cross build
# GoogleTest is built from Debian's sources here, and the other libraries come
# from the prefix that scripts/windows-deps fills (TAWNLIT_WINDOWS_DEPS, set by
# the toolchain file). Either way the modules link the same names:
#   tawnlit::date_tz   date's tz library over the zone database
#   tawnlit::icu_uc    ICU's common library
#   tawnlit::sodium    libsodium
#   tawnlit::webview2  the WebView2 SDK's headers (Windows build only); its
#                      loader DLL is TAWNLIT_WEBVIEW2_LOADER
#   benchmark::benchmark, GTest::gtest and friends

find_package(Threads REQUIRED)

if(BUILD_TESTING)
  if(CMAKE_CROSSCOMPILING)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
    foreach(lib gtest gtest_main gmock gmock_main)
      if(NOT TARGET GTest::${lib})
        add_library(GTest::${lib} ALIAS ${lib})
      endif()
    endforeach()
  else()
    find_package(GTest REQUIRED)
  endif()
endif()

if(TAWNLIT_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

if(NOT CMAKE_CROSSCOMPILING)
  find_package(PkgConfig REQUIRED)
endif()

find_package(date REQUIRED)
add_library(tawnlit_date_tz INTERFACE)
target_link_libraries(tawnlit_date_tz INTERFACE date::date-tz)
add_library(tawnlit::date_tz ALIAS tawnlit_date_tz)

if(CMAKE_CROSSCOMPILING)
  if(NOT EXISTS "${TAWNLIT_WINDOWS_DEPS}/lib/libsodium.a")
    message(FATAL_ERROR "The Windows libraries are missing in ${TAWNLIT_WINDOWS_DEPS}: run scripts/windows-deps")
  endif()
  # The tz library reads the IANA text files (never the network); its header
  # must see the same switches as its build. Its default folder lookup asks the
  # shell for the Downloads folder.
  target_compile_definitions(tawnlit_date_tz INTERFACE HAS_REMOTE_API=0 AUTO_DOWNLOAD=0)
  target_link_libraries(tawnlit_date_tz INTERFACE shell32 ole32)
  # The IANA text data travels with the program in a `tzdata` folder beside
  # the executable. The tests and benchmarks share one folder of executables,
  # so one copy serves them all.
  set(TAWNLIT_ZONE_DATA_DIR "${TAWNLIT_WINDOWS_DEPS}/share/tawnlit/tzdata")
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
  # Each copy gets a manifest of what it holds, which the program checks
  # before the tz library reads a byte of it.
  set(TAWNLIT_ZONE_DATA_MANIFEST "${CMAKE_CURRENT_LIST_DIR}/zone_data_manifest.cmake")
  add_custom_target(tawnlit_zone_data
    COMMAND "${CMAKE_COMMAND}" -E copy_directory "${TAWNLIT_ZONE_DATA_DIR}" "${CMAKE_BINARY_DIR}/bin/tzdata"
    COMMAND "${CMAKE_COMMAND}" -DFOLDER=${CMAKE_BINARY_DIR}/bin/tzdata -P "${TAWNLIT_ZONE_DATA_MANIFEST}"
    VERBATIM)

  add_library(tawnlit_icu_uc INTERFACE)
  target_include_directories(tawnlit_icu_uc SYSTEM INTERFACE "${TAWNLIT_WINDOWS_DEPS}/include")
  target_compile_definitions(tawnlit_icu_uc INTERFACE U_STATIC_IMPLEMENTATION)
  target_link_libraries(tawnlit_icu_uc INTERFACE
    "${TAWNLIT_WINDOWS_DEPS}/lib/libsicuuc.a" "${TAWNLIT_WINDOWS_DEPS}/lib/libsicudt.a" advapi32)

  add_library(tawnlit_sodium INTERFACE)
  target_include_directories(tawnlit_sodium SYSTEM INTERFACE "${TAWNLIT_WINDOWS_DEPS}/include")
  target_compile_definitions(tawnlit_sodium INTERFACE SODIUM_STATIC)
  target_link_libraries(tawnlit_sodium INTERFACE "${TAWNLIT_WINDOWS_DEPS}/lib/libsodium.a" advapi32)

  # The WebView2 SDK from NuGet: the program includes its headers and loads
  # its loader DLL at run time from beside the executable, so nothing links.
  set(TAWNLIT_WEBVIEW2_LOADER "${TAWNLIT_WINDOWS_DEPS}/webview2/x64/WebView2Loader.dll")
  if(NOT EXISTS "${TAWNLIT_WINDOWS_DEPS}/webview2/include/WebView2.h" OR NOT EXISTS "${TAWNLIT_WEBVIEW2_LOADER}")
    message(FATAL_ERROR "The WebView2 SDK is missing in ${TAWNLIT_WINDOWS_DEPS}/webview2: run scripts/windows-deps")
  endif()
  add_library(tawnlit_webview2 INTERFACE)
  target_include_directories(tawnlit_webview2 SYSTEM INTERFACE "${TAWNLIT_WINDOWS_DEPS}/webview2/include")
  add_library(tawnlit::webview2 ALIAS tawnlit_webview2)
else()
  pkg_check_modules(TAWNLIT_ICU_UC REQUIRED IMPORTED_TARGET icu-uc)
  add_library(tawnlit_icu_uc INTERFACE)
  target_link_libraries(tawnlit_icu_uc INTERFACE PkgConfig::TAWNLIT_ICU_UC)

  pkg_check_modules(TAWNLIT_SODIUM REQUIRED IMPORTED_TARGET libsodium)
  add_library(tawnlit_sodium INTERFACE)
  target_link_libraries(tawnlit_sodium INTERFACE PkgConfig::TAWNLIT_SODIUM)
endif()
add_library(tawnlit::icu_uc ALIAS tawnlit_icu_uc)
add_library(tawnlit::sodium ALIAS tawnlit_sodium)

# tawnlit_zone_data_beside(target): in a Windows build the zone data is copied
# into a `tzdata` folder beside the target's executable, where the program
# looks for it; elsewhere the system's database serves and nothing is copied.
function(tawnlit_zone_data_beside target)
  if(DEFINED TAWNLIT_ZONE_DATA_DIR)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND "${CMAKE_COMMAND}" -E copy_directory "${TAWNLIT_ZONE_DATA_DIR}"
              "$<TARGET_FILE_DIR:${target}>/tzdata"
      COMMAND "${CMAKE_COMMAND}" -DFOLDER=$<TARGET_FILE_DIR:${target}>/tzdata -P "${TAWNLIT_ZONE_DATA_MANIFEST}"
      VERBATIM)
  endif()
endfunction()
