/*
 * Checks the configuration constants and the functions that derive something from them: the policy
 * text, the command permissions, the built-in icon images, the loaded window icon and the
 * assembled context. Most expectations are written out as literal values, so a deliberate change
 * to the configuration has to be repeated here. The icon tests work on real image data and first
 * assert the sizes that their unchecked indexing relies on.
 */
#include "tawnlit/config/app_config.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tawnlit/config/embedded_assets.h"

namespace {

using tawnlit::panel_window_config;
using tawnlit::settings_window_config;

TEST(AppConfigTest, WindowsDifferWhereThePanelIsAPopUp) {
    struct Case {
        const char* what;
        bool settings;
        bool panel;
    };
    const std::array cases{
        Case{"decorations", settings_window_config.decorations, panel_window_config.decorations},
        Case{"resizable", settings_window_config.resizable, panel_window_config.resizable},
        Case{"always on top", settings_window_config.always_on_top, panel_window_config.always_on_top},
        Case{"taskbar button", settings_window_config.taskbar_button,
             panel_window_config.taskbar_button},
        Case{"centred", settings_window_config.centred, panel_window_config.centred},
        Case{"visible at start", settings_window_config.visible, panel_window_config.visible},
        Case{"takes the focus", settings_window_config.focus, panel_window_config.focus},
    };
    // Rows match the cases above by position, the settings window first and the panel second. A
    // case inserted above needs its pair at the same place here.
    const std::array<std::pair<bool, bool>, 7> expected{{
        {true, false}, {true, false}, {false, true}, {true, false},
        {true, false}, {false, false}, {true, true},
    }};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Adds the property's name to a failure message, which would otherwise show only two
        // differing booleans.
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(cases[i].settings, expected[i].first);
        EXPECT_EQ(cases[i].panel, expected[i].second);
    }
    EXPECT_EQ(settings_window_config.label, "settings");
    EXPECT_EQ(settings_window_config.page, "settings.html");
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(settings_window_config.size, (tawnlit::WindowExtent{920, 700}));
    // Comparing an optional with a plain value also requires that it holds one, so a missing
    // minimum size fails here.
    EXPECT_EQ(settings_window_config.min_size, (tawnlit::WindowExtent{800, 600}));
    EXPECT_EQ(panel_window_config.label, "panel");
    EXPECT_EQ(panel_window_config.page, "panel.html");
    EXPECT_EQ(panel_window_config.size, (tawnlit::WindowExtent{360, 620}));
    EXPECT_FALSE(panel_window_config.min_size);
}

// The whole header value is compared, which fixes the order of directives and sources as well as
// the separators.
TEST(AppConfigTest, PolicyListsTheFiveDirectivesThenTheScriptSources) {
    const std::vector<std::string> scripts{"'sha256-AAA='", "'sha256-BBB='"};
    const std::vector<std::string> page{"'sha256-CCC='"};
    // With the defaults, no page hashes are added and the command origin is the built-in one.
    EXPECT_EQ(tawnlit::content_security_policy(scripts),
              "default-src 'self'; style-src 'self'; font-src 'self'; img-src 'self' data:; "
              "connect-src ipc: tawnlit://ipc; script-src 'self' 'sha256-AAA=' 'sha256-BBB='");
    // A different origin replaces only the second source of connect-src; "ipc:" stays. The page's
    // hash comes after both script hashes.
    EXPECT_EQ(tawnlit::content_security_policy(scripts, page, "http://channel.local"),
              "default-src 'self'; style-src 'self'; font-src 'self'; img-src 'self' data:; "
              "connect-src ipc: http://channel.local; script-src 'self' 'sha256-AAA=' "
              "'sha256-BBB=' 'sha256-CCC='");
}

// The allowed rows name each of the nine granted commands at least once. The refused rows vary one
// thing at a time: an unlisted command, an empty name, a change of case, a trailing space, or an
// unknown or empty window label.
TEST(AppConfigTest, PagesReachOnlyTheProgramsOwnCommands) {
    struct Case {
        const char* window;
        const char* command;
        bool allowed;
    };
    constexpr std::array cases{
        Case{"settings", "act", true},
        Case{"panel", "act", true},
        Case{"settings", "window", true},
        Case{"panel", "get_state", true},
        Case{"settings", "open_link", true},
        Case{"panel", "panel_height", true},
        Case{"settings", "check_update", true},
        Case{"settings", "search_cities", true},
        Case{"settings", "suggested_city", true},
        Case{"panel", "install_update", true},
        // The shell's own facilities stay closed to the pages.
        Case{"settings", "updater_check", false},
        Case{"settings", "autostart_enable", false},
        Case{"panel", "register_shortcut", false},
        Case{"settings", "open_url", false},
        Case{"settings", "", false},
        Case{"settings", "Act", false},
        Case{"settings", "act ", false},
        Case{"other", "act", false},
        Case{"", "get_state", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.window) + " " + c.command);
        EXPECT_EQ(tawnlit::page_may_invoke(c.window, c.command), c.allowed);
    }
}

// The width and height from a PNG's header.
std::pair<int, int> png_dimensions(std::span<const std::uint8_t> png) {
    // Reads four bytes, most significant first. Each is widened to an unsigned 32-bit value before
    // the shift, so a high first byte does not overflow a signed int. The bytes 0, 0, 1, 0 give
    // 256.
    auto be32 = [&](std::size_t at) {
        return static_cast<int>((std::uint32_t{png[at]} << 24) | (std::uint32_t{png[at + 1]} << 16) |
                                (std::uint32_t{png[at + 2]} << 8) | std::uint32_t{png[at + 3]});
    };
    // A PNG opens with an 8-byte signature, then the header chunk's 4-byte length and 4-byte type,
    // which puts the width at offset 16 and the height at 20. The caller must make sure that 24
    // bytes are there.
    return {be32(16), be32(20)};
}

TEST(AppConfigTest, IconImagesArePngsOfTheirStatedSizes) {
    std::span<const tawnlit::IconImage> images = tawnlit::icon_images();
    // Must stop the test on a mismatch, since the loop indexes both lists with the same counter.
    ASSERT_EQ(images.size(), tawnlit::icon_config.image_sizes.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(images[i].size);
        EXPECT_EQ(images[i].size, tawnlit::icon_config.image_sizes[i]);
        // Guards the header read below, which reaches up to byte 23.
        ASSERT_GT(images[i].png.size(), 24u);
        // The first signature byte is not a letter, so the comparison starts at the second.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(images[i].png.data()) + 1, 3), "PNG");
        EXPECT_EQ(png_dimensions(images[i].png), std::make_pair(images[i].size, images[i].size));
    }
}

TEST(AppConfigTest, DefaultIconLoadsAsRgbaWithATransparentCornerAndACreamSun) {
    std::optional<tawnlit::WindowIcon> icon = tawnlit::load_default_window_icon();
    ASSERT_TRUE(icon);
    ASSERT_GT(icon->width, 0);
    ASSERT_GT(icon->height, 0);
    // Stops the test before the lambda below indexes a buffer of the wrong length.
    ASSERT_EQ(icon->rgba.size(), static_cast<std::size_t>(icon->width * icon->height * 4));
    // Returns red, green, blue and alpha of one pixel. In an icon 32 pixels wide, pixel (16, 4)
    // starts at byte (4 * 32 + 16) * 4 = 576.
    auto pixel = [&](int x, int y) {
        const std::size_t at = (static_cast<std::size_t>(y) * icon->width + x) * 4;
        return std::array{icon->rgba[at], icon->rgba[at + 1], icon->rgba[at + 2], icon->rgba[at + 3]};
    };
    // The rounded corner lets the background through.
    EXPECT_LT(pixel(0, 0)[3], 64);
    // The sun's middle is an opaque cream: bright, red before blue.
    const auto sun = pixel(icon->width / 2, icon->height / 2);
    EXPECT_EQ(sun[3], 255);
    EXPECT_GT(sun[0], 230);
    EXPECT_GE(sun[0], sun[2]);
    // The amber top edge: red well above blue, which a swapped channel order would invert.
    const auto edge = pixel(icon->width / 2, icon->height / 8);
    EXPECT_EQ(edge[3], 255);
    EXPECT_GT(edge[0], edge[2] + 60);
}

TEST(AppConfigTest, ContextCarriesTheConfigurationTheIconAndTheTable) {
    const tawnlit::EmbeddedAssets& assets = tawnlit::embedded_assets();
    // Calls the thread's body directly on the test's own thread; no thread is needed to check what
    // it returns.
    tawnlit::AppContext context = tawnlit::context_thread_body(assets);
    EXPECT_EQ(context.package.product_name, "Tawnlit");
    EXPECT_EQ(context.package.identifier, "app.tawnlit.desktop");
    EXPECT_EQ(context.package.version, "1.1.0");
    EXPECT_EQ(context.settings.label, "settings");
    EXPECT_EQ(context.panel.label, "panel");
    EXPECT_EQ(context.updater.install_mode, "passive");
    EXPECT_TRUE(context.updater.endpoint.ends_with("/updates/desktop/latest.json"));
    EXPECT_EQ(context.icons.resource_id, 32512);
    EXPECT_TRUE(context.default_window_icon);
    // Compares addresses, because the context must point to the table it was given and not to
    // another with equal contents.
    EXPECT_EQ(context.assets, &assets);
}

}  // namespace
