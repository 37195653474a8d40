// Time zones and local time: the zone of the computer, the zone in which the
// schedule runs, clock times on local dates turned into instants, calendar
// steps, and the short local clock text of the pages. Instants are Unix
// seconds in f64.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tawnlit/model/preferences.h"
#include "tawnlit/schedule/clock.h"

namespace tawnlit {

struct ZoneEntry;

// A proleptic Gregorian date (std::chrono's calendar; years -32767..32767).
using CalendarDate = std::chrono::year_month_day;

// A calendar date with a time of day, bound to no zone.
struct LocalDateTime {
    CalendarDate date;
    int hour = 0;     // 0..23
    int minute = 0;   // 0..59
    int second = 0;   // 0..59

    friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

// One zone of the time-zone database, known by its IANA name. A small value,
// copied freely; it refers to the process's database, which lives as long as
// the process.
class Zone {
public:
    // "UTC", the fallback zone.
    [[nodiscard]] static Zone utc();
    // The zone of exactly this name, letter case included; none for any other
    // text (the name in lower case, with a trailing blank, the empty text).
    [[nodiscard]] static std::optional<Zone> parse(std::string_view name);

    // The name as the database spells it.
    [[nodiscard]] std::string_view name() const;

    friend bool operator==(const Zone& a, const Zone& b) { return a.entry_ == b.entry_; }

private:
    friend struct ZoneAccess;
    explicit Zone(const ZoneEntry* entry) : entry_(entry) {}
    // One name of the process's database; null only for the built-in UTC that
    // serves when the zone database cannot be loaded at all.
    const ZoneEntry* entry_;
};

// Why the zone database could not be loaded, as a sentence for the log (for
// example a `tzdata` folder beside the Windows program that is missing or
// damaged); none when it loaded. Every zone is then the built-in UTC and no
// name parses. Loads the database on first use; any thread.
[[nodiscard]] std::optional<std::string> zone_database_error();

// Whether `name` is exactly one of the database's zone names; the check that
// is_valid_location and normalize_preferences take. Any thread.
[[nodiscard]] bool is_zone_name(std::string_view name);

// The computer's zone; "UTC" when it cannot be read or does not parse. Never
// fails, reports nothing. Windows: the user's zone from the Windows Runtime
// calendar. Linux: TZ (a zone name, a leading ':' allowed), else the zone that
// the /etc/localtime link names, else /etc/timezone; each only when it parses.
// Any thread; reads at most one environment variable and one link or small
// file per call in the usual case.
[[nodiscard]] Zone system_time_zone();

// The zone of `prefs.location` in sun mode when the location is set and its
// zone parses; `system_zone` in every other case. Pure.
[[nodiscard]] Zone schedule_zone(const Preferences& prefs, Zone system_zone);

// The instant of a clock time (`minutes` after midnight, 0..1439) on a local
// date in `zone`, in whole seconds. A time that the zone repeats gives its
// first occurrence; a time that the zone skips moves forward minute by minute
// to the first that exists (at most 180 minutes); when none of those exists
// the local time is read as UTC. Pure.
[[nodiscard]] double local_time_to_instant(std::int32_t minutes, CalendarDate date, Zone zone);

// The date moved by whole days (negative: backwards); none outside the range
// of the calendar. Pure.
[[nodiscard]] std::optional<CalendarDate> date_plus_days(CalendarDate date, std::int64_t days);

// The local date-time of an instant in `zone`: the instant cut to whole seconds
// toward zero (NaN counts as 0, values beyond the 64-bit range as its ends)
// plus the zone's UTC offset then; none outside the range of the calendar. Pure.
[[nodiscard]] std::optional<LocalDateTime> local_date_time(double instant, Zone zone);

// "HH:MM" of a local date-time (seconds dropped). Pure.
[[nodiscard]] std::string format_hh_mm(const LocalDateTime& local);

// "HH:MM" of an instant in schedule_zone(prefs, system_zone), seconds dropped,
// not rounded; the empty text when the instant has no local date-time. Pure.
[[nodiscard]] std::string format_local_time(const Preferences& prefs, Zone system_zone, double instant);

// Calendar arithmetic. Pure.
[[nodiscard]] std::chrono::weekday weekday_of(CalendarDate date);
[[nodiscard]] unsigned day_of_year(CalendarDate date);   // 1 for 1 January
[[nodiscard]] unsigned days_in_year(CalendarDate date);  // 365 or 366
[[nodiscard]] std::int64_t days_since_epoch(CalendarDate date);  // 1970-01-01 is 0

}  // namespace tawnlit
