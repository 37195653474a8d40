/*
 * Checks how a window configuration becomes Win32 style bits and pixel rectangles, without
 * creating a window. The tests pass a configuration, a work area, a DPI and frame insets to the
 * geometry functions and compare whole results, so scaling, frame and placement are checked
 * together. Lengths scale by dpi / 96, and the unscaled frame is added afterwards.
 */
#include "page_window_geometry.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace tawnlit::shell {
namespace {

constexpr FrameInsets no_frame{};
constexpr FrameInsets frame{8, 31, 8, 8};
constexpr WorkArea work{0, 0, 1920, 1040};

TEST(PageWindowStyles, FollowTheWindowConfiguration) {
    const PageWindowStyles settings = page_window_styles(settings_window_config);
    EXPECT_EQ(settings.style & (WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX),
              static_cast<DWORD>(WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
    EXPECT_EQ(settings.style & WS_POPUP, 0U);
    // In the taskbar, not above other windows.
    EXPECT_EQ(settings.ex_style & (WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE), 0U);

    const PageWindowStyles panel = page_window_styles(panel_window_config);
    EXPECT_NE(panel.style & WS_POPUP, 0U);
    EXPECT_EQ(panel.style & (WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZEBOX), 0U);
    EXPECT_EQ(panel.ex_style & (WS_EX_TOPMOST | WS_EX_TOOLWINDOW),
              static_cast<DWORD>(WS_EX_TOPMOST | WS_EX_TOOLWINDOW));
    EXPECT_NE(panel.class_style & CS_DROPSHADOW, 0U);
    EXPECT_EQ(settings.class_style & CS_DROPSHADOW, 0U);
}

TEST(PageWindowGeometry, LogicalSizesScaleWithTheMonitorsDpi) {
    struct Case {
        unsigned dpi;
        FrameInsets frame;
        PixelRect settings;
        PixelRect panel;
        PhysicalSize settings_minimum;
    };
    const Case cases[] = {
        // 920 x 700 centred in 1920 x 1040; the panel at the corner until placed.
        {96, no_frame, {500, 170, 920, 700}, {0, 0, 360, 620}, {800, 600}},
        {96, frame, {492, 150, 936, 739}, {0, 0, 376, 659}, {816, 639}},
        // 150 %: 1380 x 1050 overflows the height and keeps its top inside.
        {144, no_frame, {270, 0, 1380, 1050}, {0, 0, 540, 930}, {1200, 900}},
        {120, no_frame, {385, 82, 1150, 875}, {0, 0, 450, 775}, {1000, 750}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        EXPECT_EQ(initial_window_rect(settings_window_config, work, c.dpi, c.frame), c.settings);
        EXPECT_EQ(initial_window_rect(panel_window_config, work, c.dpi, c.frame), c.panel);
        EXPECT_EQ(minimum_outer_size(settings_window_config, c.dpi, c.frame), c.settings_minimum);
        EXPECT_EQ(minimum_outer_size(panel_window_config, c.dpi, c.frame), std::nullopt);
    }
}

// The fraction goes up to a whole pixel, so a page is not cut short: 430.5 stays 430.5 at 96 DPI
// and gives 431, and at 144 DPI 645.75 gives 646.
TEST(PageWindowGeometry, APageHeightBecomesTheClientHeight) {
    EXPECT_EQ(outer_size_for(LogicalSize{360, 430.5}, 96, no_frame), (PhysicalSize{360, 431}));
    EXPECT_EQ(outer_size_for(LogicalSize{360, 430.5}, 144, no_frame), (PhysicalSize{540, 646}));
    EXPECT_EQ(outer_size_for(LogicalSize{360, 200}, 192, frame), (PhysicalSize{736, 439}));
    EXPECT_EQ(physical_length(620, 168), 1085);
}

TEST(PageWindowGeometry, AWorkAreaAwayFromTheOriginIsRespected) {
    // The centring offset is added to the area's own origin: (2560 - 920) / 2 = 820 from its left
    // edge and (1400 - 700) / 2 = 350 from its top.
    const WorkArea right_monitor{1920, 40, 2560, 1400};
    EXPECT_EQ(initial_window_rect(settings_window_config, right_monitor, 96, no_frame),
              (PixelRect{1920 + 820, 40 + 350, 920, 700}));
}

}  // namespace
}  // namespace tawnlit::shell
