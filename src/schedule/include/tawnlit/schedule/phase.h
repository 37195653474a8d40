// The phases of a day and the labels that the pages show for them.
#pragma once

#include <cstdint>
#include <string_view>

namespace tawnlit {

// Phase ids as the schedule points carry them; Manual never occurs in a plan.
enum class Phase : std::uint32_t {
    Manual = 0,
    Morning = 1,
    Daylight = 2,
    Warming = 3,
    Evening = 4,
    WindDown = 5,
    Bedtime = 6,
};

// "Manual", "Morning", "Daylight", "Warming", "Evening", "Wind-down", "Bedtime"
// for the ids 0 to 6; ids above 6 count as 6. Pure.
[[nodiscard]] std::string_view phase_label(std::uint32_t phase_id);
[[nodiscard]] std::string_view phase_label(Phase phase);

// The label of the next change when an early Morning at the clock wake is
// followed by the Morning at sunrise.
inline constexpr std::string_view sunrise_label = "Sunrise";

}  // namespace tawnlit
