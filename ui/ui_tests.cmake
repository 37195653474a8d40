# The page tests: Node's test runner drives headless Chromium through
# playwright-core (installed by `npm ci`). One CTest test runs the whole suite.
# The pages do not depend on the C++ build, so they run once, in the native
# build only.
if(NOT CMAKE_CROSSCOMPILING AND NOT TAWNLIT_SANITIZE)
  find_program(TAWNLIT_NODE node)
  if(TAWNLIT_NODE)
    add_test(NAME ui_pages
      COMMAND "${TAWNLIT_NODE}" --test "${CMAKE_CURRENT_LIST_DIR}/tests/"
      WORKING_DIRECTORY "${CMAKE_CURRENT_LIST_DIR}/..")
    set_tests_properties(ui_pages PROPERTIES TIMEOUT 120 LABELS ui)
  else()
    message(WARNING "node was not found: the page tests are not registered")
  endif()
endif()
