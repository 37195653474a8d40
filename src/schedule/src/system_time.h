// What the platform says about time: the precise clock (clock.h) and the
// computer's zone name, plus the pure conversions that the Windows adapter
// needs, kept here so that every build tests them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tawnlit {

// The computer's time-zone name, only when `accept` takes it; none when the
// platform gives no name that it takes. Reports nothing. Any thread.
[[nodiscard]] std::optional<std::string> read_system_zone_name(bool (*accept)(std::string_view name));

// Whether read_system_zone_name's answer now differs from `name`, the caller's
// last answer; if so `name` becomes it. On Linux it allocates nothing while the
// sources read as before. Any thread; `name` belongs to the caller.
[[nodiscard]] bool update_system_zone_name(bool (*accept)(std::string_view name),
                                           std::optional<std::string>& name);

// Unix seconds of a Windows file time (100-nanosecond intervals since
// 1601-01-01 00:00 UTC); 0 for times before 1970. Pure.
[[nodiscard]] double unix_seconds_from_file_time(std::int64_t file_time);

}  // namespace tawnlit

// The display layer has a conversion of the same name and form; this one has a
// namespace of its own so that a program linking both layers has one
// definition of each.
namespace tawnlit::system_time {

// UTF-8 of UTF-16 text; an unpaired surrogate becomes U+FFFD. Pure.
[[nodiscard]] std::string utf16_to_utf8(std::u16string_view text);

}  // namespace tawnlit::system_time
