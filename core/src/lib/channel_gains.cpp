#include "lib/channel_gains.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <experimental/simd>
#include <span>

#include "lib/target_clamp.h"
#include "tawnlit/core.h"

namespace tawnlit {
namespace {

// Second radiation constant, in micrometre kelvin.
constexpr double kSecondRadiationConstant = 14387.76877;

constexpr double kFirstWavelength = 380.0;  // nm
constexpr double kWavelengthStep = 5.0;     // nm
constexpr std::size_t kSampleCount = 81;    // 380..780 nm inclusive

// One Gaussian lobe of a colour-matching function, with separate widths below
// and above its centre.
struct Lobe {
    double weight;
    double centre;  // nm
    double factor_below;
    double factor_above;
};

// The multi-lobe fit of the CIE 1931 2-degree observer (Wyman, Sloan and
// Shirley, 2013), with the published constants.
constexpr std::array<Lobe, 3> kXBarLobes{{
    {1.056, 599.8, 0.0264, 0.0323},
    {0.362, 442.0, 0.0624, 0.0374},
    {-0.065, 501.1, 0.0490, 0.0382},
}};
constexpr std::array<Lobe, 2> kYBarLobes{{
    {0.821, 568.8, 0.0213, 0.0247},
    {0.286, 530.9, 0.0613, 0.0322},
}};
constexpr std::array<Lobe, 2> kZBarLobes{{
    {1.217, 437.0, 0.0845, 0.0278},
    {0.681, 459.0, 0.0385, 0.0725},
}};

// The exponent of the display transfer curve: the double nearest to 1/2.2.
constexpr double kInverseGamma = 0.45454545454545453;

// Below this the warm gains are exactly the brightness, without any spectrum.
constexpr double kNeutralTolerance = 0.001;

// Keeps the normalisation finite should every ratio be zero or negative.
constexpr double kMinNormaliser = 1e-9;

double colour_matching(std::span<const Lobe> lobes, double wavelength) {
    double sum = 0.0;
    for (const Lobe& lobe : lobes) {
        const double u = (wavelength - lobe.centre) *
                         (wavelength < lobe.centre ? lobe.factor_below : lobe.factor_above);
        sum += lobe.weight * std::exp(-0.5 * u * u);
    }
    return sum;
}

// Everything of the samples that does not depend on the temperature, one array
// per quantity so that the samples of several temperatures load together.
struct SpectralTable {
    std::array<double, kSampleCount> micrometres;
    std::array<double, kSampleCount> micrometres_to_5th;
    std::array<double, kSampleCount> x_bar;
    std::array<double, kSampleCount> y_bar;
    std::array<double, kSampleCount> z_bar;
};

SpectralTable build_spectral_table() {
    SpectralTable table{};
    for (std::size_t i = 0; i < kSampleCount; ++i) {
        const double wavelength = kFirstWavelength + kWavelengthStep * static_cast<double>(i);
        const double l = wavelength / 1000.0;
        table.micrometres[i] = l;
        table.micrometres_to_5th[i] = l * l * l * l * l;
        table.x_bar[i] = colour_matching(kXBarLobes, wavelength);
        table.y_bar[i] = colour_matching(kYBarLobes, wavelength);
        table.z_bar[i] = colour_matching(kZBarLobes, wavelength);
    }
    return table;
}

// Built on first use rather than at compile time so that the values come from
// the same std::exp as an evaluation at every call would use; the initialisation
// of a function-local static is thread-safe and the table is never written again.
const SpectralTable& spectral_table() {
    static const SpectralTable table = build_spectral_table();
    return table;
}

// The blackbodies at N temperatures in one pass, each lane of the vector
// arithmetic one temperature. Every lane does exactly the scalar arithmetic of
// its own spectrum, in the same order, so a lane's result does not depend on
// the others; the lanes only share the divisions, which dominate the work
// besides expm1.
template <int N>
std::array<LinearRgb, N> blackbody_lanes(const std::array<double, N>& kelvins) {
    using Lanes = std::experimental::fixed_size_simd<double, N>;
    const SpectralTable& table = spectral_table();
    const Lanes temperatures(kelvins.data(), std::experimental::element_aligned);

    // Planck's law without its constant factors; expm1 keeps the short
    // wavelengths of hot bodies accurate, where the exponent is small.
    // Each sample's exponent c2 / (l T), replaced in place by expm1 of it.
    std::array<std::array<double, N>, kSampleCount> exponentials;
    for (std::size_t i = 0; i < kSampleCount; ++i) {
        const Lanes exponent = kSecondRadiationConstant / (table.micrometres[i] * temperatures);
        exponent.copy_to(exponentials[i].data(), std::experimental::element_aligned);
    }
    for (std::array<double, N>& lanes : exponentials) {
        for (double& value : lanes) {
            value = std::expm1(value);
        }
    }

    Lanes x_sum = 0.0;
    Lanes y_sum = 0.0;
    Lanes z_sum = 0.0;
    for (std::size_t i = 0; i < kSampleCount; ++i) {
        const Lanes exponential(exponentials[i].data(), std::experimental::element_aligned);
        const Lanes radiance = 1.0 / (table.micrometres_to_5th[i] * exponential);
        x_sum += table.x_bar[i] * radiance;
        y_sum += table.y_bar[i] * radiance;
        z_sum += table.z_bar[i] * radiance;
    }

    std::array<LinearRgb, N> colours{};
    for (std::size_t lane = 0; lane < colours.size(); ++lane) {
        const double x = x_sum[lane] / y_sum[lane];
        const double y = 1.0;
        const double z = z_sum[lane] / y_sum[lane];
        // XYZ to linear sRGB, IEC 61966-2-1 to four decimals.
        colours[lane] = LinearRgb{
            .red = 3.2406 * x - 1.5372 * y - 0.4986 * z,
            .green = -0.9689 * x + 1.8758 * y + 0.0415 * z,
            .blue = 0.0557 * x - 0.2040 * y + 1.0570 * z,
        };
    }
    return colours;
}

// Raises a negative (or undefined) value to 0 and lowers one above 1 to 1.
double unit_interval(double value) {
    if (!(value > 0.0)) {
        return 0.0;
    }
    return value < 1.0 ? value : 1.0;
}

}  // namespace

LinearRgb blackbody_rgb(double kelvin) { return blackbody_lanes<1>({kelvin})[0]; }

}  // namespace tawnlit

extern "C" ChannelGains kelvin_to_gains(double kelvin, double brightness, uint32_t style) {
    using namespace tawnlit;
    const double k = clamp_kelvin(kelvin);
    const double b = clamp_brightness(brightness);

    if (style == TAWNLIT_RED_STYLE_RED_ONLY) {
        return ChannelGains{b, 0.0, 0.0};
    }
    if (style != TAWNLIT_RED_STYLE_WARM) {
        return ChannelGains{b, 0.15 * b, 0.0};
    }
    if (std::fabs(k - kNeutralKelvin) < kNeutralTolerance) {
        return ChannelGains{b, b, b};
    }

    // The reference white is computed afresh: gains follow from the inputs alone.
    // Both spectra in one pass give the numbers of two calls of blackbody_rgb.
    const auto [target, white] = blackbody_lanes<2>({k, kNeutralKelvin});
    const std::array<double, 3> ratios{target.red / white.red, target.green / white.green,
                                       target.blue / white.blue};

    // The largest ratio maps to full output; a ratio that is not a number fails
    // the comparison and so never becomes the maximum.
    double normaliser = kMinNormaliser;
    for (const double ratio : ratios) {
        if (ratio > normaliser) {
            normaliser = ratio;
        }
    }

    std::array<double, 3> gains{};
    for (std::size_t c = 0; c < gains.size(); ++c) {
        gains[c] = std::pow(unit_interval(ratios[c] / normaliser), kInverseGamma) * b;
    }
    return ChannelGains{gains[0], gains[1], gains[2]};
}
