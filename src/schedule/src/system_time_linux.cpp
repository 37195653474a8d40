#include <cerrno>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

#include "system_time.h"
#include "system_time_linux.h"
#include "tawnlit/schedule/clock.h"

namespace tawnlit {

namespace {

std::optional<std::string> read_link(const std::filesystem::path& link) {
    char buffer[4096];
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (length <= 0 || static_cast<std::size_t>(length) == sizeof buffer) {
        return std::nullopt;
    }
    return std::string(buffer, static_cast<std::size_t>(length));
}

// The first line of a small file, without its line end; at most 4 KiB are read.
std::optional<std::string> read_first_line(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    char buffer[4096];
    ssize_t length = 0;
    do {
        length = ::read(fd, buffer, sizeof buffer);
    } while (length < 0 && errno == EINTR);
    ::close(fd);
    if (length <= 0) {
        return std::nullopt;
    }
    std::string_view text(buffer, static_cast<std::size_t>(length));
    text = text.substr(0, text.find_first_of("\r\n"));
    return std::string(text);
}

}  // namespace

std::optional<std::string> find_system_zone_name(const SystemZoneSources& sources,
                                                 bool (*accept)(std::string_view name)) {
    if (sources.tz_variable) {
        std::string_view name = *sources.tz_variable;
        if (name.starts_with(':')) {
            name.remove_prefix(1);
        }
        if (accept(name)) {
            return std::string(name);
        }
    }
    if (const std::optional<std::string> target = read_link(sources.localtime_link)) {
        constexpr std::string_view marker = "zoneinfo/";
        if (const std::size_t at = target->rfind(marker); at != std::string::npos) {
            const std::string_view name = std::string_view(*target).substr(at + marker.size());
            if (accept(name)) {
                return std::string(name);
            }
        }
    }
    if (const std::optional<std::string> name = read_first_line(sources.timezone_file)) {
        if (accept(*name)) {
            return name;
        }
    }
    return std::nullopt;
}

std::optional<std::string> read_system_zone_name(bool (*accept)(std::string_view name)) {
    const char* tz = std::getenv("TZ");
    return find_system_zone_name(
        SystemZoneSources{tz != nullptr ? std::optional<std::string>(tz) : std::nullopt, "/etc/localtime",
                          "/etc/timezone"},
        accept);
}

double now_unix_seconds() {
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) {
        return 0.0;
    }
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace tawnlit
