// The blackbody colour behind the warm channel gains; internal to the core.
#ifndef TAWNLIT_CORE_CHANNEL_GAINS_H
#define TAWNLIT_CORE_CHANNEL_GAINS_H

namespace tawnlit {

// Linear sRGB for a luminance Y of 1: neither clamped nor gamma-encoded, so a
// channel may be negative (outside the sRGB gamut) or above 1.
struct LinearRgb {
    double red;
    double green;
    double blue;
};

// The colour of a blackbody at `kelvin`: Planck's law sampled from 380 to 780 nm
// in 5 nm steps, weighted by the CIE 1931 colour-matching functions (the
// multi-lobe Gaussian fit) and converted from XYZ to linear sRGB. The argument
// is not clamped; kelvin_to_gains passes 1500..6500. Pure and thread-safe: the
// colour-matching functions are evaluated once, on the first call, into a
// constant table, with the same arithmetic as an evaluation at every call.
[[nodiscard]] LinearRgb blackbody_rgb(double kelvin);

}  // namespace tawnlit

#endif  // TAWNLIT_CORE_CHANNEL_GAINS_H
