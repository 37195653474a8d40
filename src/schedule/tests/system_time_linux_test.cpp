/*
 * Checks how the computer's time zone name is found on Linux from the TZ variable, the localtime
 * link and the timezone file, tried in that order until the filter accepts a name. The fixture
 * gives each test a scratch folder that stands in for the real files. One table looks up every row
 * afresh. The other drives a single cache through a sequence of changes, comparing its answers
 * with the uncached lookup and counting how often the filter is asked.
 */
#include "system_time_linux.h"

#include <filesystem>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

namespace tawnlit {
namespace {

namespace fs = std::filesystem;

// Matches exactly, letter case included, so "asia/tokyo" is refused. With three fixed names the
// results do not depend on the zones installed on the computer.
bool known_zone(std::string_view name) {
    return name == "UTC" || name == "Europe/Berlin" || name == "Asia/Tokyo";
}

class SystemZoneLinuxTest : public testing::Test {
protected:
    void SetUp() override {
        // The random suffix keeps test processes that run at the same time out of each other's
        // folder.
        root_ = fs::temp_directory_path() / ("tawnlit-zone-" + std::to_string(std::random_device()()));
        fs::create_directories(root_);
    }
    void TearDown() override {
        // With an error code, remove_all reports a failed cleanup here instead of throwing out of
        // TearDown.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    fs::path root_;
};

TEST_F(SystemZoneLinuxTest, TakesTheFirstSourceThatParses) {
    struct Case {
        const char* what;
        std::optional<std::string> tz;
        std::optional<std::string> link_target;     // none: no link
        std::optional<std::string> regular_file;    // /etc/localtime as a copy instead of a link
        std::optional<std::string> timezone_file;   // none: no file
        std::optional<std::string> expected;
    };
    // A refused source hands over to the next one: the CET rule is no known name, so the answer
    // comes from the timezone file. That file may end in "\n", "\r\n" or nothing, but a blank
    // before the line end stays part of the name, so "Asia/Tokyo \n" gives none.
    const Case cases[] = {
        {"TZ wins", "Asia/Tokyo", "/usr/share/zoneinfo/Europe/Berlin", {}, "UTC\n", "Asia/Tokyo"},
        {"TZ with a leading colon", ":Asia/Tokyo", {}, {}, {}, "Asia/Tokyo"},
        {"TZ that does not parse", "asia/tokyo", "/usr/share/zoneinfo/Europe/Berlin", {}, {}, "Europe/Berlin"},
        {"TZ as a rule, not a name", "CET-1CEST,M3.5.0,M10.5.0/3", {}, {}, "Asia/Tokyo\n", "Asia/Tokyo"},
        {"empty TZ", "", "/usr/share/zoneinfo/Europe/Berlin", {}, {}, "Europe/Berlin"},
        {"an absolute link", {}, "/usr/share/zoneinfo/Europe/Berlin", {}, "UTC", "Europe/Berlin"},
        {"a relative link", {}, "../usr/share/zoneinfo/Asia/Tokyo", {}, {}, "Asia/Tokyo"},
        {"a link outside any zoneinfo folder", {}, "/opt/zones/Europe/Berlin", {}, "UTC\n", "UTC"},
        {"a link to an unknown zone", {}, "/usr/share/zoneinfo/Mars/Base", {}, "Europe/Berlin\r\n", "Europe/Berlin"},
        {"a copied zone file", {}, {}, "TZif2...", "Asia/Tokyo", "Asia/Tokyo"},
        {"a timezone file with blanks", {}, {}, {}, "Asia/Tokyo \n", std::nullopt},
        {"nothing at all", {}, {}, {}, {}, std::nullopt},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder per row, so that no link or file of an earlier row is found by a later one.
        const fs::path dir = root_ / std::to_string(index++);
        fs::create_directories(dir);
        const SystemZoneSources sources{c.tz, dir / "localtime", dir / "timezone"};
        if (c.link_target) {
            // The target need not exist. The relative one leads nowhere useful from here and still
            // gives Asia/Tokyo, so the name has to come from the link's text.
            fs::create_symlink(*c.link_target, sources.localtime_link);
        }
        if (c.regular_file) {
            // Opening a link for writing would write to its target, so no row sets both a link and
            // a regular file. The temporary stream closes at the end of the statement, before the
            // lookup reads the file.
            std::ofstream(sources.localtime_link) << *c.regular_file;
        }
        if (c.timezone_file) {
            std::ofstream(sources.timezone_file) << *c.timezone_file;
        }
        EXPECT_EQ(find_system_zone_name(sources, &known_zone), c.expected);
    }
}

int accept_calls = 0;

bool counted_known_zone(std::string_view name) {
    ++accept_calls;
    return known_zone(name);
}

// Each step changes the sources (or leaves them), then asks the cache: its
// answer is the uncached one, and the zone names are judged again only when
// a source it reads has changed.
TEST_F(SystemZoneLinuxTest, CacheSeesEveryChangeAndJudgesNothingUnchanged) {
    struct Step {
        const char* what;
        std::optional<std::string> tz;
        std::optional<std::string> link_target;    // none: no link
        std::optional<std::string> timezone_file;  // none: no file
        std::optional<std::string> expected;
        int accept_calls;
    };
    // The rows build on each other, so their order matters. The refused link costs 2 calls,
    // Mars/Base and then Europe/Berlin; when only the file changes afterwards it costs 1, because
    // the refusal is remembered. A link made under a winning TZ costs 0, as it is not reached.
    const Step steps[] = {
        {"the first call", {}, "/usr/share/zoneinfo/Europe/Berlin", "UTC\n", "Europe/Berlin", 1},
        {"nothing changed", {}, "/usr/share/zoneinfo/Europe/Berlin", "UTC\n", "Europe/Berlin", 0},
        {"the link replaced", {}, "/usr/share/zoneinfo/Asia/Tokyo", "UTC\n", "Asia/Tokyo", 1},
        {"the link removed", {}, {}, "UTC\n", "UTC", 1},
        {"nothing changed without a link", {}, {}, "UTC\n", "UTC", 0},
        {"the timezone file rewritten", {}, {}, "Asia/Tokyo\n", "Asia/Tokyo", 1},
        {"TZ set", "Europe/Berlin", {}, "Asia/Tokyo\n", "Europe/Berlin", 1},
        {"a link made under a TZ that wins", "Europe/Berlin", "/usr/share/zoneinfo/Asia/Tokyo",
         "Asia/Tokyo\n", "Europe/Berlin", 0},
        {"TZ changed", ":Asia/Tokyo", "/usr/share/zoneinfo/Asia/Tokyo", "UTC\n", "Asia/Tokyo", 1},
        {"TZ unset", {}, "/usr/share/zoneinfo/Asia/Tokyo", "UTC\n", "Asia/Tokyo", 1},
        {"a link to an unknown zone", {}, "/usr/share/zoneinfo/Mars/Base", "Europe/Berlin\n",
         "Europe/Berlin", 2},
        {"nothing changed after a refused link", {}, "/usr/share/zoneinfo/Mars/Base", "Europe/Berlin\n",
         "Europe/Berlin", 0},
        {"the file changed after a refused link", {}, "/usr/share/zoneinfo/Mars/Base", "UTC",
         "UTC", 1},
        {"nothing at all", {}, {}, {}, std::nullopt, 0},
        {"still nothing", {}, {}, {}, std::nullopt, 0},
        {"a TZ that does not parse", "mars", {}, {}, std::nullopt, 1},
        {"the same TZ again", "mars", {}, {}, std::nullopt, 0},
    };
    SystemZoneNameCache cache;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const SystemZoneSources sources{step.tz, root_ / "localtime", root_ / "timezone"};
        // Removes the link itself, not its target, and does nothing if there is none;
        // create_symlink would fail on an existing name. Since link and file are made anew even in
        // the unchanged steps, equal content has to count as unchanged.
        fs::remove(sources.localtime_link);
        if (step.link_target) {
            fs::create_symlink(*step.link_target, sources.localtime_link);
        }
        fs::remove(sources.timezone_file);
        if (step.timezone_file) {
            std::ofstream(sources.timezone_file) << *step.timezone_file;
        }
        // Counts this step's cache lookup alone; the uncached lookup below uses the plain filter
        // and leaves the counter as it is.
        accept_calls = 0;
        EXPECT_EQ(cache.find(sources, &counted_known_zone), step.expected);
        EXPECT_EQ(accept_calls, step.accept_calls);
        EXPECT_EQ(find_system_zone_name(sources, &known_zone), step.expected);
    }
}

}  // namespace
}  // namespace tawnlit
