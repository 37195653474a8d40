#include "tawnlit/desktop/program_startup.h"

#include <gtest/gtest.h>

#include <thread>

namespace tawnlit {
namespace {

// Uses about `frames` × 64 KiB of stack.
int deep(int frames) {
    constexpr std::size_t size = 64 * 1024;
    volatile char block[size];
    block[0] = 0;
    block[size - 1] = block[0];
    return frames == 0 ? block[0] : deep(frames - 1) + block[size - 1];
}

TEST(StartupThread, RunsTheBodyOnAThreadWithTheStackItWasGiven) {
    constexpr std::size_t stack = std::size_t{8} * 1024 * 1024;
    std::thread::id body_thread;
    int result = -1;
    const auto ran = run_on_startup_thread(stack, [&] {
        body_thread = std::this_thread::get_id();
        // Six of the eight MiB: more than a default thread stack holds on
        // Windows.
        result = deep(96);
    });
    ASSERT_TRUE(ran.has_value()) << ran.error();
    EXPECT_NE(body_thread, std::this_thread::get_id());
    EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace tawnlit
