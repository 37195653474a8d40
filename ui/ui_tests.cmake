# The page tests: Node's test runner drives headless Chromium through
# playwright-core (installed by `npm ci`). One CTest test runs the whole suite.
# The pages do not depend on the C++ build, so they run once, in the native
# build only.
if(NOT CMAKE_CROSSCOMPILING AND NOT TAWNLIT_SANITIZE)
  find_program(TAWNLIT_NODE node)
  if(TAWNLIT_NODE)
    # Two test files at a time, each with a browser of its own, on two of
    # CTest's slots: on a machine of two cores the suite then has them to
    # itself rather than sharing them with the GUI tests. The time-out is for a
    # slow, busy machine (the suite takes under a minute on an idle one) and
    # still ends a suite that hangs.
    set(_page_test_jobs 2)
    add_test(NAME ui_pages
      COMMAND "${TAWNLIT_NODE}" --test --test-concurrency=${_page_test_jobs} "${CMAKE_CURRENT_LIST_DIR}/tests/"
      WORKING_DIRECTORY "${CMAKE_CURRENT_LIST_DIR}/..")
    set_tests_properties(ui_pages PROPERTIES TIMEOUT 600 PROCESSORS ${_page_test_jobs} LABELS ui)
  else()
    message(WARNING "node was not found: the page tests are not registered")
  endif()
endif()
