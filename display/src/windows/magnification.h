// The thread "tawnlit-magnification", which owns the full-screen colour effect:
// its start and stop, the colour requests sent to it, and the colour matrix.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "tawnlit/display/display_backend.h"
#include "windows/platform.h"

namespace tawnlit {

// The diagonal of the gains (each clamped to 0..1, 1 when not finite), then 1, 1.
[[nodiscard]] ColorMatrix build_color_matrix(double red, double green, double blue);

// HRESULT_FROM_WIN32.
[[nodiscard]] constexpr std::uint32_t hresult_from_win32(std::uint32_t code) {
    return static_cast<std::int32_t>(code) <= 0 ? code : (0x80070000u | (code & 0xFFFFu));
}

// The system's text for the thread's last error, trailing white space removed;
// empty when the system has none.
[[nodiscard]] std::string system_error_text(MagnificationThreadApi& thread);

namespace magnification_detail {

// A channel that carries at most one value from one sender to one receiver.
template <typename T>
struct OneShotState {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<T> value;
    bool sender_gone = false;
    bool receiver_gone = false;
};

template <typename T>
class OneShotSender {
public:
    OneShotSender() = default;
    explicit OneShotSender(std::shared_ptr<OneShotState<T>> state) : state_(std::move(state)) {}
    OneShotSender(OneShotSender&&) noexcept = default;
    OneShotSender& operator=(OneShotSender&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~OneShotSender() { release(); }

    // False when the receiver is gone; the value is then dropped.
    bool send(T value) {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        if (state_->receiver_gone) return false;
        state_->value = std::move(value);
        state_->changed.notify_all();
        return true;
    }
    void release() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->sender_gone = true;
            state_->changed.notify_all();
        }
        state_.reset();
    }

private:
    std::shared_ptr<OneShotState<T>> state_;
};

struct TimedOut {};
struct Closed {};

template <typename T>
class OneShotReceiver {
public:
    explicit OneShotReceiver(std::shared_ptr<OneShotState<T>> state) : state_(std::move(state)) {}
    OneShotReceiver(OneShotReceiver&&) noexcept = default;
    OneShotReceiver& operator=(OneShotReceiver&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~OneShotReceiver() { release(); }

    // The value, TimedOut once the clock reaches `deadline`, or Closed when the
    // sender went away without sending.
    std::variant<T, TimedOut, Closed> receive_until(WaitClock& clock,
                                                    WaitClock::time_point deadline) {
        std::unique_lock lock(state_->mutex);
        const bool done = clock.wait_until(lock, state_->changed, deadline, [this] {
            return state_->value.has_value() || state_->sender_gone;
        });
        if (state_->value) return std::move(*state_->value);
        if (done) return Closed{};
        return TimedOut{};
    }
    void release() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_gone = true;
        }
        state_.reset();
    }

private:
    std::shared_ptr<OneShotState<T>> state_;
};

template <typename T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> one_shot() {
    auto state = std::make_shared<OneShotState<T>>();
    return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

}  // namespace magnification_detail

// The thread's answer to one request: success or the error text.
using MagnificationAnswer = std::expected<void, std::string>;

// One request to the thread: a colour matrix with the channel for its answer,
// or the request to end.
struct MagnificationRequest {
    enum class Kind : std::uint8_t { Apply, Stop };
    Kind kind = Kind::Stop;
    ColorMatrix matrix{};
    magnification_detail::OneShotSender<MagnificationAnswer> reply;  // empty for Stop
};

// The unbounded first-in, first-out request channel.
class MagnificationRequests {
public:
    // Queues a request; false when the thread has released its end.
    bool send(MagnificationRequest request);

    // What the thread takes without waiting.
    struct Taken {
        enum class Status : std::uint8_t { Request, Empty, Closed };
        Status status = Status::Empty;
        MagnificationRequest request;
    };
    Taken try_receive();
    void release_sender();
    void release_receiver();

private:
    std::mutex mutex_;
    std::deque<MagnificationRequest> queue_;
    bool sender_gone_ = false;
    bool receiver_gone_ = false;
};

// What the backend holds while the full-screen colour effect is its method:
// the sending end of the request channel, the thread, the signal of its end,
// and the id that wakes it.
struct MagnificationHandle {
    std::shared_ptr<MagnificationApi> api;
    std::shared_ptr<WaitClock> clock;
    std::shared_ptr<MagnificationRequests> requests;
    std::thread thread;
    magnification_detail::OneShotReceiver<bool> ended;
    std::uint32_t thread_id = 0;

    MagnificationHandle(std::shared_ptr<MagnificationApi> api_in,
                        std::shared_ptr<WaitClock> clock_in,
                        std::shared_ptr<MagnificationRequests> requests_in, std::thread thread_in,
                        magnification_detail::OneShotReceiver<bool> ended_in,
                        std::uint32_t thread_id_in);
    MagnificationHandle(MagnificationHandle&&) noexcept = default;
    MagnificationHandle& operator=(MagnificationHandle&&) = delete;
    // A handle that was never stopped lets its thread run on by itself.
    ~MagnificationHandle();
};

// How long callers wait for the thread.
inline constexpr std::chrono::milliseconds magnification_answer_wait{500};
inline constexpr std::chrono::milliseconds magnification_stop_wait{500};
inline constexpr std::chrono::seconds magnification_start_wait{3};

// Starts the thread and waits up to 3 s for it to report. The handle, or the
// reason why the effect cannot be used (a lower-case clause without a full stop).
[[nodiscard]] std::expected<MagnificationHandle, std::string> start_magnification(
    std::shared_ptr<MagnificationApi> api, std::shared_ptr<WaitClock> clock);

// Sends the gains' matrix and waits up to 500 ms for the answer. Unavailable
// when the thread has stopped or did not answer in time, Refused with the
// thread's text when the system refused the matrix.
[[nodiscard]] DisplayResult send_color_request(MagnificationHandle& handle, double red,
                                               double green, double blue);

// Wakes the thread with the given id.
void wake_magnification_thread(MagnificationApi& api, std::uint32_t thread_id);

// Asks the thread to end and waits up to 500 ms for it; a thread that has not
// ended by then ends by itself. The handle is not used afterwards.
void stop_magnification(MagnificationHandle& handle);

// The body of the thread: owns the effect from initialisation to the identity
// matrix it leaves behind.
void magnification_thread_main(
    MagnificationApi& api, std::shared_ptr<MagnificationRequests> requests,
    magnification_detail::OneShotSender<std::expected<std::uint32_t, std::string>> report);

}  // namespace tawnlit
