// A count of the program's heap allocations, for benchmarks that show a path
// allocates nothing. The file counted_allocations.cpp replaces operator new;
// a program that counts lists it among its own sources.
#pragma once

namespace tawnlit::testing {

// How many times operator new was called so far. Any thread.
[[nodiscard]] long allocations_so_far();

}  // namespace tawnlit::testing
