# Cross build for 64-bit Windows with Debian's mingw-w64 (posix thread model),
# tests run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
find_program(TAWNLIT_WINE NAMES wine wine64 PATHS /usr/lib/wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TAWNLIT_WINE})

# The libraries that scripts/windows-deps builds from Debian's source packages.
if(NOT DEFINED TAWNLIT_WINDOWS_DEPS)
  set(TAWNLIT_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps/prefix")
endif()
get_filename_component(TAWNLIT_WINDOWS_DEPS "${TAWNLIT_WINDOWS_DEPS}" ABSOLUTE)
set(TAWNLIT_WINDOWS_DEPS "${TAWNLIT_WINDOWS_DEPS}" CACHE PATH
  "Prefix of the Windows libraries built by scripts/windows-deps")
list(APPEND CMAKE_FIND_ROOT_PATH "${TAWNLIT_WINDOWS_DEPS}")
list(APPEND CMAKE_PREFIX_PATH "${TAWNLIT_WINDOWS_DEPS}")
