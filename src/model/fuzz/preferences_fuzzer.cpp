// Feeds arbitrary bytes to the settings-file reader. Reading must never crash
// or leak; what it accepts must survive normalisation and a write and read
// back unchanged, so that a saved file always loads as the record it came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tawnlit/model/preferences_json.h"

namespace {

bool fuzz_zone_name(std::string_view name) { return name == "UTC" || name == "Europe/Berlin"; }

}  // namespace

// g++ traces floating-point comparisons too, which libFuzzer does not take;
// they add nothing to the guidance, so they are dropped here.
extern "C" __attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" __attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpd(double, double) {}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto prefs = tawnlit::preferences_from_text(text);
    if (!prefs) {
        if (prefs.error().empty()) {
            std::abort();
        }
        return 0;
    }
    tawnlit::normalize_preferences(*prefs, &fuzz_zone_name);
    const std::string written = tawnlit::preferences_to_text(*prefs);
    const auto reread = tawnlit::preferences_from_text(written);
    if (!reread || !(*reread == *prefs) || tawnlit::preferences_to_text(*reread) != written) {
        std::abort();
    }
    return 0;
}
