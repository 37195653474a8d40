// The system's notices that the attached displays may have changed, which
// the shell hears (on Windows: WM_DISPLAYCHANGE, a device change) and the
// display list counts, so that the list is read again only after one.
#pragma once

#include <cstdint>

namespace tawnlit {

// Counts one notice. Any thread.
void note_display_change();

// How many notices came so far in this process. Any thread.
[[nodiscard]] std::uint64_t display_change_count();

}  // namespace tawnlit
