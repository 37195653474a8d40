// A session killed while it tinted the screens, whose baseline file is then
// damaged, and the starts after it: the program below its toolkit shell (the
// real setup, crash recovery, backend and engine over the recording shell)
// against a real X server (Xorg with the dummy driver and two outputs).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command_test_support.h"
#include "support/killed_session.h"
#include "support/xorg_fixture.h"
#include "tawnlit/core.h"
#include "tawnlit/model/preferences_file.h"
#include "tawnlit/setup/setup.h"

namespace tawnlit {
namespace {

namespace fs = std::filesystem;
using testing_support::Gammas;

constexpr double start_instant = 1'750'000'000.0;
constexpr double tick_seconds = 0.25;
constexpr double tint_kelvin = 4000.0;

// The identity ramp of one output as the X server keeps it, red, green, blue.
std::vector<std::uint16_t> identity_values() {
    std::vector<std::uint16_t> values(768);
    for (std::size_t j = 0; j < values.size(); ++j) {
        values[j] = static_cast<std::uint16_t>((j % 256) * 257);
    }
    return values;
}

// The identity scaled by these gains, rounded as the ramps are.
std::vector<std::uint16_t> tinted_identity(const ChannelGains& gains) {
    const std::array<double, 3> channel{gains.red, gains.green, gains.blue};
    std::vector<std::uint16_t> values = identity_values();
    for (std::size_t j = 0; j < values.size(); ++j) {
        values[j] = static_cast<std::uint16_t>(std::round(values[j] * channel[j / 256]));
    }
    return values;
}

Gammas both(const std::vector<std::uint16_t>& values) {
    return {{"DUMMY0", values}, {"DUMMY1", values}};
}

std::string zero_ramp_list() {
    std::string out = "[0";
    for (int i = 1; i < 768; ++i) out += ",0";
    return out + "]";
}

// The damaged baseline files, each leaving no usable ramp for the outputs.
struct Damage {
    const char* what;
    std::string content;
};

std::vector<Damage> damages() {
    std::string other = "[0";
    for (int i = 1; i < 768; ++i) other += "," + std::to_string((i % 256) * 257);
    other += "]";
    return {
        {"garbage", "garbage"},
        {"empty", ""},
        {"all zero", R"({"version":1,"displays":{"DUMMY0":)" + zero_ramp_list() + R"(,"DUMMY1":)" +
                         zero_ramp_list() + "}}"},
        {"a key of another display only", R"({"version":1,"displays":{"HDMI-9":)" + other + "}}"},
    };
}

class SetupXorgTest : public testing_support::ProgramDisplayTest {
protected:
    [[nodiscard]] fs::path folder() const { return roaming_.path() / "app.tawnlit.desktop"; }
    [[nodiscard]] fs::path display_dir() const { return folder() / "display"; }
    [[nodiscard]] fs::path marker() const { return folder() / "session.active"; }

    // The warm colour that the killed session and the active starts show.
    [[nodiscard]] static ChannelGains tint() {
        return kelvin_to_gains(tint_kelvin, 1.0, TAWNLIT_RED_STYLE_WARM);
    }

    // A session that tints both outputs and is killed, leaving its marker and
    // then a damaged baseline file behind.
    void crash_while_tinted(const std::string& damaged_file) {
        fs::create_directories(folder());
        std::ofstream{marker()};
        const ChannelGains gains = tint();
        const auto killed = testing_support::apply_in_a_killed_process(
            TAWNLIT_APPLY_AND_WAIT, server_->display_name(), display_dir(),
            {std::to_string(gains.red), std::to_string(gains.green), std::to_string(gains.blue)});
        ASSERT_TRUE(killed.has_value()) << killed.error();
        ASSERT_NE(probe_->read(), original_) << "the killed session tinted nothing";
        std::ofstream(display_dir() / "windows-gamma-baseline.json", std::ios::trunc)
            << damaged_file;
    }

    void write_preferences(bool paused) {
        Preferences prefs = testing::active_preferences(Mode::Manual);
        prefs.manual.kelvin = tint_kelvin;
        prefs.paused_until_resume = paused;
        ASSERT_FALSE(save_preferences(prefs, folder(), true).has_value());
    }

    // The real setup over a new recording shell; the test runs the ticks.
    void start() {
        shell_ = std::make_shared<testing::FakeShell>();
        shell_->roaming = roaming_.path();
        shell_->add_window("settings", {920, 700});
        shell_->add_window("panel", {360, 620});
        SetupServices services;
        services.arguments = {"/usr/bin/tawnlit", "--background"};
        services.clock = clock_;
        services.updaters = std::make_shared<testing::FakeUpdaterFactory>(
            std::make_shared<testing::UpdaterScript>());
        services.read_system_zone = [] { return testing::zone_named("Europe/Berlin"); };
        services.start_ticker = [](TickerParts) -> std::expected<void, std::string> { return {}; };
        ASSERT_TRUE(setup_app(*shell_, services).has_value());
    }

    [[nodiscard]] Engine& engine() {
        auto guard = shell_->states().engine->lock();
        EXPECT_TRUE(guard.has_value());
        return **guard;
    }

    void ticks(int count) {
        for (int i = 0; i < count; ++i) {
            engine().tick(clock_->now_unix_seconds());
            clock_->advance(tick_seconds);
        }
    }

    // "Quit Tawnlit" in the tray menu, then the end of the process, which
    // releases the engine and its backend.
    void quit() {
        shell_->choose_menu_item("quit");
        EXPECT_EQ(shell_->exit_status, 0);
        shell_.reset();
    }

    testing::TempDir roaming_;
    std::shared_ptr<testing::ManualClock> clock_ =
        std::make_shared<testing::ManualClock>(start_instant);
    std::shared_ptr<testing::FakeShell> shell_;
};

// What the screens show while a session runs: nothing of it when paused, else
// the tint over the identity, never over what the killed session left.
TEST_F(SetupXorgTest, AfterACrashWithADamagedFileTheOutputsAreNeutralFromTheStartOn) {
    for (const Damage& damage : damages()) {
        for (const bool paused : {true, false}) {
            SCOPED_TRACE(std::string(damage.what) + (paused ? ", paused" : ", active"));
            probe_->set_distinct();
            std::error_code ignored;
            fs::remove_all(folder(), ignored);
            crash_while_tinted(damage.content);
            write_preferences(paused);
            // What a running session shows: the identity, or the colour over it.
            const auto running = [&] {
                const std::optional<ChannelGains> applied = engine().applied;
                return paused || !applied ? both(identity_values())
                                          : both(tinted_identity(*applied));
            };

            start();
            EXPECT_EQ(probe_->read(), both(identity_values()))
                << "not neutral before the first tick";
            EXPECT_EQ(engine().notice, std::string(colors_reset_notice));
            ticks(1);
            EXPECT_EQ(probe_->read(), running());
            ticks(5);  // past the fade
            EXPECT_EQ(engine().applied.has_value(), !paused);
            EXPECT_EQ(probe_->read(), running());
            quit();
            EXPECT_EQ(probe_->read(), both(identity_values()));
            EXPECT_FALSE(fs::exists(marker()));

            // The next start took the identity as the originals, and says nothing.
            start();
            EXPECT_FALSE(engine().notice.has_value());
            ticks(6);
            EXPECT_EQ(probe_->read(), running());
            quit();
            EXPECT_EQ(probe_->read(), both(identity_values()));
        }
    }
}

// A crash whose baseline file is intact gives the outputs their own ramps back
// and resets nothing.
TEST_F(SetupXorgTest, AfterACrashWithAnIntactFileTheOutputsGetTheirOwnRampsBack) {
    fs::create_directories(folder());
    std::ofstream{marker()};
    const ChannelGains gains = tint();
    ASSERT_TRUE(
        testing_support::apply_in_a_killed_process(
            TAWNLIT_APPLY_AND_WAIT, server_->display_name(), display_dir(),
            {std::to_string(gains.red), std::to_string(gains.green), std::to_string(gains.blue)})
            .has_value());
    write_preferences(/*paused=*/true);

    start();
    EXPECT_EQ(probe_->read(), original_);
    EXPECT_FALSE(engine().notice.has_value());
    ticks(6);
    quit();
    EXPECT_EQ(probe_->read(), original_);
}

}  // namespace
}  // namespace tawnlit
