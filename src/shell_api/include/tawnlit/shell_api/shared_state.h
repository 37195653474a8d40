// A value shared between threads behind one mutex, which remembers when a
// holder failed (left by an exception) while holding it. Such a value may have
// been left half-changed, so every later lock reports it as poisoned instead of
// handing it out; the caller decides what to do (the ticker stops, a command
// answers with an error).
#pragma once

#include <exception>
#include <expected>
#include <mutex>
#include <string_view>
#include <utility>

namespace tawnlit {

// The lock of a Shared<T> whose earlier holder failed while holding it.
struct Poisoned {
    [[nodiscard]] static constexpr std::string_view message() {
        return "an earlier holder failed while holding the lock";
    }
};

template <typename T>
class Shared {
public:
    // Exclusive access to the value while it lives. Movable, not copyable; the
    // lock is released on destruction, and the value is marked poisoned when
    // the guard is destroyed by an exception that began while it was held.
    class Guard {
    public:
        Guard(Guard&& other) noexcept
            : lock_(std::move(other.lock_)),
              owner_(std::exchange(other.owner_, nullptr)),
              exceptions_at_lock_(other.exceptions_at_lock_) {}
        Guard& operator=(Guard&&) = delete;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

        ~Guard() {
            if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_at_lock_) {
                owner_->poisoned_ = true;  // still under the lock: members go after this body
            }
        }

        [[nodiscard]] T& operator*() const { return owner_->value_; }
        [[nodiscard]] T* operator->() const { return &owner_->value_; }

    private:
        friend class Shared;
        Guard(std::unique_lock<std::mutex> lock, Shared* owner)
            : lock_(std::move(lock)),
              owner_(owner),
              exceptions_at_lock_(std::uncaught_exceptions()) {}

        std::unique_lock<std::mutex> lock_;
        Shared* owner_;
        int exceptions_at_lock_;
    };

    Shared() = default;
    explicit Shared(T value) : value_(std::move(value)) {}
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    // Waits for the mutex. Poisoned when an earlier holder failed while holding
    // it; the mutex is released again before returning in that case. Any thread;
    // never take a second Shared while holding a guard of another one.
    [[nodiscard]] std::expected<Guard, Poisoned> lock() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (poisoned_) {
            return std::unexpected(Poisoned{});
        }
        return Guard(std::move(lock), this);
    }

private:
    std::mutex mutex_;
    bool poisoned_ = false;  // guarded by mutex_
    T value_{};
};

}  // namespace tawnlit
