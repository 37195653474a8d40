// Test rig of the engine, which the command tests build on: a display backend
// that records every apply and restore in order and fails on request, a
// temporary config folder per test (temp_dir.h), an engine built over a backend
// with a fixed system zone, and a clock moved by hand.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tawnlit/engine/engine.h"
#include "tawnlit/schedule/clock.h"
#include "tawnlit/schedule/zone.h"
#include "temp_dir.h"

namespace tawnlit::testing {

struct BackendCall {
    enum class Kind { Apply, Restore };
    Kind kind = Kind::Apply;
    ApplyRequest request{};              // Apply only
    std::vector<std::string> excluded;   // Apply only
};

// What the recording backend saw and what it is told to do; shared with the
// test, since the engine owns the backend itself.
struct BackendScript {
    std::mutex mutex;
    std::vector<BackendCall> calls;
    std::optional<std::string> fail_applies_with;    // every apply fails while set
    std::optional<std::string> fail_restores_with;   // every restore fails while set
    bool throw_on_apply = false;
    std::vector<DisplayInfo> displays;               // what the backend reports as attached

    std::vector<BackendCall> take_calls() {
        std::lock_guard lock(mutex);
        return std::exchange(calls, {});
    }
    std::size_t call_count() {
        std::lock_guard lock(mutex);
        return calls.size();
    }
};

class RecordingBackend final : public DisplayBackend {
public:
    explicit RecordingBackend(std::shared_ptr<BackendScript> script) : script_(std::move(script)) {}

    [[nodiscard]] Capabilities capabilities() const override { return {}; }
    [[nodiscard]] std::vector<DisplayInfo> displays() const override {
        std::lock_guard lock(script_->mutex);
        return script_->displays;
    }

    [[nodiscard]] DisplayResult apply(const ApplyRequest& request,
                                      std::span<const std::string> excluded) override {
        std::lock_guard lock(script_->mutex);
        if (script_->throw_on_apply) {
            throw std::runtime_error("backend blew up");
        }
        script_->calls.push_back(
            {BackendCall::Kind::Apply, request, {excluded.begin(), excluded.end()}});
        if (script_->fail_applies_with) {
            return std::unexpected(DisplayError{DisplayErrorKind::Refused, *script_->fail_applies_with});
        }
        return {};
    }

    [[nodiscard]] DisplayResult restore() override {
        std::lock_guard lock(script_->mutex);
        script_->calls.push_back({BackendCall::Kind::Restore, {}, {}});
        if (script_->fail_restores_with) {
            return std::unexpected(DisplayError{DisplayErrorKind::Refused, *script_->fail_restores_with});
        }
        return {};
    }

private:
    std::shared_ptr<BackendScript> script_;
};

inline Zone zone_named(std::string_view name) {
    const std::optional<Zone> zone = Zone::parse(name);
    EXPECT_TRUE(zone.has_value()) << name;
    return zone.value_or(Zone::utc());
}

// Preferences of a user who finished setup and wants the colours active.
inline Preferences active_preferences(Mode mode) {
    Preferences prefs;
    prefs.completed_setup = true;
    prefs.paused_until_resume = false;
    prefs.mode = mode;
    return prefs;
}

// An engine over `backend`, saving into `config_dir`, with the system zone
// fixed to `zone`, refreshed once at `now` as setup does.
inline Engine make_engine(const Preferences& prefs, const std::filesystem::path& config_dir,
                          std::unique_ptr<DisplayBackend> backend, double now,
                          std::string_view zone = "UTC") {
    const Zone system_zone = zone_named(zone);
    Engine engine(EngineStart{
        .preferences = LoadedPreferences{prefs, std::nullopt, true},
        .config_dir = config_dir,
        .backend = std::move(backend),
        .now = now,
        .system_zone = system_zone,
        .read_system_zone = [system_zone] { return system_zone; },
    });
    engine.refresh(now);
    return engine;
}

// The same over a recording backend that follows `script`.
inline Engine make_engine(const Preferences& prefs, const std::filesystem::path& config_dir,
                          std::shared_ptr<BackendScript> script, double now,
                          std::string_view zone = "UTC") {
    return make_engine(prefs, config_dir, std::make_unique<RecordingBackend>(std::move(script)),
                       now, zone);
}

// A clock that tests move by hand; readable from any thread.
class ManualClock final : public Clock {
public:
    explicit ManualClock(double start) : now_(start) {}
    [[nodiscard]] double now_unix_seconds() const override { return now_.load(); }
    void set(double now) { now_.store(now); }
    void advance(double seconds) { now_.store(now_.load() + seconds); }

private:
    std::atomic<double> now_;
};

}  // namespace tawnlit::testing
