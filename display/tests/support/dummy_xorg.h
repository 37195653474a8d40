// An X server of our own for the tests: Xorg with the dummy video driver, on a
// free display number, with two outputs of 1280 × 800 that keep their own CRTC
// gamma. Stopped (and its files removed) when the object goes.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tawnlit::testing_support {

class DummyXorg {
public:
    // Starts the server; the reason (with the end of its log) when it cannot.
    [[nodiscard]] static std::expected<std::unique_ptr<DummyXorg>, std::string> start();
    DummyXorg(const DummyXorg&) = delete;
    DummyXorg& operator=(const DummyXorg&) = delete;
    ~DummyXorg();

    // ":N".
    [[nodiscard]] const std::string& display_name() const { return display_name_; }

private:
    DummyXorg() = default;
    pid_t pid_ = -1;
    std::filesystem::path dir_;
    std::string display_name_;
};

// Runs a program (found on PATH) with DISPLAY set and its output discarded,
// waits for it; its exit code,
// or -1 when it could not run.
[[nodiscard]] int run_with_display(const std::string& display_name,
                                   const std::vector<std::string>& arguments);

}  // namespace tawnlit::testing_support
