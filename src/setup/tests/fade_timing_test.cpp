// How long the screen takes to show the schedule once the colours become
// active, through the real setup, dispatcher and engine over the recording
// shell and simulated displays, ticking every 250 ms of injected time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "command_test_support.h"
#include "simulated/simulated_display_system.h"
#include "tawnlit/commands/command_dispatcher.h"
#include "tawnlit/json/json.h"
#include "tawnlit/setup/setup.h"
#include "windows/windows_display_backend.h"

namespace tawnlit {
namespace {

namespace fs = std::filesystem;
using testing::FakeShell;
using testing::instant_at;
using testing::ManualClock;

constexpr double tick_seconds = 0.25;
constexpr const char* zone = "Europe/Berlin";

// The default clock schedule after "Save and activate", on the simulated
// display system, with the page commands at hand.
class FadeTimingTest : public ::testing::Test {
protected:
    void start_at(double instant, std::string_view home = "home") {
        clock->set(instant);
        simulated::SimulatedDisplay display;
        display.adapter_name = "\\\\.\\DISPLAY1";
        display.monitor_id = "\\\\?\\DISPLAY#AAA0001#1";
        display.monitor_string = "Monitor One";
        platform.displays->plug(display);
        platform.magnification->fail_thread_start("no effect here");

        shell->roaming = roaming.path() / home;
        shell->add_window("settings", {920, 700});
        shell->add_window("panel", {360, 620});
        SetupServices services;
        services.arguments = {"/usr/bin/tawnlit"};
        services.clock = clock;
        services.updaters =
            std::make_shared<testing::FakeUpdaterFactory>(std::make_shared<testing::UpdaterScript>());
        services.recover_baselines = [](const fs::path&) { return GammaRecovery{}; };
        services.start_backend = [this](const fs::path& dir, bool fresh_start) {
            return start_display_backend(dir, fresh_start, platform.platform());
        };
        services.read_system_zone = [] { return testing::zone_named(zone); };
        services.start_ticker = [](TickerParts) -> std::expected<void, std::string> { return {}; };
        ASSERT_TRUE(setup_app(*shell, services).has_value());
    }

    void act(std::string_view arguments) {
        auto payload = json::parse(arguments);
        ASSERT_TRUE(payload.has_value()) << arguments;
        bool answered = false;
        CommandInvocation invocation{"act", CommandPayload(std::move(*payload)),
                                     Application{shell, shell->states()},
                                     Responder([&answered](CommandReply) { answered = true; })};
        const CommandDispatcher dispatcher(CommandServices{
            .tasks = std::make_shared<testing::InlineTaskRunner>(),
            .updaters = std::make_shared<testing::FakeUpdaterFactory>(
                std::make_shared<testing::UpdaterScript>()),
            .installer = std::make_shared<testing::FakeInstaller>(),
            .clock = clock,
            .read_system_zone = [] { return testing::zone_named(zone); },
        });
        ASSERT_EQ(dispatcher.dispatch_command(invocation), Dispatch::Handled);
        EXPECT_TRUE(answered);
    }

    // One tick of the ticker at the clock's time, then the clock moves on.
    void tick() {
        auto engine = shell->states().engine->lock();
        ASSERT_TRUE(engine.has_value());
        (*engine)->tick(clock->now_unix_seconds());
        clock->advance(tick_seconds);
    }

    // The gains on the screen, read back from the display's ramp.
    [[nodiscard]] ChannelGains on_screen() {
        const GammaRamp& ramp = platform.displays->display("\\\\.\\DISPLAY1").ramp;
        return {ramp[255] / 65535.0, ramp[511] / 65535.0, ramp[767] / 65535.0};
    }

    // The gains of the schedule's target at the engine's last refresh.
    [[nodiscard]] ChannelGains schedule_gains() {
        auto engine = shell->states().engine->lock();
        const std::optional<ScheduleEvaluation>& evaluation = (*engine)->evaluation;
        EXPECT_TRUE(evaluation.has_value());
        EXPECT_FALSE(evaluation->previous_target.has_value()) << "no ramp between red styles here";
        const RawTarget& target = evaluation->target;
        return kelvin_to_gains(std::min(target.kelvin, 6500.0), target.brightness,
                               static_cast<std::uint32_t>(red_style_code(target)));
    }

    // Ticks until the screen is within 0.02 of the schedule in every channel;
    // the seconds that took from `from`, or none within `limit` seconds.
    [[nodiscard]] std::optional<double> seconds_to_reach_schedule(double from, double limit) {
        while (clock->now_unix_seconds() <= from + limit) {
            const double at = clock->now_unix_seconds();
            tick();
            const ChannelGains screen = on_screen();
            const ChannelGains wanted = schedule_gains();
            if (std::abs(screen.red - wanted.red) <= 0.02 &&
                std::abs(screen.green - wanted.green) <= 0.02 &&
                std::abs(screen.blue - wanted.blue) <= 0.02) {
                return at - from;
            }
        }
        return std::nullopt;
    }

    testing::TempDir roaming;
    std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(0.0);
    simulated::SimulatedPlatform platform;
};

struct TimingCase {
    const char* what;
    int hour;
    int minute;
    int pause_minutes;  // 0: the colours become active with "Save and activate"
};

// A fade takes a second; a ramp that moves the target meanwhile may add a
// tick or two, never minutes.
constexpr double reach_limit_seconds = 1.5;

TEST_F(FadeTimingTest, TheScreenReachesTheScheduleAboutOneFadeAfterTheColoursBecomeActive) {
    constexpr TimingCase cases[] = {
        {"right after Save and activate, in the morning ramp", 7, 20, 0},
        {"when a 15-minute pause ends, in the morning ramp", 7, 20, 15},
        {"in the warming ramp", 17, 30, 0},
        {"at the flat bedtime", 23, 0, 0},
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.what);
        shell = std::make_shared<FakeShell>();
        platform = simulated::SimulatedPlatform{};
        start_at(instant_at(zone, 2025, 6, 11, c.hour, c.minute), c.what);
        act(R"({"action": "completeSetup"})");
        double active_from = clock->now_unix_seconds();
        if (c.pause_minutes > 0) {
            ASSERT_TRUE(seconds_to_reach_schedule(active_from, 60.0).has_value());
            act(R"({"action": "pause", "value": {"minutes": 15}})");
            active_from = clock->now_unix_seconds() + c.pause_minutes * 60.0 - tick_seconds;
            while (clock->now_unix_seconds() < active_from) tick();
            EXPECT_EQ(on_screen().red, 1.0) << "the pause shows the original colours";
        }
        const std::optional<double> took =
            seconds_to_reach_schedule(active_from, 10 * reach_limit_seconds);
        ASSERT_TRUE(took.has_value()) << "not within " << 10 * reach_limit_seconds << " s";
        EXPECT_LE(*took, reach_limit_seconds);
    }
}

TEST_F(FadeTimingTest, OnceTheFlatBedtimeIsShownAnIdleEngineWritesNothing) {
    start_at(instant_at(zone, 2025, 6, 11, 23, 0));
    act(R"({"action": "completeSetup"})");
    ASSERT_TRUE(seconds_to_reach_schedule(clock->now_unix_seconds(), 5.0).has_value());
    for (int i = 0; i < 8; ++i) tick();  // the fade's last step lands
    const std::size_t writes = platform.displays->display("\\\\.\\DISPLAY1").writes.size();
    for (int i = 0; i < 40; ++i) tick();
    EXPECT_EQ(platform.displays->display("\\\\.\\DISPLAY1").writes.size(), writes);
}

}  // namespace
}  // namespace tawnlit
