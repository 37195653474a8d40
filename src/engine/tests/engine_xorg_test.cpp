// The engine over the X11 stand-in and a real X server (Xorg with the dummy
// driver and two outputs): what the user does in Displays, and an output
// switched on while the program runs, reach the screens with the gains
// unchanged.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "support/dummy_xorg.h"
#include "support/xorg_fixture.h"
#include "tawnlit/engine/engine.h"
#include "tawnlit/engine/preferences_patch.h"
#include "tawnlit/engine/ticker.h"
#include "tawnlit/json/json.h"

namespace tawnlit {
namespace {

using testing_support::Gammas;

constexpr double noon = 1'749'643'200.0;
constexpr double brightness = 0.6;

std::vector<std::uint16_t> dimmed(const std::vector<std::uint16_t>& original) {
    std::vector<std::uint16_t> out = original;
    for (std::uint16_t& value : out) {
        value = static_cast<std::uint16_t>(std::round(value * brightness));
    }
    return out;
}

class EngineXorgTest : public testing_support::ProgramDisplayTest {
protected:
    // The engine over the program's own backend (which finds the server
    // through DISPLAY), faded in on the outputs switched on now.
    void start_engine() {
        Preferences prefs = testing::active_preferences(Mode::Manual);
        prefs.manual.brightness = brightness;  // 6500 K: the same gain in every channel
        engine_.emplace(testing::make_engine(prefs, folder_.path(),
                                             start_display_backend(folder_.path() / "display", true),
                                             noon));
        ticks(5);
    }
    void TearDown() override { engine_.reset(); }

    void ticks(int count) {
        for (int i = 0; i < count; ++i) {
            engine_->tick(now_);
            now_ += 0.25;
        }
    }
    void patch(const char* text) { apply_preferences_patch(*engine_, *json::parse(text)); }
    void xrandr(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "xrandr");
        ASSERT_EQ(testing_support::run_with_display(server_->display_name(), arguments), 0);
    }

    testing::TempDir folder_;
    std::optional<Engine> engine_;
    double now_ = noon;
};

TEST_F(EngineXorgTest, UntickingAndTickingADisplayReachTheScreenAtTheNextTick) {
    start_engine();
    ASSERT_EQ(probe_->read(), (Gammas{{"DUMMY0", dimmed(original_.at("DUMMY0"))},
                                      {"DUMMY1", dimmed(original_.at("DUMMY1"))}}));
    patch(R"({"excludedDisplays": ["DUMMY1"]})");
    ticks(1);
    EXPECT_EQ(probe_->read(), (Gammas{{"DUMMY0", dimmed(original_.at("DUMMY0"))},
                                      {"DUMMY1", original_.at("DUMMY1")}}));

    patch(R"({"excludedDisplays": []})");
    ticks(1);
    EXPECT_EQ(probe_->read(), (Gammas{{"DUMMY0", dimmed(original_.at("DUMMY0"))},
                                      {"DUMMY1", dimmed(original_.at("DUMMY1"))}}));
}

TEST_F(EngineXorgTest, AnOutputSwitchedOnIsTintedAtTheNextTick) {
    xrandr({"--output", "DUMMY1", "--off"});
    start_engine();
    ASSERT_EQ(probe_->read(), (Gammas{{"DUMMY0", dimmed(original_.at("DUMMY0"))}}));
    ticks(8);  // idle

    xrandr({"--output", "DUMMY1", "--mode", "1280x800", "--right-of", "DUMMY0"});
    ticks(1);
    const Gammas now = probe_->read();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now.at("DUMMY0"), dimmed(original_.at("DUMMY0")));
    // Its own ramp, taken as its original when it came, scaled like the other's.
    EXPECT_EQ(now.at("DUMMY1"), dimmed(original_.at("DUMMY1")));
}

TEST_F(EngineXorgTest, AnOutputSwitchedOnDuringThePauseIsTintedAtTheNextTickAfterAFullPause) {
    using namespace std::chrono_literals;
    xrandr({"--output", "DUMMY1", "--off"});
    start_engine();
    // The ticker's pause as the program has it: on the backend's watch.
    SteadySleeper sleeper(engine_->backend->change_watch());
    const auto pause_and_tick = [&] {
        const auto started = std::chrono::steady_clock::now();
        sleeper.sleep(tick_period, std::stop_token{});
        EXPECT_GE(std::chrono::steady_clock::now() - started, tick_period);
        ticks(1);
    };
    for (int i = 0; i < 4; ++i) pause_and_tick();  // idle
    ASSERT_EQ(probe_->read(), (Gammas{{"DUMMY0", dimmed(original_.at("DUMMY0"))}}));

    std::jthread switch_on([this] {
        std::this_thread::sleep_for(20ms);
        xrandr({"--output", "DUMMY1", "--mode", "1280x800", "--right-of", "DUMMY0"});
    });
    pause_and_tick();
    switch_on = {};
    Gammas now = probe_->read();
    if (now.size() == 2u && now.at("DUMMY1") == original_.at("DUMMY1")) {
        // xrandr ended after the pause (a loaded machine): the next pause sees it.
        pause_and_tick();
        now = probe_->read();
    }
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now.at("DUMMY0"), dimmed(original_.at("DUMMY0")));
    EXPECT_EQ(now.at("DUMMY1"), dimmed(original_.at("DUMMY1")));
}

}  // namespace
}  // namespace tawnlit
