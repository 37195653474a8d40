#include "tawnlit/schedule/zone.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <date/tz.h>

#include "system_time.h"
#include "zone_data.h"

namespace tawnlit {

namespace {

using std::chrono::days;
using std::chrono::seconds;
using std::chrono::sys_days;

constexpr std::int64_t seconds_per_day = 86'400;
// Minute steps from 0 to 180, so a gap of up to three hours is crossed, its end included.
constexpr int skipped_time_tries = 181;

}  // namespace

// One name of the database: a zone or a link, with the zone it stands for
// (none for a zone asked for before the database was loaded, whose rules are
// found at its first conversion).
struct ZoneEntry {
    // Refers into the tz library's database, like the pointer below; an entry owns nothing.
    std::string_view name;
    // For a link this is the target's zone, so its own name can differ from `name`.
    const date::time_zone* zone;
};

namespace {

// Holds either entries, UTC among them, or an error and no entries.
struct ZoneDatabase {
    std::vector<ZoneEntry> entries;  // sorted by name
    std::optional<std::string> error;
};

bool entry_before(const ZoneEntry& entry, std::string_view name) { return entry.name < name; }

// Binary search, so `zones` must be sorted by name; null when the name is absent.
const date::time_zone* find_database_zone(const std::vector<date::time_zone>& zones, std::string_view name) {
    const auto found = std::lower_bound(zones.begin(), zones.end(), name,
                                        [](const date::time_zone& zone, std::string_view wanted) {
                                            return std::string_view(zone.name()) < wanted;
                                        });
    // lower_bound stops at the first name not below the wanted one, which for an absent name is a
    // neighbour or the end.
    return found != zones.end() && found->name() == name ? &*found : nullptr;
}

// Every name of the tz library's database, zones and links alike (a database
// read from the system's compiled files has each link as a zone of its own;
// one read from the IANA text files keeps links apart).
ZoneDatabase load_database() {
    ZoneDatabase database;
    // Must come before get_tzdb, which loads the database on its first call from wherever the
    // library then points.
    if (std::expected<void, std::string> prepared = prepare_zone_data(); !prepared) {
        database.error = std::move(prepared.error());
        return database;
    }
    try {
        const date::tzdb& tzdb = date::get_tzdb();
        for (const date::time_zone& zone : tzdb.zones) {
            database.entries.push_back({zone.name(), &zone});
        }
        for (const ZoneLink& link : database_links(tzdb)) {
            // A link whose target is not in `zones` gets no entry.
            if (const date::time_zone* target = find_database_zone(tzdb.zones, link.target)) {
                database.entries.push_back({link.name, target});
            }
        }
    } catch (const std::exception& failure) {
        // The failure may come after some names were added; a half-filled table must not be
        // searched.
        database.entries.clear();
        database.error = zone_data_error_text(failure.what());
        return database;
    }
    // The links were appended after the zones, and find_zone's binary search needs one order over
    // both.
    std::sort(database.entries.begin(), database.entries.end(),
              [](const ZoneEntry& a, const ZoneEntry& b) { return a.name < b.name; });
    // Zone::utc looks this name up, so a database without it is refused as a whole.
    const auto utc = std::lower_bound(database.entries.begin(), database.entries.end(), "UTC", entry_before);
    if (utc == database.entries.end() || utc->name != "UTC") {
        database.entries.clear();
        database.error = zone_data_error_text("it has no zone named UTC");
    }
    return database;
}

std::atomic<bool> database_loaded{false};

const ZoneDatabase& database() {
    static const ZoneDatabase loaded = load_database();
    database_loaded.store(true, std::memory_order_release);
    return loaded;
}

// The zones asked for before the database was needed: the program asks for a
// zone or two at start (UTC, the system's), and whether a zone exists is told
// from its one file, much faster than by the walk of the whole zone folder.
// Such a zone's rules come from the database at its first conversion, so that
// a start in manual mode walks no folder at all. Each keeps its entry for the
// life of the process, and the database's entry of the same name is never
// handed out, so that a zone has one entry, as equality needs.
class SingleZones {
public:
    [[nodiscard]] const ZoneEntry* find(std::string_view name) const {
        const std::size_t count = count_.load(std::memory_order_acquire);
        for (std::size_t i = 0; i < count; ++i) {
            if (slots_[i]->entry.name == name) {
                return &slots_[i]->entry;
            }
        }
        return nullptr;
    }

    // Takes the zone on its own file's word unless the database is loaded
    // already or the slots are full; none when its file does not tell.
    [[nodiscard]] const ZoneEntry* load(std::string_view name) {
        const std::lock_guard lock(mutex_);
        if (const ZoneEntry* known = find(name)) {
            return known;
        }
        const std::size_t count = count_.load(std::memory_order_relaxed);
        if (count == slots_.size() || database_loaded.load(std::memory_order_acquire) ||
            !is_single_zone_name(name)) {
            return nullptr;
        }
        auto slot = std::make_unique<Slot>();
        slot->name = std::string(name);
        slot->entry = ZoneEntry{slot->name, nullptr};
        slots_[count] = std::move(slot);
        count_.store(count + 1, std::memory_order_release);
        return &slots_[count]->entry;
    }

    // The rules of a zone of these slots, from the database (loaded now if it
    // is not yet); none for an entry that is not one of them.
    [[nodiscard]] const date::time_zone* rules_of(const ZoneEntry* entry) {
        const std::size_t count = count_.load(std::memory_order_acquire);
        for (std::size_t i = 0; i < count; ++i) {
            Slot& slot = *slots_[i];
            if (&slot.entry != entry) {
                continue;
            }
            const date::time_zone* rules = slot.rules.load(std::memory_order_acquire);
            if (rules == nullptr) {
                rules = database_rules(slot.name);
                slot.rules.store(rules, std::memory_order_release);
            }
            return rules;
        }
        return nullptr;
    }

private:
    struct Slot {
        std::string name;
        ZoneEntry entry;
        std::atomic<const date::time_zone*> rules{nullptr};
    };

    static const date::time_zone* database_rules(std::string_view name) {
        const std::vector<ZoneEntry>& entries = database().entries;
        const auto found = std::lower_bound(entries.begin(), entries.end(), name, entry_before);
        return found != entries.end() && found->name == name ? found->zone : nullptr;
    }

    std::mutex mutex_;
    std::array<std::unique_ptr<Slot>, 4> slots_{};
    std::atomic<std::size_t> count_{0};
};

SingleZones& single_zones() {
    static SingleZones zones;
    return zones;
}

const ZoneEntry* find_zone(std::string_view name) {
    // "localtime" is the system's link to its own setting, not a zone name.
    if (name == "localtime") {
        return nullptr;
    }
    SingleZones& singles = single_zones();
    if (const ZoneEntry* single = singles.find(name)) {
        return single;
    }
    if (!database_loaded.load(std::memory_order_acquire)) {
        if (const ZoneEntry* single = singles.load(name)) {
            return single;
        }
    }
    const std::vector<ZoneEntry>& entries = database().entries;
    const auto found = std::lower_bound(entries.begin(), entries.end(), name, entry_before);
    return found != entries.end() && found->name == name ? &*found : nullptr;
}

const sys_days first_day = sys_days(std::chrono::year::min() / std::chrono::January / 1);
const sys_days last_day = sys_days(std::chrono::year::max() / std::chrono::December / 31);

// Takes a day count from 1970-01-01. A day outside the range would need a year that
// std::chrono::year cannot hold.
bool in_calendar(std::int64_t day) {
    return day >= first_day.time_since_epoch().count() && day <= last_day.time_since_epoch().count();
}

// Rounds down where plain division rounds toward zero: -1 / 86400 has quotient 0 and remainder -1,
// so the result is -1, the last day of 1969.
std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
    const std::int64_t quotient = value / divisor;
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

// Whole seconds toward zero; NaN counts as 0 and values beyond the 64-bit
// range as its ends.
std::int64_t whole_seconds(double instant) {
    // NaN and values out of range must be caught before the cast, which is undefined for them.
    if (std::isnan(instant)) {
        return 0;
    }
    // 2^63 is exact as a double, while the largest 64-bit integer is not. The upper test therefore
    // includes the limit, and the lower one lets -2^63 itself through, since it fits.
    constexpr double limit = 9'223'372'036'854'775'808.0;  // 2^63
    if (instant >= limit) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (instant < -limit) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(instant);
}

// One stretch of a zone's history with one offset: UTC seconds [begin, end).
struct OffsetRange {
    std::int64_t begin = 0;
    std::int64_t end = 0;
    std::int64_t offset = 0;
};

// The stretches of the zones in use, read from the tz library once each: a
// conversion is then a search. The library works each one out from the
// rules, which costs microseconds where it reads the text data (Windows).
// One cache per thread, so that no lock is taken; each stays small.
class OffsetCache {
public:
    [[nodiscard]] OffsetRange at(const date::time_zone& zone, std::int64_t utc_seconds) {
        std::vector<OffsetRange>& ranges = ranges_of(zone);
        const auto after = std::upper_bound(ranges.begin(), ranges.end(), utc_seconds,
                                            [](std::int64_t value, const OffsetRange& range) {
                                                return value < range.begin;
                                            });
        if (after != ranges.begin() && utc_seconds < std::prev(after)->end) {
            return *std::prev(after);
        }
        const date::sys_info info = zone.get_info(date::sys_seconds(seconds(utc_seconds)));
        const OffsetRange range{info.begin.time_since_epoch().count(), info.end.time_since_epoch().count(),
                                info.offset.count()};
        if (ranges.size() >= max_ranges) {
            ranges.clear();
            ranges.push_back(range);
        } else {
            ranges.insert(after, range);
        }
        return range;
    }

private:
    static constexpr std::size_t max_zones = 16;
    static constexpr std::size_t max_ranges = 512;

    std::vector<OffsetRange>& ranges_of(const date::time_zone& zone) {
        for (auto& [known, ranges] : zones_) {
            if (known == &zone) {
                return ranges;
            }
        }
        if (zones_.size() >= max_zones) {
            zones_.clear();
        }
        return zones_.emplace_back(&zone, std::vector<OffsetRange>{}).second;
    }

    std::vector<std::pair<const date::time_zone*, std::vector<OffsetRange>>> zones_;
};

OffsetRange offset_at(const date::time_zone& zone, std::int64_t utc_seconds) {
    thread_local OffsetCache cache;
    return cache.at(zone, utc_seconds);
}

// The earliest instant at which the zone's clocks read `local_seconds`, none
// when they skip it. Every offset lies within a day of UTC, so the stretches
// from a day before to a day after hold every instant that reads it.
std::optional<std::int64_t> first_instant_reading(const date::time_zone& zone, std::int64_t local_seconds) {
    const std::int64_t last = local_seconds + seconds_per_day;
    for (std::int64_t at = local_seconds - seconds_per_day; at <= last;) {
        const OffsetRange range = offset_at(zone, at);
        const std::int64_t candidate = local_seconds - range.offset;
        if (candidate >= range.begin && candidate < range.end) {
            return candidate;
        }
        if (range.end <= at) {
            break;
        }
        at = range.end;
    }
    return std::nullopt;
}

// Expects 0 to 99; 7 gives "07".
void append_two_digits(std::string& out, int value) {
    out.push_back(static_cast<char>('0' + value / 10));
    out.push_back(static_cast<char>('0' + value % 10));
}

}  // namespace

struct ZoneAccess {
    static const date::time_zone* database_zone(const Zone& zone) {
        if (zone.entry_ == nullptr) {
            return nullptr;
        }
        if (zone.entry_->zone != nullptr) {
            return zone.entry_->zone;
        }
        return single_zones().rules_of(zone.entry_);
    }
};

Zone Zone::utc() {
    // Looked up once; null after a failed load, which the conversions treat as offset zero.
    static const ZoneEntry* const entry = find_zone("UTC");
    return Zone(entry);
}

std::optional<Zone> Zone::parse(std::string_view name) {
    if (const ZoneEntry* entry = find_zone(name)) {
        return Zone(entry);
    }
    return std::nullopt;
}

// A zone parsed from a link keeps the link's name, not its target's.
std::string_view Zone::name() const { return entry_ != nullptr ? entry_->name : "UTC"; }

bool is_zone_name(std::string_view name) { return find_zone(name) != nullptr; }

std::optional<std::string> zone_database_error() {
    // A zone folder whose own file of UTC is a compiled zone is one that the
    // database loads from; only when it is not is the whole database loaded
    // to learn why.
    if (!database_loaded.load(std::memory_order_acquire) && single_zones().load("UTC") != nullptr) {
        return std::nullopt;
    }
    return database().error;
}

Zone system_time_zone() {
    // The name is read through a cache that asks the zone database only when
    // the system's setting reads differently; while the name is the one this
    // thread saw last, so is the zone, and nothing is copied or searched.
    thread_local std::optional<std::string> name;
    thread_local std::optional<Zone> zone;
    if (update_system_zone_name(&is_zone_name, name) || !zone) {
        zone = name ? Zone::parse(*name) : std::nullopt;
        if (!zone) {
            zone = Zone::utc();
        }
    }
    return *zone;
}

Zone schedule_zone(const Preferences& prefs, Zone system_zone) {
    if (prefs.mode == Mode::Sun && prefs.location) {
        // A place whose zone name is unknown falls through to the system zone.
        if (const std::optional<Zone> zone = Zone::parse(prefs.location->time_zone)) {
            return *zone;
        }
    }
    return system_zone;
}

double local_time_to_instant(std::int32_t minutes, CalendarDate date, Zone zone) {
    const std::int64_t day = days_since_epoch(date);
    const std::int64_t local_seconds = day * seconds_per_day + std::int64_t{minutes} * 60;
    const date::time_zone* database_zone = ZoneAccess::database_zone(zone);
    if (database_zone == nullptr) {
        return static_cast<double>(local_seconds);
    }
    for (int i = 0; i < skipped_time_tries; ++i) {
        // A repeated time gives its first occurrence.
        if (const auto instant = first_instant_reading(*database_zone, local_seconds + std::int64_t{i} * 60)) {
            return static_cast<double>(*instant);
        }
    }
    // The zone skips more than three hours here (a whole day, when it moved
    // across the date line): read the clock time as UTC.
    return static_cast<double>(local_seconds);
}

std::optional<CalendarDate> date_plus_days(CalendarDate date, std::int64_t count) {
    if (!date.ok()) {
        return std::nullopt;
    }
    const std::int64_t day = days_since_epoch(date);
    const std::int64_t span = (last_day - first_day).count();
    // The span test comes first so that day + count cannot overflow.
    if (count > span || count < -span || !in_calendar(day + count)) {
        return std::nullopt;
    }
    return CalendarDate(sys_days(days(day + count)));
}

std::optional<LocalDateTime> local_date_time(double instant, Zone zone) {
    const std::int64_t utc_seconds = whole_seconds(instant);
    if (!in_calendar(floor_div(utc_seconds, seconds_per_day))) {
        return std::nullopt;
    }
    std::int64_t offset = 0;
    if (const date::time_zone* database_zone = ZoneAccess::database_zone(zone)) {
        offset = offset_at(*database_zone, utc_seconds).offset;
    }
    const std::int64_t local_seconds = utc_seconds + offset;
    const std::int64_t day = floor_div(local_seconds, seconds_per_day);
    if (!in_calendar(day)) {
        return std::nullopt;
    }
    const std::int64_t second_of_day = local_seconds - day * seconds_per_day;
    return LocalDateTime{
        CalendarDate(sys_days(days(day))),
        static_cast<int>(second_of_day / 3600),
        static_cast<int>(second_of_day / 60 % 60),
        static_cast<int>(second_of_day % 60),
    };
}

// Seconds are dropped, not rounded.
std::string format_hh_mm(const LocalDateTime& local) {
    std::string text;
    text.reserve(5);
    append_two_digits(text, local.hour);
    text.push_back(':');
    append_two_digits(text, local.minute);
    return text;
}

std::string format_local_time(const Preferences& prefs, Zone system_zone, double instant) {
    const std::optional<LocalDateTime> local = local_date_time(instant, schedule_zone(prefs, system_zone));
    // An instant outside the calendar gives an empty text.
    return local ? format_hh_mm(*local) : std::string();
}

std::chrono::weekday weekday_of(CalendarDate date) { return std::chrono::weekday(sys_days(date)); }

unsigned day_of_year(CalendarDate date) {
    const auto first = sys_days(date.year() / std::chrono::January / 1);
    // Counts from 1, so 1 February gives 32.
    return static_cast<unsigned>((sys_days(date) - first).count() + 1);
}

unsigned days_in_year(CalendarDate date) { return date.year().is_leap() ? 366U : 365U; }

std::int64_t days_since_epoch(CalendarDate date) { return sys_days(date).time_since_epoch().count(); }

}  // namespace tawnlit
