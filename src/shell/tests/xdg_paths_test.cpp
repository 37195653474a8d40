/*
 * Checks which configuration folder is picked for a table of environments, each handed to the code
 * under test through a lookup function.
 */
#include "xdg_paths.h"

#include <gtest/gtest.h>

#include <map>

namespace tawnlit::shell {
namespace {

TEST(XdgConfigHome, PrefersAnAbsoluteConfigHomeThenTheHomeFolder) {
    struct Case {
        // The transparent std::less<> lets find take a string_view without building a std::string.
        std::map<std::string, std::string, std::less<>> environment;
        std::optional<std::string> folder;
    };
    // A relative or empty XDG_CONFIG_HOME counts as unset and gives way to HOME plus .config; a
    // relative or empty HOME then yields no folder.
    const Case cases[] = {
        {{{"XDG_CONFIG_HOME", "/cfg"}, {"HOME", "/home/u"}}, "/cfg"},
        {{{"XDG_CONFIG_HOME", "relative/cfg"}, {"HOME", "/home/u"}}, "/home/u/.config"},
        {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.config"},
        {{{"HOME", "/home/u"}}, "/home/u/.config"},
        {{{"HOME", "relative"}}, std::nullopt},
        {{{"HOME", ""}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto lookup = [&](std::string_view name) -> std::optional<std::string> {
            // A variable set to nothing comes back as an empty string, an absent one as nullopt.
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? std::nullopt : std::optional(found->second);
        };
        const auto folder = xdg_config_home(lookup);
        SCOPED_TRACE(c.folder.value_or("(none)"));
        if (c.folder) {
            ASSERT_TRUE(folder.has_value()) << folder.error();
            EXPECT_EQ(*folder, std::filesystem::path(*c.folder));
        } else {
            EXPECT_FALSE(folder.has_value());
        }
    }
}

}  // namespace
}  // namespace tawnlit::shell
