# Time zones and local time.
#
# tawnlit_zone_system: what the platform says about time (the precise clock and
#   the computer's zone name): the Windows Runtime calendar in a Windows build,
#   TZ, /etc/localtime and /etc/timezone on Linux. Built everywhere, so the
#   Windows adapter is tested under wine.
# tawnlit_zone: zones, local-time conversion and the calendar over the date/tz
#   library: natively over the system's zone database, on Windows over the
#   IANA text data in a `tzdata` folder beside the program.

if(TAWNLIT_PLATFORM STREQUAL "windows")
  # Windows' names of its zones and the zones they stand for, made from the
  # CLDR's table that the Windows dependencies extract from ICU's sources.
  set(windows_zones_table "${TAWNLIT_WINDOWS_DEPS}/share/tawnlit/windows_zones.tsv")
  if(NOT EXISTS "${windows_zones_table}")
    message(FATAL_ERROR "${windows_zones_table} is missing: run scripts/windows-deps")
  endif()
  set(windows_zones_source "${CMAKE_CURRENT_BINARY_DIR}/windows_zone_table.cpp")
  add_custom_command(OUTPUT "${windows_zones_source}"
    COMMAND "${CMAKE_COMMAND}" -DTABLE=${windows_zones_table} -DOUTPUT=${windows_zones_source}
            -P "${PROJECT_SOURCE_DIR}/cmake/windows_zones.cmake"
    DEPENDS "${windows_zones_table}" "${PROJECT_SOURCE_DIR}/cmake/windows_zones.cmake"
    VERBATIM)
  set(tawnlit_zone_system_platform src/system_time_windows.cpp src/windows_zone_names.cpp "${windows_zones_source}")
  set(tawnlit_zone_system_platform_libs runtimeobject ole32)
  set(tawnlit_zone_system_platform_test tests/system_time_windows_test.cpp)
  set(tawnlit_zone_data src/zone_data_windows.cpp)
  set(tawnlit_zone_data_test tests/zone_data_windows_test.cpp)
else()
  set(tawnlit_zone_system_platform src/system_time_linux.cpp)
  set(tawnlit_zone_system_platform_libs)
  set(tawnlit_zone_system_platform_test tests/system_time_linux_test.cpp)
  set(tawnlit_zone_data src/zone_data_linux.cpp)
  set(tawnlit_zone_data_test tests/zone_linux_test.cpp)
endif()

tawnlit_add_library(tawnlit_zone_system
  SOURCES
    src/system_time.cpp
    ${tawnlit_zone_system_platform}
  PRIVATE_LIBS ${tawnlit_zone_system_platform_libs})
if(WIN32)
  # The Windows Runtime and precise-clock declarations need Windows 10.
  target_compile_definitions(tawnlit_zone_system PRIVATE _WIN32_WINNT=0x0A00 NTDDI_VERSION=0x0A000000)
endif()

tawnlit_add_test(tawnlit_zone_system_test
  SOURCES
    tests/system_time_test.cpp
    ${tawnlit_zone_system_platform_test}
  LIBS tawnlit_zone_system)
if(TARGET tawnlit_zone_system_test)
  target_include_directories(tawnlit_zone_system_test PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
  if(TAWNLIT_PLATFORM STREQUAL "windows")
    # The computer's zone as wine gives it from TZ, for zones whose rules
    # Windows names once.
    foreach(zone Asia/Tokyo America/New_York Australia/Sydney)
      string(REPLACE "/" "_" tag "${zone}")
      add_test(NAME tawnlit_system_zone_follows_${tag}
        COMMAND tawnlit_zone_system_test --gtest_filter=SystemZoneFollows.*)
      set_tests_properties(tawnlit_system_zone_follows_${tag} PROPERTIES
        ENVIRONMENT "TZ=${zone};TAWNLIT_EXPECTED_SYSTEM_ZONE=${zone}")
    endforeach()
  endif()
endif()

if(TAWNLIT_PLATFORM STREQUAL "windows")
  # The carried data is checked against its manifest's SHA-256 digests.
  set(tawnlit_zone_data_libs tawnlit::sodium)
endif()
tawnlit_add_library(tawnlit_zone
  SOURCES src/zone.cpp ${tawnlit_zone_data}
  PUBLIC_LIBS tawnlit_model
  PRIVATE_LIBS tawnlit_zone_system tawnlit::date_tz ${tawnlit_zone_data_libs})

tawnlit_add_test(tawnlit_zone_test
  SOURCES tests/zone_test.cpp ${tawnlit_zone_data_test}
  LIBS tawnlit_zone tawnlit_test_support)
if(TARGET tawnlit_zone_test)
  target_include_directories(tawnlit_zone_test PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
  # The Linux tests hold a zone read by itself against the tz library's own.
  if(NOT TAWNLIT_PLATFORM STREQUAL "windows")
    target_link_libraries(tawnlit_zone_test PRIVATE tawnlit::date_tz)
  endif()
endif()

tawnlit_add_benchmark(tawnlit_zone_benchmark
  SOURCES benchmarks/zone_benchmark.cpp
  LIBS tawnlit_zone)
