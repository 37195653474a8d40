# The WinHTTP client against local HTTPS servers. Wine cannot start the host's
# server or certificate tool, so tests/support/wine_https_rig.py runs them
# beside wine and puts the test's authority into the prefix's Root store with
# tawnlit_test_root_ca for the run.
if(NOT BUILD_TESTING)
  return()
endif()

add_executable(tawnlit_test_root_ca tests/support/test_root_ca.cpp)
target_link_libraries(tawnlit_test_root_ca PRIVATE crypt32)
target_link_options(tawnlit_test_root_ca PRIVATE -municode)
tawnlit_target_defaults(tawnlit_test_root_ca)

add_executable(tawnlit_update_http_winhttp_test tests/update_http_winhttp_test.cpp)
target_include_directories(tawnlit_update_http_winhttp_test PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
target_link_libraries(tawnlit_update_http_winhttp_test PRIVATE
  tawnlit_updates tawnlit_update_feed tawnlit_update_test_support tawnlit_json GTest::gtest GTest::gmock
  GTest::gtest_main)
tawnlit_target_defaults(tawnlit_update_http_winhttp_test)
add_dependencies(tawnlit_update_http_winhttp_test tawnlit_test_root_ca)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME tawnlit_update_http_winhttp_test
  COMMAND "${Python3_EXECUTABLE}" "${CMAKE_CURRENT_SOURCE_DIR}/tests/support/wine_https_rig.py"
          "${TAWNLIT_WINE}" "$<TARGET_FILE:tawnlit_test_root_ca>"
          "${CMAKE_CURRENT_SOURCE_DIR}/tests/support/update_test_server.py"
          "$<TARGET_FILE:tawnlit_update_http_winhttp_test>")
set_tests_properties(tawnlit_update_http_winhttp_test PROPERTIES LABELS network)
