// A test fixture over an X server of the test's own (Xorg with the dummy
// driver) whose two outputs each carry a gamma ramp of their own, read back as
// `original_`. Skipped where Xorg cannot start without root.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "support/dummy_xorg.h"
#include "support/xrandr_probe.h"

namespace tawnlit::testing_support {

class DistinctOutputsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto server = DummyXorg::start();
        if (!server) {
            if (geteuid() != 0) GTEST_SKIP() << "no X server of our own (Xorg needs root here): " << server.error();
            FAIL() << server.error();
        }
        server_ = std::move(*server);
        probe_ = std::make_unique<XrandrProbe>(server_->display_name());
        ASSERT_TRUE(probe_->connected());
        probe_->set_distinct();
        original_ = probe_->read();
        ASSERT_EQ(original_.size(), 2u);
        ASSERT_EQ(original_.at("DUMMY0").size(), 768u);
        ASSERT_NE(original_.at("DUMMY0"), original_.at("DUMMY1"));
    }

    std::unique_ptr<DummyXorg> server_;
    std::unique_ptr<XrandrProbe> probe_;
    Gammas original_;
};

// The same, for tests of the program's own display platform, which finds the
// server through DISPLAY.
class ProgramDisplayTest : public DistinctOutputsTest {
protected:
    void SetUp() override {
        DistinctOutputsTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(setenv("DISPLAY", server_->display_name().c_str(), 1), 0);
    }
};

}  // namespace tawnlit::testing_support
