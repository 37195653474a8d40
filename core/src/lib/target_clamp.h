// The clamp of a colour target's numbers, shared by the gains and the schedule
// interpolation so that both read a target the same way.
#ifndef TAWNLIT_CORE_TARGET_CLAMP_H
#define TAWNLIT_CORE_TARGET_CLAMP_H

#include <algorithm>
#include <cmath>

namespace tawnlit {

inline constexpr double kNeutralKelvin = 6500.0;
inline constexpr double kMinKelvin = 1500.0;
inline constexpr double kMaxKelvin = 6500.0;
inline constexpr double kMinBrightness = 0.2;
inline constexpr double kMaxBrightness = 1.0;

// A kelvin that is not finite is the neutral white; any other lands in 1500..6500.
[[nodiscard]] inline double clamp_kelvin(double kelvin) {
    return std::isfinite(kelvin) ? std::clamp(kelvin, kMinKelvin, kMaxKelvin) : kNeutralKelvin;
}

// A brightness that is not finite is full brightness; any other lands in 0.2..1.
[[nodiscard]] inline double clamp_brightness(double brightness) {
    return std::isfinite(brightness) ? std::clamp(brightness, kMinBrightness, kMaxBrightness)
                                     : kMaxBrightness;
}

}  // namespace tawnlit

#endif  // TAWNLIT_CORE_TARGET_CLAMP_H
