// Test rig of the commands, on the engine's (engine_test_support.h): an engine
// over a display backend that reports what the test gives it, saving into a
// temporary folder, with a fixed system zone; the two shared states; the
// recording shell; and fakes of the updater and the installer.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine_test_support.h"
#include "fake_shell.h"
#include "tawnlit/shell_api/application.h"
#include "tawnlit/engine/engine.h"
#include "tawnlit/commands/update_commands.h"
#include "tawnlit/updates/update_state.h"
#include "tawnlit/updates/updater.h"
#include "tawnlit/display/display_backend.h"
#include "tawnlit/schedule/zone.h"

namespace tawnlit::testing {

// What the backend reports and what it was asked; the test keeps a handle,
// since the engine owns the backend.
struct BackendReport {
    Capabilities capabilities{};
    std::vector<DisplayInfo> displays;
    int restores = 0;
    int applies = 0;
    std::shared_ptr<DisplayChangeWatch> watch;  // what change_watch() hands out
};

class ReportingBackend final : public DisplayBackend {
public:
    explicit ReportingBackend(std::shared_ptr<BackendReport> report) : report_(std::move(report)) {}
    [[nodiscard]] Capabilities capabilities() const override { return report_->capabilities; }
    [[nodiscard]] std::vector<DisplayInfo> displays() const override { return report_->displays; }
    [[nodiscard]] DisplayResult apply(const ApplyRequest&, std::span<const std::string>) override {
        ++report_->applies;
        return {};
    }
    [[nodiscard]] DisplayResult restore() override {
        ++report_->restores;
        return {};
    }
    [[nodiscard]] std::shared_ptr<DisplayChangeWatch> change_watch() override { return report_->watch; }

private:
    std::shared_ptr<BackendReport> report_;
};

// Instants of local times in a zone, for readable tests.
[[nodiscard]] double instant_at(std::string_view zone, int year, unsigned month, unsigned day,
                                int hour, int minute);

// The program as the commands see it: the engine refreshed once at `now` as
// setup leaves it, the update state at its start values, the recording shell
// with the two windows, and the application handle over them.
struct CommandRig {
    CommandRig(const Preferences& prefs, double now, std::string_view zone = "UTC");

    [[nodiscard]] Engine& engine_unlocked();  // for arranging and checking only
    [[nodiscard]] UpdateState& updates_unlocked();
    // The preferences file as saved, or none when nothing was saved.
    [[nodiscard]] std::optional<std::string> saved_file() const;

    TempDir folder;
    std::shared_ptr<BackendReport> backend = std::make_shared<BackendReport>();
    std::shared_ptr<SharedEngine> engine;
    std::shared_ptr<SharedUpdateState> updates = std::make_shared<SharedUpdateState>();
    std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
    Application app;
};

// What the fake updaters answer, and how often they were asked.
struct UpdaterScript {
    std::optional<std::string> make_error;  // building an updater fails with this
    std::expected<UpdateCheckResult, std::string> check = UpdateCheckResult{};
    std::expected<std::vector<std::uint8_t>, std::string> download = std::vector<std::uint8_t>{};
    int checks = 0;
    std::vector<UpdateRecord> downloads;
};

class FakeUpdaterFactory final : public UpdaterFactory {
public:
    explicit FakeUpdaterFactory(std::shared_ptr<UpdaterScript> script)
        : script_(std::move(script)) {}
    [[nodiscard]] std::expected<std::unique_ptr<Updater>, std::string> make_updater()
        const override;

private:
    std::shared_ptr<UpdaterScript> script_;
};

// Records each install; answers with `result`. Runs `during_install` first, so
// that a test can look at the program at that moment.
class FakeInstaller final : public UpdateInstaller {
public:
    [[nodiscard]] std::expected<void, std::string> install(
        const UpdateRecord& update, std::span<const std::uint8_t> installer) override;

    std::expected<void, std::string> result{};
    std::function<void()> during_install;
    std::vector<std::pair<UpdateRecord, std::vector<std::uint8_t>>> installs;
};

[[nodiscard]] UpdateRecord release(std::string version);

}  // namespace tawnlit::testing
