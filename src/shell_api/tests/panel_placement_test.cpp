#include "tawnlit/shell_api/panel_placement.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace tawnlit {
namespace {

struct PlacementCase {
    const char* name;
    std::optional<PanelAnchor> anchor;
    PhysicalSize panel;
    WorkArea area;
    PhysicalPosition expected;
};

constexpr PhysicalSize panel{360, 620};
constexpr WorkArea full_hd{0, 0, 1920, 1080};
// A 1920 x 1080 monitor with a 40-pixel taskbar at the bottom.
constexpr WorkArea above_taskbar{0, 0, 1920, 1040};
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(PanelPlacementTest, PlacesThePanelBesideTheIconOrInTheCornerAndKeepsItInside) {
    const PlacementCase cases[] = {
        // Centred on the icon, its bottom edge 8 pixels above the icon's top.
        {"icon in the lower half", PanelAnchor{1700, 1050, 24, 24}, panel, full_hd, {1532, 422}},
        // The taskbar lies outside the work area: the margin above its edge wins.
        {"icon on a taskbar at the bottom",
         PanelAnchor{1700, 1048, 24, 24},
         panel,
         above_taskbar,
         {1532, 412}},
        // 8 pixels below the icon's bottom edge.
        {"icon in the upper half", PanelAnchor{1700, 8, 24, 24}, panel, full_hd, {1532, 40}},
        {"icon on a taskbar at the top",
         PanelAnchor{1700, 8, 24, 24},
         panel,
         WorkArea{0, 40, 1920, 1040},
         {1532, 48}},
        // Centring would push it past the right edge: 8 pixels inside instead.
        {"icon at the right edge", PanelAnchor{1900, 1050, 24, 24}, panel, full_hd, {1552, 422}},
        {"icon at the left edge", PanelAnchor{0, 1050, 24, 24}, panel, full_hd, {8, 422}},
        {"from the menu", std::nullopt, panel, above_taskbar, {1548, 408}},
        {"from the menu on a monitor left of the primary",
         std::nullopt,
         panel,
         WorkArea{-1920, 0, 1920, 1040},
         {-372, 408}},
        // Too short for the panel and both margins: its top at the work area's top.
        {"work area shorter than the panel",
         std::nullopt,
         panel,
         WorkArea{0, 0, 800, 500},
         {428, 0}},
        {"work area narrower than the panel",
         PanelAnchor{100, 400, 24, 24},
         panel,
         WorkArea{50, 0, 300, 1080},
         {50, 432}},
        // Halves round away from zero, on both sides of zero.
        {"half a pixel right of zero",
         PanelAnchor{280, 10, 1, 20},
         panel,
         WorkArea{-2000, 0, 4000, 1000},
         {101, 38}},
        {"half a pixel left of zero",
         PanelAnchor{79, 10, 1, 20},
         panel,
         WorkArea{-2000, 0, 4000, 1000},
         {-101, 38}},
        {"beyond the 32-bit range",
         PanelAnchor{5e9, 10, 24, 24},
         panel,
         WorkArea{2'147'483'000, 0, 4'000'000'000u, 1000},
         {std::numeric_limits<std::int32_t>::max(), 42}},
        {"an anchor that is not a number", PanelAnchor{nan, nan, 24, 24}, panel, full_hd, {8, 8}},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(place_panel(c.anchor, c.panel, c.area), c.expected);
    }
}

}  // namespace
}  // namespace tawnlit
