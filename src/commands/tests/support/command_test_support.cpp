/*
 * Builds the engine, windows and application handle that the command tests run on, and supplies
 * the bodies of the fakes. Update calls go from the factory to a new FakeUpdater, which reads its
 * answers from the shared UpdaterScript and writes its counts there, so the record survives each
 * short-lived updater.
 */
#include "command_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "tawnlit/model/preferences_file.h"

namespace tawnlit::testing {
namespace {

class FakeUpdater final : public Updater {
public:
    explicit FakeUpdater(std::shared_ptr<UpdaterScript> script) : script_(std::move(script)) {}

    [[nodiscard]] std::expected<UpdateCheckResult, std::string> check() override {
        ++script_->checks;
        return script_->check;
    }

    [[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> download(
        const UpdateRecord& update) override {
        script_->downloads.push_back(update);
        return script_->download;
    }

private:
    std::shared_ptr<UpdaterScript> script_;
};

}  // namespace

double instant_at(std::string_view zone, int year, unsigned month, unsigned day, int hour,
                  int minute) {
    // The time of day is passed as minutes since midnight, so 12:30 becomes 12 * 60 + 30 = 750.
    const CalendarDate date{std::chrono::year(year), std::chrono::month(month),
                            std::chrono::day(day)};
    return local_time_to_instant(hour * 60 + minute, date, zone_named(zone));
}

// The engine is built from folder and backend, so both must stay declared before it in the class:
// members are initialised in declaration order.
CommandRig::CommandRig(const Preferences& prefs, double now, std::string_view zone)
    : engine(std::make_shared<SharedEngine>(make_engine(
          prefs, folder.path(), std::make_unique<ReportingBackend>(backend), now, zone))) {
    shell->add_window("settings", {920, 700});
    shell->add_window("panel", {360, 620});
    app = Application{shell, AppStates{engine, updates}};
}

Engine& CommandRig::engine_unlocked() {
    // The guard is released on return, so the reference is used without the lock and the command
    // under test can take it.
    auto guard = engine->lock();
    EXPECT_TRUE(guard.has_value());
    return **guard;
}

UpdateState& CommandRig::updates_unlocked() {
    auto guard = updates->lock();
    EXPECT_TRUE(guard.has_value());
    return **guard;
}

std::optional<std::string> CommandRig::saved_file() const {
    // Binary mode keeps line endings as they were written.
    std::ifstream file(folder.path() / std::string(preferences_file_name), std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::expected<std::unique_ptr<Updater>, std::string> FakeUpdaterFactory::make_updater() const {
    if (script_->make_error) {
        return std::unexpected(*script_->make_error);
    }
    return std::make_unique<FakeUpdater>(script_);
}

std::expected<void, std::string> FakeInstaller::install(const UpdateRecord& update,
                                                        std::span<const std::uint8_t> installer) {
    // The hook runs before the install is recorded, so installs does not yet hold this one while
    // it runs.
    if (during_install) {
        during_install();
    }
    // The span only borrows the bytes, so they are copied for later checks.
    installs.emplace_back(update, std::vector<std::uint8_t>(installer.begin(), installer.end()));
    return result;
}

// Only the version varies, so two records made with the same version compare equal.
UpdateRecord release(std::string version) {
    return UpdateRecord{
        .version = std::move(version),
        .notes = {},
        .pub_date = {},
        .url = "https://updates.example/tawnlit-setup.exe",
        .signature = "c2lnbmF0dXJl",
    };
}

}  // namespace tawnlit::testing
