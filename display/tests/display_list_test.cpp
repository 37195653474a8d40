/*
 * Runs the display listing functions against a simulated display system, so every adapter, monitor
 * query and configuration answer is under the test's control. Each test builds its own system,
 * plugs displays into it and sets flags for failures or odd states. enumerate_displays supplies
 * key, GDI name, monitor id and description; list_named_displays adds what the display
 * configuration knows, a friendly name and whether the panel is built in. Where a query fails, the
 * expected value is a plainer one from an earlier step: friendly name, then description, then
 * adapter name.
 */
#include "windows/math/display_list.h"

#include <gtest/gtest.h>

#include "support/printers.h"

#include "simulated/simulated_display_system.h"

namespace tawnlit {
namespace {

using simulated::SimulatedDisplay;
using simulated::SimulatedDisplaySystem;

// Both paths end in the same braced suffix and differ only in the parts before it, so telling the
// two monitors apart depends on those middle parts.
constexpr const char* dell_path = "\\\\?\\DISPLAY#DEL41A8#5&1a2b3c&0&UID4352#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";
constexpr const char* panel_path = "\\\\?\\DISPLAY#BOE0897#4&2f3e&0&UID265988#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";

// Sets only the three texts; other fields keep the defaults of SimulatedDisplay, which describe an
// attached display that opens normally. Tests change them through the reference that plug returns.
// An empty monitor_id makes the monitor query fail.
SimulatedDisplay display(std::string adapter, std::string monitor_id, std::string monitor_string) {
    SimulatedDisplay d;
    d.adapter_name = std::move(adapter);
    d.monitor_id = std::move(monitor_id);
    d.monitor_string = std::move(monitor_string);
    return d;
}

TEST(EnumerateDisplaysTest, ListsAttachedAdaptersWithTheirKeys) {
    SimulatedDisplaySystem system;
    system.plug(display("\\\\.\\DISPLAY1", dell_path, "Generic PnP Monitor"));
    auto& mirror = system.plug(display("\\\\.\\DISPLAYV1", "", ""));
    // The mirroring adapter is attached too, so only the mirroring bit can keep it out of the
    // list. The detached one below covers the other condition.
    mirror.state_flags = display_device_attached_to_desktop | display_device_mirroring_driver;
    auto& detached = system.plug(display("\\\\.\\DISPLAY3", "", ""));
    detached.state_flags = 0;
    system.plug(display("\\\\.\\DISPLAY2", "", ""));  // its monitor query fails

    const std::vector<DisplayDevice> displays = enumerate_displays(system);
    ASSERT_EQ(displays.size(), 2u);
    // The GDI name holds its terminating NUL as a real character: 12 characters of text give a
    // string of size 13. Comparing it with a plain literal would therefore fail.
    EXPECT_EQ(displays[0], (DisplayDevice{.key = dell_path,
                                          .gdi_name = std::u16string(u"\\\\.\\DISPLAY1") + u'\0',
                                          .monitor_id = dell_path,
                                          .description = "Generic PnP Monitor"}));
    // Without a monitor id, the adapter name takes over as both key and description, while
    // monitor_id itself stays empty.
    EXPECT_EQ(displays[1], (DisplayDevice{.key = "\\\\.\\DISPLAY2",
                                          .gdi_name = std::u16string(u"\\\\.\\DISPLAY2") + u'\0',
                                          .monitor_id = "",
                                          .description = "\\\\.\\DISPLAY2"}));
}

TEST(EnumerateDisplaysTest, AnEmptyMonitorStringFallsBackToTheAdapterName) {
    SimulatedDisplaySystem system;
    system.plug(display("\\\\.\\DISPLAY1", dell_path, ""));
    const auto displays = enumerate_displays(system);
    ASSERT_EQ(displays.size(), 1u);
    // Key and description fall back independently: the monitor path is still the key although its
    // text is empty.
    EXPECT_EQ(displays[0].key, dell_path);
    EXPECT_EQ(displays[0].description, "\\\\.\\DISPLAY1");
}

TEST(EnumerateDisplaysTest, NoAdapterGivesAnEmptyList) {
    SimulatedDisplaySystem system;
    EXPECT_TRUE(enumerate_displays(system).empty());
    EXPECT_TRUE(list_named_displays(system).empty());
}

TEST(OpenDisplayDcTest, GivesNoneWhenTheContextDoesNotOpenAndClosesWhatItOpened) {
    SimulatedDisplaySystem system;
    system.plug(display("\\\\.\\DISPLAY1", "", ""));
    system.plug(display("\\\\.\\DISPLAY2", "", "")).dc_opens = false;
    {
        // The name is passed with its NUL, in the form DisplayDevice::gdi_name has. The
        // surrounding block makes the ScopedDc close before the last count is taken.
        ScopedDc opened = open_display_dc(system, std::u16string(u"\\\\.\\DISPLAY1") + u'\0');
        EXPECT_TRUE(opened);
        EXPECT_EQ(system.open_dcs(), 1);
        EXPECT_FALSE(open_display_dc(system, std::u16string(u"\\\\.\\DISPLAY2") + u'\0'));
    }
    EXPECT_EQ(system.open_dcs(), 0);
}

// One attached display and the display-configuration path that names it.
struct NamingCase {
    const char* what;
    // Empty means that the monitor query fails, so the key becomes the adapter name and the
    // configuration can be matched only through it.
    const char* monitor_id;
    const char* config_path;  // what the configuration reports as monitor path
    const char* friendly;
    // Decides built_in. Internal, embedded DisplayPort and embedded UDI count as built in;
    // external DisplayPort, HDMI and HD15 do not.
    std::uint32_t technology;
    const char* name;
    bool built_in;
};

class ListNamedDisplaysTest : public testing::TestWithParam<NamingCase> {};

TEST_P(ListNamedDisplaysTest, NamesTheDisplayAsTheConfigurationDoes) {
    const NamingCase& c = GetParam();
    SCOPED_TRACE(c.what);
    SimulatedDisplaySystem system;
    auto& d = system.plug(display("\\\\.\\DISPLAY1", c.monitor_id, "Generic PnP Monitor"));
    d.config_monitor_path = c.config_path;
    d.friendly_name = c.friendly;
    d.output_technology = c.technology;

    const std::vector<DisplayInfo> displays = list_named_displays(system);
    ASSERT_EQ(displays.size(), 1u);
    // Looks at the first character: an empty id means the key is expected to be the adapter name.
    EXPECT_EQ(displays[0].key, *c.monitor_id ? c.monitor_id : "\\\\.\\DISPLAY1");
    EXPECT_EQ(displays[0].name, c.name);
    EXPECT_EQ(displays[0].built_in, c.built_in);
}

// The expected names follow one order: a friendly name wins if it is not empty, even on a built-in
// panel ("BOE Panel"); otherwise a built-in panel is called "Built-in display"; otherwise the
// description stays ("Generic PnP Monitor").
INSTANTIATE_TEST_SUITE_P(
    Cases, ListNamedDisplaysTest,
    testing::Values(
        NamingCase{"laptop panel without a friendly name", panel_path, panel_path, "",
                   output_technology_internal, "Built-in display", true},
        NamingCase{"external monitor", dell_path, dell_path, "DELL U2720Q",
                   output_technology_displayport_external, "DELL U2720Q", false},
        NamingCase{"embedded DisplayPort panel with a name", panel_path, panel_path, "BOE Panel",
                   output_technology_displayport_embedded, "BOE Panel", true},
        NamingCase{"embedded UDI panel", panel_path, panel_path, "",
                   output_technology_udi_embedded, "Built-in display", true},
        NamingCase{"path differing only in ASCII case", dell_path,
                   "\\\\?\\display#del41a8#5&1A2B3C&0&uid4352#{E6F07B5F-EE97-4A90-B076-33F57BF4EAA7}",
                   "DELL U2720Q", output_technology_hdmi, "DELL U2720Q", false},
        NamingCase{"monitor query failed, matched by GDI name", "", "", "LG ULTRAFINE",
                   output_technology_hdmi, "LG ULTRAFINE", false},
        NamingCase{"external monitor without a friendly name", dell_path, dell_path, "",
                   output_technology_hd15, "Generic PnP Monitor", false}));

TEST(DisplayNamesTest, AMonitorPathOfAnotherLengthFallsBackToTheGdiName) {
    SimulatedDisplaySystem system;
    auto& d = system.plug(display("\\\\.\\DISPLAY1", dell_path, "Generic PnP Monitor"));
    // One extra character makes the path unequal to the monitor id in any letter case.
    d.config_monitor_path = std::string(dell_path) + "x";
    d.friendly_name = "DELL U2720Q";
    // No path matches the monitor, but the configuration's GDI name does.
    const auto displays = list_named_displays(system);
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0].name, "DELL U2720Q");
}

TEST(DisplayNamesTest, WithoutTheConfigurationEveryDisplayCarriesItsDescription) {
    // The configuration takes two calls, one for the buffer sizes and one for the data. Each pass
    // fails exactly one of them, and both must lead to the same fallback.
    for (const bool sizes_fail : {true, false}) {
        SCOPED_TRACE(sizes_fail ? "GetDisplayConfigBufferSizes failed" : "QueryDisplayConfig failed");
        SimulatedDisplaySystem system;
        auto& panel = system.plug(display("\\\\.\\DISPLAY1", panel_path, "Generic PnP Monitor"));
        // The panel is internal, yet built_in is expected to be false: the output technology is
        // known only through the configuration, which cannot be read here.
        panel.output_technology = output_technology_internal;
        system.plug(display("\\\\.\\DISPLAY2", "", ""));
        system.config_sizes_fail = sizes_fail;
        system.config_query_fails = !sizes_fail;

        const std::vector<DisplayInfo> expected{
            {.key = panel_path, .name = "Generic PnP Monitor", .built_in = false},
            {.key = "\\\\.\\DISPLAY2", .name = "\\\\.\\DISPLAY2", .built_in = false}};
        EXPECT_EQ(list_named_displays(system), expected);
    }
}

TEST(DisplayNamesTest, AFailedDeviceRequestCostsOnlyItsPath) {
    SimulatedDisplaySystem system;
    auto& first = system.plug(display("\\\\.\\DISPLAY1", dell_path, "Generic PnP Monitor"));
    first.friendly_name = "DELL U2720Q";
    // The friendly name is set as well, so finding the description in the result proves that the
    // failed request was the reason. The second display must still get its name and built-in flag.
    first.target_name_fails = true;
    auto& second = system.plug(display("\\\\.\\DISPLAY2", panel_path, "Generic PnP Monitor"));
    second.friendly_name = "BOE Panel";
    second.output_technology = output_technology_internal;

    const std::vector<DisplayInfo> expected{
        {.key = dell_path, .name = "Generic PnP Monitor", .built_in = false},
        {.key = panel_path, .name = "BOE Panel", .built_in = true}};
    EXPECT_EQ(list_named_displays(system), expected);
}

TEST(DisplayNamesTest, AnAdapterOutsideTheConfigurationIsNotBuiltIn) {
    SimulatedDisplaySystem system;
    auto& d = system.plug(display("\\\\.\\DISPLAY1", "", ""));
    // The configuration can be read but has no path for this adapter, so the name stays the
    // adapter name, here without the NUL that gdi_name carries.
    d.in_display_config = false;
    const std::vector<DisplayInfo> expected{
        {.key = "\\\\.\\DISPLAY1", .name = "\\\\.\\DISPLAY1", .built_in = false}};
    EXPECT_EQ(list_named_displays(system), expected);
}

}  // namespace
}  // namespace tawnlit
