# Day plans and the schedule evaluation, on the zone layer.
tawnlit_add_library(tawnlit_schedule
  SOURCES
    src/day_plan.cpp
    src/schedule_evaluation.cpp
  PUBLIC_LIBS tawnlit_zone tawnlit_model
  PRIVATE_LIBS tawnlit_core)

tawnlit_add_test(tawnlit_schedule_test
  SOURCES
    tests/day_plan_test.cpp
    tests/schedule_evaluation_test.cpp
  LIBS tawnlit_schedule tawnlit_core)

tawnlit_add_benchmark(tawnlit_schedule_benchmark
  SOURCES benchmarks/schedule_benchmark.cpp
  LIBS tawnlit_schedule)
