# The shell interface with the window operations of the tray and the pages
# (target tawnlit_shell, every platform), and the page commands with the state
# object and the actions (target tawnlit_commands). The commands stand on the
# engine and the schedule, which use the system's zone database, so they are
# built natively only.

tawnlit_add_library(tawnlit_shell
  SOURCES
    src/panel_placement.cpp
    src/shell_errors.cpp
    src/task_runner.cpp
    src/window_operations.cpp
  PUBLIC_LIBS Threads::Threads)

if(BUILD_TESTING)
  # The recording shell of the tests.
  add_library(tawnlit_fake_shell STATIC tests/support/fake_shell.cpp)
  target_include_directories(tawnlit_fake_shell PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/tests/support")
  target_link_libraries(tawnlit_fake_shell PUBLIC tawnlit_shell)
  tawnlit_target_defaults(tawnlit_fake_shell)
endif()

tawnlit_add_test(tawnlit_panel_placement_test
  SOURCES tests/panel_placement_test.cpp
  LIBS tawnlit_shell)
tawnlit_add_test(tawnlit_window_operations_test
  SOURCES tests/window_operations_test.cpp
  LIBS tawnlit_fake_shell)

if(NOT CMAKE_CROSSCOMPILING)
  tawnlit_add_library(tawnlit_commands
    SOURCES
      src/actions.cpp
      src/app_view.cpp
      src/application.cpp
      src/command_dispatcher.cpp
      src/update_commands.cpp
    PUBLIC_LIBS tawnlit_shell tawnlit_engine tawnlit_updates tawnlit_schedule tawnlit_model
                tawnlit_json
    PRIVATE_LIBS tawnlit_cities tawnlit_config)

  if(BUILD_TESTING)
    # An engine over a display backend that reports what a test gives it, in a
    # temporary folder, with the fakes of the shell and the updater; on the
    # engine's test rig.
    add_library(tawnlit_commands_test_support STATIC tests/support/command_test_support.cpp)
    target_include_directories(tawnlit_commands_test_support
      PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/tests/support")
    target_link_libraries(tawnlit_commands_test_support
      PUBLIC tawnlit_commands tawnlit_fake_shell tawnlit_app_test_support GTest::gtest)
    tawnlit_target_defaults(tawnlit_commands_test_support)
  endif()

  tawnlit_add_test(tawnlit_app_view_test
    SOURCES tests/app_view_test.cpp
    LIBS tawnlit_commands_test_support)
  tawnlit_add_test(tawnlit_actions_test
    SOURCES tests/actions_test.cpp
    LIBS tawnlit_commands_test_support)
  tawnlit_add_test(tawnlit_command_dispatcher_test
    SOURCES tests/command_dispatcher_test.cpp
    LIBS tawnlit_commands_test_support tawnlit_config)
  tawnlit_add_test(tawnlit_update_commands_test
    SOURCES tests/update_commands_test.cpp
    LIBS tawnlit_commands_test_support)

  tawnlit_add_benchmark(tawnlit_app_view_benchmark
    SOURCES benchmarks/app_view_benchmark.cpp
    LIBS tawnlit_commands)
endif()
