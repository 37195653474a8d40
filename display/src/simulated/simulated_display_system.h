// A display system that lives in memory, for tests: displays that come and go
// between calls, ramps that cannot be read, device contexts that do not open,
// ramps refused below a floor, and a full-screen colour effect that can refuse,
// stall or never start. Its waits run on a clock the test moves.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "windows/math/baseline_file.h"
#include "windows/platform.h"

namespace tawnlit::simulated {

// The ramp that maps every input level i to i × 257.
using tawnlit::identity_ramp;

// A clock that stands still until the test advances it. Waiters poll it, so
// advancing from any thread releases them.
class ManualWaitClock final : public WaitClock {
public:
    [[nodiscard]] time_point now() const override;
    bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                    time_point deadline, const std::function<bool()>& done) override;

    void advance(std::chrono::steady_clock::duration by);
    // How many callers are waiting on the clock now.
    [[nodiscard]] int waiters() const { return waiters_.load(); }
    // Blocks (in real time, briefly) until at least `count` callers wait.
    void await_waiters(int count = 1) const;

private:
    std::atomic<std::int64_t> offset_ns_{0};
    std::atomic<int> waiters_{0};
};

// One simulated display: adapter, monitor, display-configuration path and ramp.
struct SimulatedDisplay {
    std::string adapter_name;       // the GDI device name, e.g. "\\.\DISPLAY1"
    std::string monitor_id;         // empty: the monitor query fails
    std::string monitor_string;
    std::uint32_t state_flags = display_device_attached_to_desktop;
    bool in_display_config = true;  // has an active display-configuration path
    bool target_name_fails = false;
    std::string friendly_name;
    std::string config_monitor_path;  // the path the configuration reports; monitor_id if empty
    std::uint32_t output_technology = output_technology_displayport_external;

    GammaRamp ramp = identity_ramp();       // what the display shows now
    GammaRamp reference = identity_ramp();  // what refusals are measured against
    bool ramp_readable = true;
    bool dc_opens = true;
    // Ramps that scale `reference` by less than this (beyond rounding) are refused.
    double refuse_below = 0.0;
    bool refuse_all = false;

    std::vector<GammaRamp> writes;  // every ramp set_device_gamma_ramp was given
    int accepted_writes = 0;
};

class SimulatedDisplaySystem final : public DisplayApi {
public:
    // Plugs a display in (after the ones already attached) and returns it.
    SimulatedDisplay& plug(SimulatedDisplay display);
    // Unplugs the display with this adapter name.
    void unplug(const std::string& adapter_name);
    [[nodiscard]] SimulatedDisplay& display(const std::string& adapter_name);

    // The words of its messages: the Windows program's unless a test names others.
    const PlatformWords* platform_words = &windows_platform_words;
    [[nodiscard]] const PlatformWords& words() const override { return *platform_words; }

    bool config_sizes_fail = false;
    bool config_query_fails = false;
    // The system's count of display-change notices; none: it sends none.
    std::optional<std::uint64_t> change_notices;
    // Whether that count misses no change (as XRandR's events miss none).
    bool notices_always_sent = false;

    // Every call made through the interface.
    [[nodiscard]] int calls() const { return calls_; }
    // Device contexts opened and not yet deleted.
    [[nodiscard]] int open_dcs() const { return static_cast<int>(open_.size()); }

    std::optional<DisplayDeviceRecord> enum_adapter(std::uint32_t index) override;
    std::optional<DisplayDeviceRecord> enum_first_monitor(std::u16string_view adapter_name) override;
    DcHandle create_dc(std::u16string_view gdi_name) override;
    void delete_dc(DcHandle dc) override;
    bool get_device_gamma_ramp(DcHandle dc, GammaRamp& ramp) override;
    bool set_device_gamma_ramp(DcHandle dc, const GammaRamp& ramp) override;
    std::optional<DisplayConfigBufferSizes> display_config_buffer_sizes() override;
    std::optional<std::vector<DisplayConfigPath>> query_display_config(
        DisplayConfigBufferSizes sizes) override;
    std::optional<DisplayConfigSourceName> source_name(AdapterId adapter, std::uint32_t id) override;
    std::optional<DisplayConfigTargetName> target_name(AdapterId adapter, std::uint32_t id) override;
    std::optional<std::uint64_t> display_change_count() override { return change_notices; }
    bool display_changes_always_counted() override { return notices_always_sent; }

private:
    SimulatedDisplay* find(std::u16string_view name);
    std::deque<SimulatedDisplay> displays_;
    std::map<DcHandle, std::string> open_;
    DcHandle next_dc_ = 1;
    int calls_ = 0;
};

// The full-screen colour effect, its thread's message queue and wake-ups.
class SimulatedMagnification final : public MagnificationApi,
                                     public std::enable_shared_from_this<SimulatedMagnification> {
public:
    // Behaviour; may change while a thread runs.
    void fail_thread_start(std::string text);              // start_thread fails with this text
    void fail_initialize(std::uint32_t code);              // MagInitialize fails with this code
    void stall_initialize();                               // MagInitialize blocks until release()
    void refuse_effects(std::optional<std::uint32_t> code);  // effects refused with this code
    void stall_effects();                                  // effects block until release()

    const PlatformWords* platform_words = &windows_platform_words;
    [[nodiscard]] const PlatformWords& words() const override { return *platform_words; }

    // Texts of FormatMessageW, by HRESULT.
    std::map<std::uint32_t, std::u16string> system_texts{
        {0x80070005u, u"Access is denied.\r\n"},
        {0x8007007Eu, u"The specified module could not be found.\r\n"},
    };

    // Every matrix MagSetFullscreenColorEffect was given, the accepted ones too.
    [[nodiscard]] std::vector<ColorMatrix> effects() const;
    [[nodiscard]] int initializations() const;
    [[nodiscard]] int uninitializations() const;
    [[nodiscard]] int wakes_posted() const;
    // Messages other than wake-ups that a thread dispatched.
    [[nodiscard]] int dispatched() const;

    // Lets stalled calls go on and stops stalling.
    void release();
    // Blocks (in real time, briefly) until a call stalls.
    void await_stall() const;
    // Posts a message to a thread's queue, as another program could.
    void post(std::uint32_t thread_id, ThreadMessage message);
    // The id of the most recently started thread's queue.
    [[nodiscard]] std::uint32_t last_thread_id() const;
    // Ends every thread still running (WM_QUIT), releases stalls, and waits for them.
    void shut_down();
    [[nodiscard]] int running_threads() const;

    std::expected<std::thread, std::string> start_thread(
        std::string_view name, std::move_only_function<void()> body) override;
    std::unique_ptr<MagnificationThreadApi> create_thread_queue() override;
    void post_wake(std::uint32_t thread_id) override;

private:
    class ThreadQueue;
    friend class ThreadQueue;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::string> thread_start_error_;
    std::optional<std::uint32_t> initialize_error_;
    bool initialize_stalls_ = false;
    std::optional<std::uint32_t> effect_error_;
    bool effect_stalls_ = false;
    std::map<std::uint32_t, std::deque<ThreadMessage>> queues_;
    std::uint32_t next_thread_id_ = 100;
    std::uint32_t last_thread_id_ = 0;
    std::vector<ColorMatrix> effects_;
    int initializations_ = 0;
    int uninitializations_ = 0;
    int wakes_ = 0;
    int dispatched_ = 0;
    int stalled_ = 0;
    int running_ = 0;
};

// A platform of a simulated display system, a simulated effect and a manual clock.
struct SimulatedPlatform {
    std::shared_ptr<SimulatedDisplaySystem> displays = std::make_shared<SimulatedDisplaySystem>();
    std::shared_ptr<SimulatedMagnification> magnification =
        std::make_shared<SimulatedMagnification>();
    std::shared_ptr<ManualWaitClock> clock = std::make_shared<ManualWaitClock>();

    [[nodiscard]] DisplayPlatform platform() const { return {displays, magnification, clock}; }
};

}  // namespace tawnlit::simulated
