#include <cmath>
#include <cstdint>
#include <numbers>

#include "tawnlit/core.h"

namespace tawnlit {
namespace {

// cos(90.833 degrees): the sun's centre at the horizon, allowing for refraction
// and the radius of the solar disc.
constexpr double kHorizonZenithCosine = -0.014538080502496963;

// Below this cos(latitude) cos(declination) the place is a pole, where the hour
// angle is undefined and the sun's height does not change over the day.
constexpr double kPoleThreshold = 1e-10;

constexpr double kMinutesPerDegreeOfLongitude = 4.0;
constexpr double kNoonMinutes = 720.0;

SunTimes sun_status(SunStatus status) {
    return SunTimes{.sunrise = 0.0, .sunset = 0.0, .status = static_cast<uint32_t>(status)};
}

bool is_valid_input(int32_t day_of_year, int32_t days_in_year, double latitude, double longitude) {
    return (days_in_year == 365 || days_in_year == 366) && day_of_year >= 1 &&
           day_of_year <= days_in_year && std::isfinite(latitude) && std::fabs(latitude) <= 90.0 &&
           std::isfinite(longitude) && std::fabs(longitude) <= 180.0;
}

// Spencer's Fourier series for the solar declination, in radians.
double solar_declination(double gamma) {
    return 0.006918 - 0.399912 * std::cos(gamma) + 0.070257 * std::sin(gamma) -
           0.006758 * std::cos(2.0 * gamma) + 0.000907 * std::sin(2.0 * gamma) -
           0.002697 * std::cos(3.0 * gamma) + 0.00148 * std::sin(3.0 * gamma);
}

// Spencer's Fourier series for the equation of time, in minutes.
double equation_of_time(double gamma) {
    return 229.18 * (0.000075 + 0.001868 * std::cos(gamma) - 0.032077 * std::sin(gamma) -
                     0.014615 * std::cos(2.0 * gamma) - 0.040849 * std::sin(2.0 * gamma));
}

}  // namespace
}  // namespace tawnlit

extern "C" SunTimes sun_times(int32_t day_of_year, int32_t days_in_year, double latitude,
                              double longitude) {
    using namespace tawnlit;
    if (!is_valid_input(day_of_year, days_in_year, latitude, longitude)) {
        return sun_status(SunStatusInvalidInput);
    }

    // The fractional year at the start of the day; the whole day shares one
    // declination and one equation of time.
    const double gamma = static_cast<double>(day_of_year - 1) *
                         (2.0 * std::numbers::pi / static_cast<double>(days_in_year));
    const double declination = solar_declination(gamma);
    const double phi = latitude * std::numbers::pi / 180.0;
    const double a = std::cos(phi) * std::cos(declination);
    const double b = std::sin(phi) * std::sin(declination);

    if (std::fabs(a) < kPoleThreshold) {
        return sun_status(b > kHorizonZenithCosine ? SunStatusAlwaysUp : SunStatusAlwaysDown);
    }
    const double hour_angle_cosine = (kHorizonZenithCosine - b) / a;
    if (hour_angle_cosine < -1.0) {
        return sun_status(SunStatusAlwaysUp);
    }
    if (hour_angle_cosine > 1.0) {
        return sun_status(SunStatusAlwaysDown);
    }

    const double hour_angle = std::acos(hour_angle_cosine) * 180.0 / std::numbers::pi;  // degrees
    const double solar_noon =
        kNoonMinutes - kMinutesPerDegreeOfLongitude * longitude - equation_of_time(gamma);
    return SunTimes{
        .sunrise = solar_noon - kMinutesPerDegreeOfLongitude * hour_angle,
        .sunset = solar_noon + kMinutesPerDegreeOfLongitude * hour_angle,
        .status = static_cast<uint32_t>(SunStatusNormal),
    };
}
