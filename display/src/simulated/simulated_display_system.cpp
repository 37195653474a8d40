/*
 * Imitates the system's display and magnification calls in memory, with failures and stalls that a
 * test can switch on. The display half answers from one list, `displays_`, which is consulted
 * again on each lookup, so plugging, unplugging or editing a display shows at the next call. The
 * magnification half keeps its counters, switches and message queues under one mutex, and
 * `changed_` wakes the threads that wait on them. A queue has to be created before messages can
 * reach it, and shut_down() ends the threads by posting Quit to the queues that exist.
 */
#include "simulated/simulated_display_system.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "windows/math/wide_text.h"

namespace tawnlit::simulated {
namespace {

using namespace std::chrono_literals;

// Polls in real time until `ready` holds; gives up after a few seconds so that
// a broken test fails instead of hanging.
template <typename Ready>
void await(Ready ready) {
    // The limit uses the real clock, not the manual one, which may stand still. Running out of
    // time is not reported, so the caller has to check the state it waited for.
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (!ready() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(1ms);
    }
}

// Decides whether a ramp write is turned down; one entry that is too low is enough. With
// `refuse_below` 0.5 and a reference entry of 40000 the limit is 20000: 19999 still passes thanks
// to the slack, 19998 is refused. A value of 0 or less switches the limit off.
bool refuses(const SimulatedDisplay& display, const GammaRamp& ramp) {
    if (display.refuse_all) return true;
    if (display.refuse_below <= 0.0) return false;
    for (std::size_t j = 0; j < ramp.size(); ++j) {
        // One level of slack for the rounding of the scaled entries.
        if (ramp[j] + 1.0 < display.reference[j] * display.refuse_below) return true;
    }
    return false;
}

}  // namespace

// --- ManualWaitClock -------------------------------------------------------

WaitClock::time_point ManualWaitClock::now() const {
    // Time starts at the clock's epoch and moves only through advance().
    return time_point{} + std::chrono::nanoseconds(offset_ns_.load());
}

bool ManualWaitClock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                                 time_point deadline, const std::function<bool()>& done) {
    // `done` is tested before the deadline, so a condition that already holds counts as success
    // even when the time is up. The caller must hold `lock`, which is released only during the
    // wait.
    while (!done()) {
        if (now() >= deadline) return false;
        ++waiters_;
        // advance() does not notify `cv`, so the wait lasts at most 1 ms of real time and the loop
        // then looks at the manual clock again.
        cv.wait_for(lock, 1ms);
        --waiters_;
    }
    return true;
}

void ManualWaitClock::advance(std::chrono::steady_clock::duration by) {
    offset_ns_ += std::chrono::duration_cast<std::chrono::nanoseconds>(by).count();
}

void ManualWaitClock::await_waiters(int count) const {
    // Meant to run before advance(): a thread that has not begun to wait might otherwise compute
    // its deadline from the time already advanced and then never reach it. The count dips briefly
    // between two waits, which the repeated polling evens out.
    await([&] { return waiters_.load() >= count; });
}

// --- SimulatedDisplaySystem ------------------------------------------------

SimulatedDisplay& SimulatedDisplaySystem::plug(SimulatedDisplay display) {
    displays_.push_back(std::move(display));
    return displays_.back();
}

void SimulatedDisplaySystem::unplug(const std::string& adapter_name) {
    // Later displays move down one place, so their enumeration index and the ids derived from it
    // change: after the first of three is removed, the one with source id 1 has 0.
    std::erase_if(displays_, [&](const SimulatedDisplay& d) { return d.adapter_name == adapter_name; });
}

SimulatedDisplay& SimulatedDisplaySystem::display(const std::string& adapter_name) {
    for (SimulatedDisplay& d : displays_) {
        if (d.adapter_name == adapter_name) return d;
    }
    // A wrong name given by a test throws here, while the simulated system calls use find() and
    // report failure as a value.
    throw std::out_of_range("no simulated display " + adapter_name);
}

SimulatedDisplay* SimulatedDisplaySystem::find(std::u16string_view name) {
    // The calls pass UTF-16 names but the list stores UTF-8, so the name is converted before it is
    // compared.
    const std::string wanted = utf16_to_utf8(field_text(name));
    for (SimulatedDisplay& d : displays_) {
        if (d.adapter_name == wanted) return &d;
    }
    return nullptr;
}

std::optional<DisplayDeviceRecord> SimulatedDisplaySystem::enum_adapter(std::uint32_t index) {
    // Counted before any check, here and in the other simulated system calls, so failed calls are
    // included.
    ++calls_;
    if (index >= displays_.size()) return std::nullopt;
    const SimulatedDisplay& d = displays_[index];
    DisplayDeviceRecord record;
    fill_field(record.device_name, d.adapter_name);
    fill_field(record.device_string, "Simulated Display Adapter");
    record.state_flags = d.state_flags;
    return record;
}

std::optional<DisplayDeviceRecord> SimulatedDisplaySystem::enum_first_monitor(
    std::u16string_view adapter_name) {
    ++calls_;
    const SimulatedDisplay* d = find(adapter_name);
    // An empty monitor id stands for an adapter with no monitor attached.
    if (d == nullptr || d->monitor_id.empty()) return std::nullopt;
    DisplayDeviceRecord record;
    fill_field(record.device_name, d->adapter_name + "\\Monitor0");
    fill_field(record.device_string, d->monitor_string);
    record.state_flags = display_device_attached_to_desktop;
    fill_field(record.device_id, d->monitor_id);
    return record;
}

DcHandle SimulatedDisplaySystem::create_dc(std::u16string_view gdi_name) {
    ++calls_;
    const SimulatedDisplay* d = find(gdi_name);
    if (d == nullptr || !d->dc_opens) return 0;
    const DcHandle handle = next_dc_++;
    // The handle remembers the adapter's name, not the display. After an unplug it stays open, but
    // ramp reads and writes through it fail until a display of that name is plugged in again.
    open_.emplace(handle, d->adapter_name);
    return handle;
}

void SimulatedDisplaySystem::delete_dc(DcHandle dc) {
    ++calls_;
    open_.erase(dc);
}

bool SimulatedDisplaySystem::get_device_gamma_ramp(DcHandle dc, GammaRamp& ramp) {
    ++calls_;
    const auto open = open_.find(dc);
    if (open == open_.end()) return false;
    const SimulatedDisplay* d = find(utf8_to_utf16(open->second));
    if (d == nullptr || !d->ramp_readable) return false;
    ramp = d->ramp;
    return true;
}

bool SimulatedDisplaySystem::set_device_gamma_ramp(DcHandle dc, const GammaRamp& ramp) {
    ++calls_;
    const auto open = open_.find(dc);
    if (open == open_.end()) return false;
    SimulatedDisplay* d = find(utf8_to_utf16(open->second));
    if (d == nullptr) return false;
    // Recorded before the refusal check, so `writes` also holds refused ramps, whereas `ramp` and
    // `accepted_writes` change only on success.
    d->writes.push_back(ramp);
    if (refuses(*d, ramp)) return false;
    d->ramp = ramp;
    ++d->accepted_writes;
    return true;
}

std::optional<DisplayConfigBufferSizes> SimulatedDisplaySystem::display_config_buffer_sizes() {
    ++calls_;
    if (config_sizes_fail) return std::nullopt;
    const auto paths = static_cast<std::uint32_t>(std::count_if(
        displays_.begin(), displays_.end(), [](const SimulatedDisplay& d) { return d.in_display_config; }));
    return DisplayConfigBufferSizes{paths, paths * 2};
}

std::optional<std::vector<DisplayConfigPath>> SimulatedDisplaySystem::query_display_config(
    DisplayConfigBufferSizes sizes) {
    ++calls_;
    if (config_query_fails) return std::nullopt;
    std::vector<DisplayConfigPath> paths;
    for (std::uint32_t i = 0; i < displays_.size(); ++i) {
        if (!displays_[i].in_display_config) continue;
        // Checked only when another path has to be added, so an exact fit succeeds. If a display
        // is plugged in between the size call and this one, two places no longer hold three paths
        // and the query fails.
        if (paths.size() == sizes.paths) return std::nullopt;  // ERROR_INSUFFICIENT_BUFFER
        // The ids come from the position in `displays_`, counting displays left out of the
        // configuration, so the name lookups can index the list directly. Position 2 gives source
        // id 2 and target id 0x102.
        paths.push_back({.source_adapter = {7, 0},
                         .source_id = i,
                         .target_adapter = {7, 0},
                         .target_id = 0x100 + i,
                         .output_technology = displays_[i].output_technology});
    }
    return paths;
}

std::optional<DisplayConfigSourceName> SimulatedDisplaySystem::source_name(AdapterId adapter,
                                                                           std::uint32_t id) {
    ++calls_;
    if (adapter != AdapterId{7, 0} || id >= displays_.size()) return std::nullopt;
    DisplayConfigSourceName name;
    fill_field(name.view_gdi_device_name, displays_[id].adapter_name);
    return name;
}

std::optional<DisplayConfigTargetName> SimulatedDisplaySystem::target_name(AdapterId adapter,
                                                                           std::uint32_t id) {
    ++calls_;
    if (adapter != AdapterId{7, 0} || id < 0x100 || id - 0x100 >= displays_.size()) {
        return std::nullopt;
    }
    const SimulatedDisplay& d = displays_[id - 0x100];
    if (d.target_name_fails) return std::nullopt;
    DisplayConfigTargetName name;
    fill_field(name.monitor_friendly_device_name, d.friendly_name);
    fill_field(name.monitor_device_path,
               d.config_monitor_path.empty() ? d.monitor_id : d.config_monitor_path);
    return name;
}

// --- SimulatedMagnification ------------------------------------------------

class SimulatedMagnification::ThreadQueue final : public MagnificationThreadApi {
public:
    ThreadQueue(std::shared_ptr<SimulatedMagnification> owner, std::uint32_t id)
        : owner_(std::move(owner)), id_(id) {}
    ~ThreadQueue() override {
        // Once the queue is erased, messages to this id are dropped. The lock ends with this body,
        // before the member `owner_` is released, so the mutex is never destroyed while held.
        std::lock_guard lock(owner_->mutex_);
        owner_->queues_.erase(id_);
    }

    std::uint32_t current_thread_id() override { return id_; }

    bool mag_initialize() override {
        std::unique_lock lock(owner_->mutex_);
        ++owner_->initializations_;
        // The attempt is already counted when the thread stalls. The error is read afterwards, so
        // a test can still set it during the stall.
        stall(lock, [this] { return owner_->initialize_stalls_; });
        if (owner_->initialize_error_) {
            last_error_ = *owner_->initialize_error_;
            return false;
        }
        return true;
    }

    bool mag_set_fullscreen_color_effect(const ColorMatrix& matrix) override {
        std::unique_lock lock(owner_->mutex_);
        // Stored before the stall and the refusal, so effects() lists each attempt, not just those
        // that succeeded.
        owner_->effects_.push_back(matrix);
        stall(lock, [this] { return owner_->effect_stalls_; });
        if (owner_->effect_error_) {
            last_error_ = *owner_->effect_error_;
            return false;
        }
        return true;
    }

    void mag_uninitialize() override {
        std::lock_guard lock(owner_->mutex_);
        ++owner_->uninitializations_;
    }

    ThreadMessage get_message() override {
        std::unique_lock lock(owner_->mutex_);
        auto& queue = owner_->queues_[id_];
        // All queues share `changed_`, so a wake-up may be meant for another thread; the condition
        // looks at this thread's queue alone.
        owner_->changed_.wait(lock, [&] { return !queue.empty(); });
        const ThreadMessage message = queue.front();
        queue.pop_front();
        return message;
    }

    void dispatch_message() override {
        std::lock_guard lock(owner_->mutex_);
        ++owner_->dispatched_;
    }

    // Keeps the code of the last failure; a later success does not clear it.
    std::uint32_t last_error() override { return last_error_; }

    std::u16string format_message(std::uint32_t hresult) override {
        std::lock_guard lock(owner_->mutex_);
        const auto text = owner_->system_texts.find(hresult);
        return text == owner_->system_texts.end() ? std::u16string() : text->second;
    }

private:
    template <typename Stalling>
    void stall(std::unique_lock<std::mutex>& lock, Stalling stalling) {
        if (!stalling()) return;
        ++owner_->stalled_;
        // Tells waiting threads that the count changed. The wait that follows gives up the mutex,
        // without which release() could never clear the switch.
        owner_->changed_.notify_all();
        owner_->changed_.wait(lock, [&] { return !stalling(); });
        --owner_->stalled_;
    }

    std::shared_ptr<SimulatedMagnification> owner_;
    std::uint32_t id_;
    std::uint32_t last_error_ = 0;
};

std::vector<ColorMatrix> SimulatedMagnification::effects() const {
    std::lock_guard lock(mutex_);
    return effects_;
}
int SimulatedMagnification::initializations() const {
    std::lock_guard lock(mutex_);
    return initializations_;
}
int SimulatedMagnification::uninitializations() const {
    std::lock_guard lock(mutex_);
    return uninitializations_;
}
int SimulatedMagnification::wakes_posted() const {
    std::lock_guard lock(mutex_);
    return wakes_;
}
int SimulatedMagnification::dispatched() const {
    std::lock_guard lock(mutex_);
    return dispatched_;
}
int SimulatedMagnification::running_threads() const {
    std::lock_guard lock(mutex_);
    return running_;
}
std::uint32_t SimulatedMagnification::last_thread_id() const {
    std::lock_guard lock(mutex_);
    return last_thread_id_;
}

void SimulatedMagnification::fail_thread_start(std::string text) {
    std::lock_guard lock(mutex_);
    thread_start_error_ = std::move(text);
}
void SimulatedMagnification::fail_initialize(std::uint32_t code) {
    std::lock_guard lock(mutex_);
    initialize_error_ = code;
}
void SimulatedMagnification::stall_initialize() {
    std::lock_guard lock(mutex_);
    initialize_stalls_ = true;
}
// An empty `code` lets effects succeed again.
void SimulatedMagnification::refuse_effects(std::optional<std::uint32_t> code) {
    std::lock_guard lock(mutex_);
    effect_error_ = code;
}
void SimulatedMagnification::stall_effects() {
    std::lock_guard lock(mutex_);
    effect_stalls_ = true;
}

void SimulatedMagnification::release() {
    std::lock_guard lock(mutex_);
    initialize_stalls_ = false;
    effect_stalls_ = false;
    changed_.notify_all();
}

void SimulatedMagnification::await_stall() const {
    await([this] {
        // Locked afresh for each poll and released in between, so the thread being waited for can
        // get in and stall.
        std::lock_guard lock(mutex_);
        return stalled_ > 0;
    });
}

void SimulatedMagnification::post(std::uint32_t thread_id, ThreadMessage message) {
    std::lock_guard lock(mutex_);
    const auto queue = queues_.find(thread_id);
    // A message for a thread whose queue is gone, or was never created, is dropped silently.
    if (queue == queues_.end()) return;
    queue->second.push_back(message);
    changed_.notify_all();
}

void SimulatedMagnification::shut_down() {
    {
        std::lock_guard lock(mutex_);
        // The stalls are lifted along with posting Quit, since a stalled thread would never get to
        // read its queue. Quit goes to the back, so messages already waiting are handled first.
        initialize_stalls_ = false;
        effect_stalls_ = false;
        for (auto& [id, queue] : queues_) queue.push_back(ThreadMessage::Quit);
        changed_.notify_all();
    }
    std::unique_lock lock(mutex_);
    // Waits until the threads have counted themselves out, but at most 10 s, so a stuck thread
    // cannot block the caller for ever.
    changed_.wait_for(lock, 10s, [this] { return running_ == 0; });
}

std::expected<std::thread, std::string> SimulatedMagnification::start_thread(
    std::string_view /*name*/, std::move_only_function<void()> body) {
    {
        std::lock_guard lock(mutex_);
        if (thread_start_error_) return std::unexpected(*thread_start_error_);
        // Counted before the thread exists, so a shut_down() right after the start cannot see zero
        // and return too early.
        ++running_;
    }
    return std::thread([self = shared_from_this(), body = std::move(body)]() mutable {
        body();
        // Destroys what the body captured before the mutex is taken: a captured ThreadQueue locks
        // the same mutex in its destructor and would deadlock. It also means that these objects
        // are gone once `running_` reaches zero.
        body = nullptr;
        std::lock_guard lock(self->mutex_);
        --self->running_;
        self->changed_.notify_all();
    });
}

std::unique_ptr<MagnificationThreadApi> SimulatedMagnification::create_thread_queue() {
    std::lock_guard lock(mutex_);
    const std::uint32_t id = next_thread_id_++;
    last_thread_id_ = id;
    // Creates the empty queue at once, so messages posted before the thread first asks for one are
    // kept.
    queues_[id];
    return std::make_unique<ThreadQueue>(shared_from_this(), id);
}

void SimulatedMagnification::post_wake(std::uint32_t thread_id) {
    std::lock_guard lock(mutex_);
    // Counts the wake even when the queue no longer exists and nothing is delivered.
    ++wakes_;
    const auto queue = queues_.find(thread_id);
    if (queue == queues_.end()) return;
    queue->second.push_back(ThreadMessage::Wake);
    changed_.notify_all();
}

}  // namespace tawnlit::simulated
