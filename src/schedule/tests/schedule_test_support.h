// What the day-plan and schedule-evaluation tests share: calendar dates and
// zones by name, and sun-mode preferences at Berlin.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string_view>
#include <utility>

#include "tawnlit/model/preferences.h"
#include "tawnlit/schedule/zone.h"

namespace tawnlit::testing {

constexpr CalendarDate date_of(int y, unsigned m, unsigned d) {
    return CalendarDate{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

// The zone of a name the test knows to exist; a name that does not parse
// fails the test and gives UTC.
inline Zone zone_named(std::string_view name) {
    const std::optional<Zone> zone = Zone::parse(name);
    EXPECT_TRUE(zone.has_value()) << name;
    return zone.value_or(Zone::utc());
}

constexpr GeoLocation berlin_place() {
    return GeoLocation{"Berlin, Germany", 52.52437, 13.41053, "Europe/Berlin"};
}

// Default preferences in sun mode at `place`.
inline Preferences sun_prefs(GeoLocation place) {
    Preferences prefs;
    prefs.mode = Mode::Sun;
    prefs.location = std::move(place);
    return prefs;
}

}  // namespace tawnlit::testing
