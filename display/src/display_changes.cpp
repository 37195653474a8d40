/*
 * Holds one process-wide counter; relaxed order keeps the count exact but publishes no other data
 * between threads.
 */
#include "tawnlit/display/display_changes.h"

#include <atomic>

namespace tawnlit {
namespace {

std::atomic<std::uint64_t> notices{0};

}  // namespace

void note_display_change() { notices.fetch_add(1, std::memory_order_relaxed); }

std::uint64_t display_change_count() { return notices.load(std::memory_order_relaxed); }

}  // namespace tawnlit
