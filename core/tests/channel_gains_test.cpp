/*
 * Checks how kelvin_to_gains turns a temperature, a brightness and a red style into three channel
 * factors, and how blackbody_rgb supplies the raw colour behind the warm style. Tables of rounded
 * values pin the warm curve, while exact comparisons pin the clamps, the shortcut at 6500 K and
 * the red styles. The reference_ functions then work out the same spectrum and gains
 * independently, and the results must agree bit for bit. The tests share only constants and
 * helpers, so they can run in any order.
 */
#include "lib/channel_gains.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "tawnlit/core.h"

namespace tawnlit {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Half a unit in the fourth decimal, so a table value rounded to four places matches whatever was
// rounded away.
constexpr double kFourDecimals = 0.00005;

// Prints six decimals only, so two gains that differ in their last bits look the same in a failure
// message.
std::string describe(const ChannelGains& g) {
    return "(" + std::to_string(g.red) + ", " + std::to_string(g.green) + ", " +
           std::to_string(g.blue) + ")";
}

// Plain floating-point equality: 0.0 and -0.0 count as equal and a NaN fails. It suits results
// that reach the expected number without rounding, such as a brightness multiplied by 1.
void expect_exactly(const ChannelGains& actual, double red, double green, double blue) {
    EXPECT_EQ(actual.red, red) << describe(actual);
    EXPECT_EQ(actual.green, green) << describe(actual);
    EXPECT_EQ(actual.blue, blue) << describe(actual);
}

void expect_near(const ChannelGains& actual, double red, double green, double blue,
                 double tolerance) {
    EXPECT_NEAR(actual.red, red, tolerance) << describe(actual);
    EXPECT_NEAR(actual.green, green, tolerance) << describe(actual);
    EXPECT_NEAR(actual.blue, blue, tolerance) << describe(actual);
}

// Compares the representation instead of the value, so unlike == it tells 0.0 from -0.0 and
// accepts a NaN that has the same bits.
bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

struct WarmCase {
    double kelvin;
    double red;
    double green;
    double blue;
};

TEST(ChannelGains, WarmTargetsFollowTheBlackbodyRelativeToNeutralWhite) {
    constexpr std::array<WarmCase, 9> kCases{{
        {6500, 1, 1, 1},
        {6000, 1.0000, 0.9788, 0.9449},
        {5000, 1.0000, 0.9249, 0.8132},
        {4000, 1.0000, 0.8491, 0.6453},
        {3400, 1.0000, 0.7879, 0.5226},
        {2700, 1.0000, 0.6942, 0.3516},
        {2000, 1.0000, 0.5626, 0.1094},
        {1900, 1.0000, 0.5391, 0},
        {1500, 1.0000, 0.4273, 0},
    }};
    for (const WarmCase& c : kCases) {
        SCOPED_TRACE(c.kelvin);
        expect_near(kelvin_to_gains(c.kelvin, 1.0, TAWNLIT_RED_STYLE_WARM), c.red, c.green, c.blue,
                    kFourDecimals);
    }
}

// The brightness multiplies the finished gain and does not pass through the power curve: at 3400 K
// green is 0.7879, and half of that is 0.3940.
TEST(ChannelGains, BrightnessScalesEveryChannelAfterTheCurve) {
    expect_near(kelvin_to_gains(3400, 0.5, TAWNLIT_RED_STYLE_WARM), 0.5, 0.3940, 0.2613,
                kFourDecimals);
}

TEST(ChannelGains, NeutralAndUnusableKelvinGiveExactlyTheBrightness) {
    // 7000 is clamped to 6500, while both infinities and NaN are replaced by 6500, so -infinity
    // gives neutral white and not the warmest colour.
    constexpr std::array<double, 5> kKelvins{6500, 7000, kInfinity, -kInfinity, kNaN};
    for (const double kelvin : kKelvins) {
        SCOPED_TRACE(kelvin);
        expect_exactly(kelvin_to_gains(kelvin, 1.0, TAWNLIT_RED_STYLE_WARM), 1, 1, 1);
        expect_exactly(kelvin_to_gains(kelvin, 0.7, TAWNLIT_RED_STYLE_WARM), 0.7, 0.7, 0.7);
    }
}

TEST(ChannelGains, KelvinBelowTheRangeGivesTheLowestTemperature) {
    const ChannelGains lowest = kelvin_to_gains(1500, 0.8, TAWNLIT_RED_STYLE_WARM);
    expect_exactly(kelvin_to_gains(1000, 0.8, TAWNLIT_RED_STYLE_WARM), lowest.red, lowest.green,
                   lowest.blue);
}

// 6499.9995 is 0.0005 K from neutral and gives exact ones. 6499.9 is 0.1 K away and goes through
// the spectrum, which leaves blue just under 1; the tolerance of 0.000001 is tight enough to show
// that difference.
TEST(ChannelGains, OnlyKelvinWithinAThousandthOfNeutralSkipsTheSpectrum) {
    expect_exactly(kelvin_to_gains(6499.9995, 1.0, TAWNLIT_RED_STYLE_WARM), 1, 1, 1);
    expect_exactly(kelvin_to_gains(6500.0005, 1.0, TAWNLIT_RED_STYLE_WARM), 1, 1, 1);

    const ChannelGains near = kelvin_to_gains(6499.9, 1.0, TAWNLIT_RED_STYLE_WARM);
    expect_near(near, 1.0, 0.999996, 0.99999, 0.000001);
    EXPECT_LT(near.blue, 1.0);
}

struct BrightnessCase {
    double brightness;
    double expected;
};

TEST(ChannelGains, BrightnessIsClampedAndUnusableBrightnessIsFull) {
    constexpr std::array<BrightnessCase, 7> kCases{{
        {0.1, 0.2},
        {-1, 0.2},
        {0.45, 0.45},
        {3, 1.0},
        {kNaN, 1.0},
        {kInfinity, 1.0},
        {-kInfinity, 1.0},
    }};
    for (const BrightnessCase& c : kCases) {
        SCOPED_TRACE(c.brightness);
        const double b = c.expected;
        expect_exactly(kelvin_to_gains(6500, c.brightness, TAWNLIT_RED_STYLE_WARM), b, b, b);
        expect_exactly(kelvin_to_gains(3000, c.brightness, TAWNLIT_RED_STYLE_RED_ONLY), b, 0, 0);
        // In the warm style red has the largest ratio and is divided by itself, so it is exactly 1
        // before the brightness is applied and can be compared with ==.
        EXPECT_EQ(kelvin_to_gains(3000, c.brightness, TAWNLIT_RED_STYLE_WARM).red, b);
    }
}

struct RedCase {
    double kelvin;
    double brightness;
    std::uint32_t style;
    double red;
    double green;
};

TEST(ChannelGains, RedStylesIgnoreTheTemperature) {
    constexpr std::array<RedCase, 7> kCases{{
        {3400, 0.1, TAWNLIT_RED_STYLE_RED, 0.2, 0.03},
        {6500, 1.0, TAWNLIT_RED_STYLE_RED, 1.0, 0.15},
        {kNaN, 0.6, TAWNLIT_RED_STYLE_RED, 0.6, 0.09},
        {7, 0.5, 7, 0.5, 0.075},
        {1500, 0.5, TAWNLIT_RED_STYLE_RED_ONLY, 0.5, 0},
        {6500, 1.0, TAWNLIT_RED_STYLE_RED_ONLY, 1.0, 0},
        {-kInfinity, 0.3, TAWNLIT_RED_STYLE_RED_ONLY, 0.3, 0},
    }};
    for (const RedCase& c : kCases) {
        SCOPED_TRACE(std::to_string(c.kelvin) + " K, style " + std::to_string(c.style));
        const ChannelGains g = kelvin_to_gains(c.kelvin, c.brightness, c.style);
        EXPECT_EQ(g.red, c.red);
        // The product with 0.15 may round differently from the decimal literal, so green gets a
        // tiny tolerance where red and blue are exact.
        EXPECT_NEAR(g.green, c.green, 1e-15);
        EXPECT_EQ(g.blue, 0.0);
    }
}

TEST(ChannelGains, BlueTurnsOffBelowAbout1908Kelvin) {
    EXPECT_GT(kelvin_to_gains(1909, 1.0, TAWNLIT_RED_STYLE_WARM).blue, 0.0);
    EXPECT_EQ(kelvin_to_gains(1908, 1.0, TAWNLIT_RED_STYLE_WARM).blue, 0.0);
    // The raw blue is already negative here, so the zero gain above comes from clamping and not
    // from a blue that happens to be zero.
    EXPECT_LT(blackbody_rgb(1908).blue, 0.0);
}

TEST(ChannelGains, EveryWarmResultHasFullRedAndBlueNeverAboveGreen) {
    constexpr std::array<double, 3> kBrightnesses{0.2, 0.55, 1.0};
    for (const double b : kBrightnesses) {
        // Starts again for each brightness. Carried over from 0.55 to 1.0 it would hold 0.55, and
        // the first green of the next pass, 0.4273 at 1500 K, would fail.
        double previous_green = 0.0;
        // 12.5 is exact in binary, so the 400 steps land on 6500 itself and the upper end is
        // tested too.
        for (double kelvin = 1500; kelvin <= 6500; kelvin += 12.5) {
            SCOPED_TRACE(std::to_string(kelvin) + " K at " + std::to_string(b));
            const ChannelGains g = kelvin_to_gains(kelvin, b, TAWNLIT_RED_STYLE_WARM);
            EXPECT_EQ(g.red, b);
            EXPECT_GE(g.green, g.blue);
            EXPECT_GE(g.blue, 0.0);
            EXPECT_LE(g.green, b);
            EXPECT_GE(g.green, previous_green) << "green must rise with the temperature";
            previous_green = g.green;
        }
    }
}

TEST(ChannelGains, BlackbodyAtNeutralWhiteIsSlightlyOffTheSrgbWhite) {
    const LinearRgb white = blackbody_rgb(6500);
    EXPECT_NEAR(white.red, 1.0402, kFourDecimals);
    EXPECT_NEAR(white.green, 0.9847, kFourDecimals);
    EXPECT_NEAR(white.blue, 1.0336, kFourDecimals);
}

// A direct evaluation that computes the colour-matching functions with std::exp
// for every sample of every call. The library keeps them in a table; its
// results must not differ from this in a single bit.
double reference_lobe(double wavelength, double weight, double centre, double below, double above) {
    // The lobe is a bell with a different steepness on each side of its centre. At the centre u is
    // 0, so it does not matter which side that point is counted on.
    const double u = (wavelength - centre) * (wavelength < centre ? below : above);
    return weight * std::exp(-0.5 * u * u);
}

LinearRgb reference_blackbody(double kelvin) {
    double x_sum = 0.0;
    double y_sum = 0.0;
    double z_sum = 0.0;
    // 81 samples, from 380 to 780 nanometres with both ends included.
    for (int step = 0; step <= 80; ++step) {
        const double wavelength = 380.0 + 5.0 * step;
        const double l = wavelength / 1000.0;
        // Floating-point addition is not associative, so the order of these terms is part of the
        // bit-for-bit comparison. Regrouping them can change the last bit.
        const double x_bar = 0.0 + reference_lobe(wavelength, 1.056, 599.8, 0.0264, 0.0323) +
                             reference_lobe(wavelength, 0.362, 442.0, 0.0624, 0.0374) +
                             reference_lobe(wavelength, -0.065, 501.1, 0.0490, 0.0382);
        const double y_bar = 0.0 + reference_lobe(wavelength, 0.821, 568.8, 0.0213, 0.0247) +
                             reference_lobe(wavelength, 0.286, 530.9, 0.0613, 0.0322);
        const double z_bar = 0.0 + reference_lobe(wavelength, 1.217, 437.0, 0.0845, 0.0278) +
                             reference_lobe(wavelength, 0.681, 459.0, 0.0385, 0.0725);
        // Planck's law without its leading constant, which would cancel in the division by y_sum.
        // expm1 is not interchangeable with exp minus 1 here, because the two round differently.
        const double radiance = 1.0 / (l * l * l * l * l * std::expm1(14387.76877 / (l * kelvin)));
        x_sum += x_bar * radiance;
        y_sum += y_bar * radiance;
        z_sum += z_bar * radiance;
    }
    // Dividing by y_sum sets the luminance to 1, which is the 1.0 in the middle column below, so
    // only the colour is left and the absolute radiance drops out.
    const double x = x_sum / y_sum;
    const double z = z_sum / y_sum;
    return LinearRgb{3.2406 * x - 1.5372 * 1.0 - 0.4986 * z,
                     -0.9689 * x + 1.8758 * 1.0 + 0.0415 * z,
                     0.0557 * x - 0.2040 * 1.0 + 1.0570 * z};
}

// Does not clamp its arguments, so callers must stay within 1500..6500 K and 0.2..1 brightness,
// where kelvin_to_gains leaves them unchanged as well.
ChannelGains reference_gains(double kelvin, double brightness) {
    const LinearRgb t = reference_blackbody(kelvin);
    const LinearRgb w = reference_blackbody(6500.0);
    const std::array<double, 3> ratios{t.red / w.red, t.green / w.green, t.blue / w.blue};
    // Starting from a small positive number keeps the divisor above zero even if no ratio were
    // positive.
    double m = 1e-9;
    for (const double r : ratios) {
        m = r > m ? r : m;
    }
    std::array<double, 3> gains{};
    for (std::size_t c = 0; c < 3; ++c) {
        double v = ratios[c] / m;
        // A negative ratio, such as blue at 1900 K, must become 0 before the power, since pow of a
        // negative base with a fractional exponent is NaN.
        v = v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
        gains[c] = std::pow(v, 0.45454545454545453) * brightness;
    }
    return ChannelGains{gains[0], gains[1], gains[2]};
}

TEST(ChannelGains, TabulatedColourMatchingGivesBitIdenticalResults) {
    constexpr std::array<double, 2> kBrightnesses{1.0, 0.37};
    // An irregular step, so the temperatures are not only round numbers.
    for (double kelvin = 1500; kelvin <= 6500; kelvin += 7.3) {
        SCOPED_TRACE(kelvin);
        // The raw colour is compared before the gains, so a failure shows whether the spectrum or
        // the later scaling differs.
        const LinearRgb table = blackbody_rgb(kelvin);
        const LinearRgb direct = reference_blackbody(kelvin);
        EXPECT_TRUE(same_bits(table.red, direct.red));
        EXPECT_TRUE(same_bits(table.green, direct.green));
        EXPECT_TRUE(same_bits(table.blue, direct.blue));
        for (const double b : kBrightnesses) {
            const ChannelGains actual = kelvin_to_gains(kelvin, b, TAWNLIT_RED_STYLE_WARM);
            const ChannelGains expected = reference_gains(kelvin, b);
            EXPECT_TRUE(same_bits(actual.red, expected.red)) << describe(actual);
            EXPECT_TRUE(same_bits(actual.green, expected.green)) << describe(actual);
            EXPECT_TRUE(same_bits(actual.blue, expected.blue)) << describe(actual);
        }
    }
}

}  // namespace
}  // namespace tawnlit
