// The Linux stand-in for the system zone, with its sources spelled out so that
// tests can point it at their own files.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tawnlit {

struct SystemZoneSources {
    std::optional<std::string> tz_variable;      // the TZ environment variable, when set
    std::filesystem::path localtime_link;        // /etc/localtime
    std::filesystem::path timezone_file;         // /etc/timezone
};

// The first of these that `accept` takes: TZ (a zone name, a leading ':'
// allowed); the name below a "zoneinfo" folder that the localtime link points
// to; the first line of the timezone file. Stops at the first accepted one, so
// the usual call reads one link and nothing else.
[[nodiscard]] std::optional<std::string> find_system_zone_name(const SystemZoneSources& sources,
                                                               bool (*accept)(std::string_view name));

// find_system_zone_name for a caller that asks often (the engine, each tick):
// it reads the same sources, in the same order, but asks `accept` again only
// when a source it read reads differently from the last call, so that a tick
// with nothing changed costs a link read and no zone lookup. A change of any
// source shows at the next call. Any thread.
class SystemZoneNameCache {
public:
    [[nodiscard]] std::optional<std::string> find(const SystemZoneSources& sources,
                                                  bool (*accept)(std::string_view name));
    // find's answer into `name` when it differs from what `name` holds; true
    // when it did. Allocates nothing while the sources read as before and the
    // answer is the one `name` holds.
    [[nodiscard]] bool update(const SystemZoneSources& sources, bool (*accept)(std::string_view name),
                              std::optional<std::string>& name);

private:
    // Under the lock.
    const std::optional<std::string>& answer(const SystemZoneSources& sources,
                                             bool (*accept)(std::string_view name));

    std::mutex mutex_;
    bool (*accept_)(std::string_view) = nullptr;
    // The raw texts of the sources the last call read, up to the one accepted.
    std::vector<std::optional<std::string>> raw_;
    std::optional<std::string> name_;
};

}  // namespace tawnlit
