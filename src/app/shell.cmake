# Start-up, setup and the handlers of the tray, the windows, the shortcut and
# a second start, over the desktop-shell interface.
#
# tawnlit_desktop (every platform): the handlers that need no engine, shortcut
#   texts, the start-up thread and the command-channel key.
# tawnlit_setup (natively): the setup sequence and the handlers that change
#   the engine, the signed installer and launch at login by XDG autostart.
# The toolkit shell and the program itself live in src/shell.

if(TAWNLIT_PLATFORM STREQUAL "windows")
  set(_desktop_platform src/program_startup_windows.cpp src/program_random_windows.cpp)
  set(_desktop_platform_libs bcrypt)
else()
  set(_desktop_platform src/program_startup_posix.cpp src/program_random_linux.cpp)
  set(_desktop_platform_libs)
endif()

tawnlit_add_library(tawnlit_desktop
  SOURCES
    src/window_events.cpp
    src/tray_icon.cpp
    src/shortcut.cpp
    src/program_channel_key.cpp
    ${_desktop_platform}
  PUBLIC_LIBS tawnlit_shell
  PRIVATE_LIBS ${_desktop_platform_libs})

tawnlit_add_test(tawnlit_desktop_test
  SOURCES
    tests/window_events_test.cpp
    tests/tray_icon_test.cpp
    tests/shortcut_test.cpp
    tests/program_startup_test.cpp
    tests/program_channel_key_test.cpp
  LIBS tawnlit_desktop tawnlit_fake_shell)

if(NOT CMAKE_CROSSCOMPILING)
  set(_setup_platform)
  if(TAWNLIT_PLATFORM STREQUAL "linux")
    list(APPEND _setup_platform src/installer_posix.cpp src/launch_at_login_xdg.cpp)
  endif()
  tawnlit_add_library(tawnlit_setup
    SOURCES
      src/setup.cpp
      src/tray_menu.cpp
      src/shortcut_handler.cpp
      src/program.cpp
      src/installer.cpp
      ${_setup_platform}
    PUBLIC_LIBS tawnlit_desktop tawnlit_commands tawnlit_engine tawnlit_updates tawnlit_display
    PRIVATE_LIBS tawnlit_app_config)

  set(_setup_platform_tests)
  if(TAWNLIT_PLATFORM STREQUAL "linux")
    list(APPEND _setup_platform_tests tests/installer_posix_test.cpp tests/launch_at_login_test.cpp)
  endif()
  tawnlit_add_test(tawnlit_setup_test
    SOURCES
      tests/setup_test.cpp
      tests/tray_menu_test.cpp
      tests/shortcut_handler_test.cpp
      tests/program_test.cpp
      tests/installer_test.cpp
      ${_setup_platform_tests}
    LIBS tawnlit_setup tawnlit_fake_shell tawnlit_display_simulated tawnlit_app_test_support
         tawnlit_update_test_support tawnlit_commands_test_support tawnlit_json)
endif()

# The toolkit shell and the `tawnlit` executable.
if(EXISTS "${PROJECT_SOURCE_DIR}/src/shell/CMakeLists.txt")
  add_subdirectory("${PROJECT_SOURCE_DIR}/src/shell" "${CMAKE_BINARY_DIR}/src/shell")
endif()
