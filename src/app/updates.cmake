# Update checks and downloads: the update state shared as `updates`, the check
# that fills it, the release manifest, semantic versions, and (natively) the
# HTTPS updater with signature checks.

set(_updates_sources
  src/semver.cpp
  src/update_manifest.cpp
  src/update_settings.cpp
  src/update_state.cpp)
set(_updates_private_libs)

# libcurl and libsodium exist only in the native build.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(CURL REQUIRED)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
  list(APPEND _updates_sources
    src/update_http.cpp
    src/update_signature.cpp
    src/updater_https.cpp)
  list(APPEND _updates_private_libs CURL::libcurl PkgConfig::SODIUM)
endif()

# The clock seam (tawnlit/schedule/clock.h) comes with the platform time layer.
tawnlit_add_library(tawnlit_updates
  SOURCES ${_updates_sources}
  PUBLIC_LIBS tawnlit_zone_system Threads::Threads
  PRIVATE_LIBS tawnlit_json tawnlit_config ${_updates_private_libs})

tawnlit_add_test(tawnlit_semver_test
  SOURCES tests/semver_test.cpp
  LIBS tawnlit_updates)
tawnlit_add_test(tawnlit_update_manifest_test
  SOURCES tests/update_manifest_test.cpp
  LIBS tawnlit_updates)
tawnlit_add_test(tawnlit_update_state_test
  SOURCES tests/shared_state_test.cpp tests/update_state_test.cpp
  LIBS tawnlit_updates)

if(NOT CMAKE_CROSSCOMPILING AND BUILD_TESTING)
  add_library(tawnlit_update_test_support STATIC tests/update_test_support.cpp)
  target_link_libraries(tawnlit_update_test_support
    PUBLIC tawnlit_updates tawnlit_json tawnlit_app_test_support
    PRIVATE PkgConfig::SODIUM)
  target_compile_definitions(tawnlit_update_test_support PRIVATE
    TAWNLIT_UPDATE_TEST_SERVER="${CMAKE_CURRENT_SOURCE_DIR}/tests/update_test_server.py")
  tawnlit_target_defaults(tawnlit_update_test_support)

  tawnlit_add_test(tawnlit_update_signature_test
    SOURCES tests/update_signature_test.cpp
    LIBS tawnlit_update_test_support)
  tawnlit_add_test(tawnlit_updater_https_test
    SOURCES tests/updater_https_test.cpp
    LIBS tawnlit_update_test_support
    LABELS network)
endif()
