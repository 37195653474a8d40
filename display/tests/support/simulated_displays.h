// Displays as the gamma-state and backend tests plug them into the simulated
// display system, and ramps of one value.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "simulated/simulated_display_system.h"
#include "windows/platform.h"

namespace tawnlit::testing_support {

// Monitor keys of three displays.
inline constexpr const char* key1 = "\\\\?\\DISPLAY#AAA0001#1";
inline constexpr const char* key2 = "\\\\?\\DISPLAY#BBB0002#2";
inline constexpr const char* key3 = "\\\\?\\DISPLAY#CCC0003#3";

// A display on adapter "\\.\DISPLAY{number}" showing the monitor `key`, whose
// monitor string is `name`.
inline simulated::SimulatedDisplay display(int number, std::string key, std::string name) {
    simulated::SimulatedDisplay d;
    d.adapter_name = "\\\\.\\DISPLAY" + std::to_string(number);
    d.monitor_id = std::move(key);
    d.monitor_string = std::move(name);
    return d;
}

// A ramp that keeps `value` in every entry but the last of each channel, which
// is full scale: distinct per value, and still a ramp that a display could
// have as its own (rising, white at the top).
inline GammaRamp flat_ramp(std::uint16_t value) {
    GammaRamp ramp;
    ramp.fill(value);
    ramp[255] = ramp[511] = ramp[767] = 65535;
    return ramp;
}

}  // namespace tawnlit::testing_support
