// The one clock seam: everything that needs "now" reads it through a Clock,
// so that tests drive time without sleeping.
#pragma once

namespace tawnlit {

// Now as Unix seconds (leap seconds not counted), with fractions of a second;
// 0 when the system clock reads a time before 1970. Any thread.
[[nodiscard]] double now_unix_seconds();

class Clock {
public:
    virtual ~Clock() = default;
    // Now as Unix seconds. Any thread.
    [[nodiscard]] virtual double now_unix_seconds() const = 0;
};

// The system's clock (the precise system time on Windows).
class SystemClock final : public Clock {
public:
    [[nodiscard]] double now_unix_seconds() const override { return tawnlit::now_unix_seconds(); }
};

}  // namespace tawnlit
