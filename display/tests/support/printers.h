// Readable test output for the display records.
#pragma once

#include <ostream>

#include "tawnlit/display/display_backend.h"

namespace tawnlit {

// GoogleTest finds PrintTo by argument-dependent lookup, so these overloads must stay in the
// namespace of their types. Booleans print as 1 or 0.
inline void PrintTo(const DisplayInfo& info, std::ostream* out) {
    *out << "{key: \"" << info.key << "\", name: \"" << info.name << "\", builtIn: " << info.built_in
         << "}";
}

// The kind prints as its underlying number.
inline void PrintTo(const DisplayError& error, std::ostream* out) {
    *out << "{kind: " << static_cast<int>(error.kind) << ", message: \"" << error.message << "\"}";
}

// A missing note prints as bare null, while a present one is quoted, so an empty note shows as "".
inline void PrintTo(const Capabilities& caps, std::ostream* out) {
    *out << "{method: " << to_string(caps.method) << ", perDisplay: " << caps.per_display
         << ", dimming: " << caps.dimming << ", redStyles: " << caps.red_styles
         << ", minKelvin: " << caps.min_kelvin << ", note: "
         << (caps.note ? "\"" + *caps.note + "\"" : std::string("null")) << "}";
}

}  // namespace tawnlit
