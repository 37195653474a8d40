#include <array>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "system_time.h"
#include "system_time_linux.h"
#include "tawnlit/schedule/clock.h"

namespace tawnlit {

namespace {

// The texts are read into a buffer of the caller's, so that a source that
// reads as before costs no allocation.
using SourceBuffer = std::array<char, 4096>;

std::optional<std::string_view> read_link(const std::filesystem::path& link, SourceBuffer& buffer) {
    const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) == buffer.size()) {
        return std::nullopt;
    }
    return std::string_view(buffer.data(), static_cast<std::size_t>(length));
}

// The first line of a small file, without its line end; at most 4 KiB are read.
std::optional<std::string_view> read_first_line(const std::filesystem::path& path,
                                                SourceBuffer& buffer) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    ssize_t length = 0;
    do {
        length = ::read(fd, buffer.data(), buffer.size());
    } while (length < 0 && errno == EINTR);
    ::close(fd);
    if (length <= 0) {
        return std::nullopt;
    }
    const std::string_view text(buffer.data(), static_cast<std::size_t>(length));
    return text.substr(0, text.find_first_of("\r\n"));
}

}  // namespace

namespace {

enum class ZoneSource { tz_variable, localtime_link, timezone_file };
// The order is the precedence, and the cache matches its remembered texts to sources by position
// in this array.
constexpr std::array<ZoneSource, 3> zone_sources{ZoneSource::tz_variable, ZoneSource::localtime_link,
                                                 ZoneSource::timezone_file};

// The raw text of one source: TZ's value, the link's target, or the file's
// first line; none when the source is missing. The text lives in `sources` or
// in `buffer`.
std::optional<std::string_view> read_source(ZoneSource source, const SystemZoneSources& sources,
                                            SourceBuffer& buffer) {
    switch (source) {
        case ZoneSource::tz_variable:
            if (sources.tz_variable) {
                return std::string_view(*sources.tz_variable);
            }
            return std::nullopt;
        case ZoneSource::localtime_link:
            return read_link(sources.localtime_link, buffer);
        case ZoneSource::timezone_file:
            return read_first_line(sources.timezone_file, buffer);
    }
    return std::nullopt;
}

// The zone name that a source's raw text gives, before `accept` judges it.
std::optional<std::string_view> name_in(ZoneSource source, std::string_view raw) {
    switch (source) {
        case ZoneSource::tz_variable:
            if (raw.starts_with(':')) {
                raw.remove_prefix(1);
            }
            return raw;
        case ZoneSource::localtime_link: {
            constexpr std::string_view marker = "zoneinfo/";
            // The last marker counts, so whatever leads up to the database folder is dropped:
            // "/usr/share/zoneinfo/Europe/Berlin" gives "Europe/Berlin", and a relative link works
            // alike.
            const std::size_t at = raw.rfind(marker);
            if (at == std::string_view::npos) {
                return std::nullopt;
            }
            return raw.substr(at + marker.size());
        }
        case ZoneSource::timezone_file:
            return raw;
    }
    return std::nullopt;
}

std::optional<std::string> accepted_name(ZoneSource source, std::optional<std::string_view> raw,
                                         bool (*accept)(std::string_view name)) {
    if (!raw) {
        return std::nullopt;
    }
    const std::optional<std::string_view> name = name_in(source, *raw);
    if (name && accept(*name)) {
        return std::string(*name);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> find_system_zone_name(const SystemZoneSources& sources,
                                                 bool (*accept)(std::string_view name)) {
    SourceBuffer buffer;
    for (const ZoneSource source : zone_sources) {
        if (std::optional<std::string> name =
                accepted_name(source, read_source(source, sources, buffer), accept)) {
            return name;
        }
    }
    return std::nullopt;
}

const std::optional<std::string>& SystemZoneNameCache::answer(const SystemZoneSources& sources,
                                                              bool (*accept)(std::string_view name)) {
    if (accept != accept_) {
        accept_ = accept;
        raw_.clear();
    }
    // The answer depends only on the raw texts of the sources read up to the
    // accepted one; while they read as before, so does the answer, and the
    // zone database is not asked again.
    SourceBuffer buffer;
    bool changed = false;
    for (std::size_t index = 0; index < zone_sources.size(); ++index) {
        const std::optional<std::string_view> raw = read_source(zone_sources[index], sources, buffer);
        if (!changed && index < raw_.size() && raw == raw_[index]) {
            if (index + 1 == raw_.size()) {
                return name_;
            }
            continue;
        }
        if (!changed) {
            changed = true;
            raw_.resize(index);
        }
        name_ = accepted_name(zone_sources[index], raw, accept);
        raw_.emplace_back(raw);
        if (name_) {
            return name_;
        }
    }
    return name_;
}

std::optional<std::string> SystemZoneNameCache::find(const SystemZoneSources& sources,
                                                     bool (*accept)(std::string_view name)) {
    const std::lock_guard lock(mutex_);
    return answer(sources, accept);
}

bool SystemZoneNameCache::update(const SystemZoneSources& sources,
                                 bool (*accept)(std::string_view name),
                                 std::optional<std::string>& name) {
    const std::lock_guard lock(mutex_);
    const std::optional<std::string>& now = answer(sources, accept);
    if (now == name) {
        return false;
    }
    name = now;
    return true;
}

namespace {

SystemZoneNameCache& system_zone_name_cache() {
    static SystemZoneNameCache cache;
    return cache;
}

// The system's sources with TZ as it is now; kept per thread, so that a TZ
// that reads as before is copied into the text it already has.
const SystemZoneSources& system_zone_sources() {
    thread_local SystemZoneSources sources{std::nullopt, "/etc/localtime", "/etc/timezone"};
    if (const char* tz = std::getenv("TZ")) {
        if (sources.tz_variable) {
            sources.tz_variable->assign(tz);
        } else {
            sources.tz_variable.emplace(tz);
        }
    } else {
        sources.tz_variable.reset();
    }
    return sources;
}

}  // namespace

std::optional<std::string> read_system_zone_name(bool (*accept)(std::string_view name)) {
    return system_zone_name_cache().find(system_zone_sources(), accept);
}

bool update_system_zone_name(bool (*accept)(std::string_view name), std::optional<std::string>& name) {
    return system_zone_name_cache().update(system_zone_sources(), accept, name);
}

double now_unix_seconds() {
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) {
        return 0.0;
    }
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace tawnlit
