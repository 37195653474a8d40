# The colour engine, its ticker thread and the preferences patch. The engine
# evaluates the schedule in the zone layer, which uses the date/tz library over
# the system's zone database, so it is built natively only.
if(NOT CMAKE_CROSSCOMPILING)
  tawnlit_add_library(tawnlit_engine
    SOURCES
      src/engine.cpp
      src/engine_tick.cpp
      src/ticker.cpp
      src/preferences_patch.cpp
    PUBLIC_LIBS tawnlit_core tawnlit_display tawnlit_model tawnlit_zone tawnlit_schedule
                tawnlit_json tawnlit_updates Threads::Threads)

  tawnlit_add_test(tawnlit_engine_test
    SOURCES
      tests/engine_test.cpp
      tests/ticker_test.cpp
      tests/preferences_patch_test.cpp
    LIBS tawnlit_engine tawnlit_app_test_support)

  tawnlit_add_benchmark(tawnlit_engine_benchmark
    SOURCES benchmarks/engine_benchmark.cpp
    LIBS tawnlit_engine)
endif()
