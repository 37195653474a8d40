/*
 * Checks the path from raw EDID bytes to a display key, plus two independent helpers: recognising
 * built-in connectors by name and resampling a gamma channel to another length. edid_block makes
 * the input, parse_edid turns it into an identity or nothing, and x11_display_key joins that
 * result to the output name.
 */
#include "x11/edid.h"

#include <gtest/gtest.h>

#include <vector>

#include "x11/x11_platform.h"

namespace tawnlit::x11 {
namespace {

// A base EDID block for manufacturer GSM, product 0x5B7F, serial 0x0001E240,
// with a monitor-name descriptor in the second slot when `name` is given.
std::vector<std::uint8_t> edid_block(const char* name) {
    std::vector<std::uint8_t> edid(128, 0);
    const std::uint8_t header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(std::begin(header), std::end(header), edid.begin());
    // Three letters of five bits each, with A as 1: G=7, S=19, M=13 gives 7168 + 608 + 13 =
    // 0x1E6D, stored high byte first. Product and serial below are stored low byte first.
    const unsigned vendor = (('G' - 'A' + 1) << 10) | (('S' - 'A' + 1) << 5) | ('M' - 'A' + 1);
    edid[8] = static_cast<std::uint8_t>(vendor >> 8);
    edid[9] = static_cast<std::uint8_t>(vendor & 0xFF);
    edid[10] = 0x7F;
    edid[11] = 0x5B;
    edid[12] = 0x40;
    edid[13] = 0xE2;
    edid[14] = 0x01;
    edid[15] = 0x00;
    edid[54] = 0x01;  // a timing descriptor in the first slot
    edid[55] = 0x1D;
    if (name != nullptr) {
        // Descriptors are 18 bytes long and start at byte 54, so the second is at 72. Its text
        // fills bytes 5 to 17, 13 characters at most.
        std::uint8_t* descriptor = &edid[72];
        descriptor[3] = 0xFC;
        std::fill(descriptor + 5, descriptor + 18, ' ');
        std::size_t i = 0;
        for (; name[i] != '\0' && i < 13; ++i) descriptor[5 + i] = static_cast<std::uint8_t>(name[i]);
        // A shorter name ends with a line feed and is padded with spaces. "DELL U2720Q" has 11
        // characters, so one space follows the line feed and must not reach the parsed name.
        if (i < 13) descriptor[5 + i] = 0x0A;
    }
    return edid;
}

TEST(EdidTest, ReadsTheIdentityAndTheMonitorName) {
    const auto identity = parse_edid(edid_block("LG ULTRAFINE"));
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(identity->manufacturer, "GSM");
    EXPECT_EQ(identity->product, 0x5B7F);
    EXPECT_EQ(identity->serial, 0x0001E240u);
    EXPECT_EQ(identity->monitor_name, "LG ULTRAFINE");
    EXPECT_EQ(parse_edid(edid_block("DELL U2720Q")).value().monitor_name, "DELL U2720Q");
}

TEST(EdidTest, AMissingNameDescriptorLeavesTheNameEmpty) {
    const auto identity = parse_edid(edid_block(nullptr));
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(identity->monitor_name, "");
}

TEST(EdidTest, RejectsBlocksThatAreShortOrHaveNoHeader) {
    auto edid = edid_block("X");
    // One byte short of the 128 a base block needs; the header is still intact here.
    EXPECT_FALSE(parse_edid(std::span(edid).first(127)).has_value());
    edid[0] = 0x01;
    EXPECT_FALSE(parse_edid(edid).has_value());
    EXPECT_FALSE(parse_edid({}).has_value());
}

TEST(X11DisplayKeyTest, IsTheOutputNameWithTheMonitorsIdentity) {
    // Product is printed as four hex digits and serial as eight. The output name keeps two
    // identical monitors on different outputs apart.
    EXPECT_EQ(x11_display_key("DP-1", parse_edid(edid_block("LG"))), "DP-1:GSM5B7F:0001E240");
    EXPECT_EQ(x11_display_key("DP-2", parse_edid(edid_block("LG"))), "DP-2:GSM5B7F:0001E240");
    EXPECT_EQ(x11_display_key("DUMMY0", std::nullopt), "DUMMY0");
}

TEST(X11DisplayKeyTest, BuiltInConnectors) {
    struct Case {
        const char* name;
        bool built_in;
    };
    // The match is case-sensitive and needs no dash: "eDP1" counts, "edp-1" does not.
    constexpr Case cases[] = {{"eDP-1", true},  {"eDP1", true},    {"LVDS-1", true}, {"DSI-1", true},
                              {"HDMI-1", false}, {"DP-1", false},  {"edp-1", false}, {"DUMMY0", false},
                              {"VGA-1", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_built_in_connector(c.name), c.built_in);
    }
}

TEST(ResampleChannelTest, CopiesTheSameSizeAndInterpolatesOtherSizes) {
    std::vector<std::uint16_t> ramp(256);
    // 257 spreads the 256 entries over the full range exactly: 255 × 257 = 65535.
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::uint16_t>(i * 257);
    EXPECT_EQ(resample_channel(ramp, 256), ramp);

    const auto wide = resample_channel(ramp, 1024);
    ASSERT_EQ(wide.size(), 1024u);
    EXPECT_EQ(wide.front(), 0);
    EXPECT_EQ(wide.back(), 65535);
    EXPECT_EQ(resample_channel(wide, 256), ramp);  // a straight line survives the round trip

    // The first and last entries stay fixed; the middle one lies halfway between them, (100 + 300)
    // / 2 = 200. A single entry has no neighbour and is repeated.
    EXPECT_EQ(resample_channel(std::vector<std::uint16_t>{100, 300}, 3),
              (std::vector<std::uint16_t>{100, 200, 300}));
    EXPECT_EQ(resample_channel(std::vector<std::uint16_t>{7}, 3), (std::vector<std::uint16_t>{7, 7, 7}));
}

}  // namespace
}  // namespace tawnlit::x11
