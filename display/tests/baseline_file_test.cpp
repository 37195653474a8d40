/*
 * Checks how gamma ramps, keyed by display, go to and from a small JSON file. The helpers build
 * one ramp twice, as JSON text and as a GammaRamp, so that what the loader returns can be compared
 * with what was written. The fixture's tests write or save a file in a temporary folder and load
 * it again. Two kinds of bad input are kept apart: malformed content empties the whole map, while
 * a ramp of the wrong length or an implausible shape costs only its own entry.
 */
#include "windows/math/baseline_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "support/temp_dir.h"

namespace tawnlit {
namespace {

namespace fs = std::filesystem;

using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// Entry i of a ramp that counts up from `first` in each channel and ends at
// full scale, so that a display could have it as its own.
std::uint16_t counting_value(std::size_t i, unsigned first) {
    // The index restarts at each channel of 256 entries: with first = 5, entry 258 is 5 + 2 = 7
    // and entry 511 is 65535. The cap keeps a high start from wrapping round in the cast, so first
    // = 65535 gives a ramp that is 65535 throughout.
    return i % 256 == 255 ? 65535 : static_cast<std::uint16_t>(std::min<std::size_t>(first + i % 256, 65535));
}

// "[v,v,...]" with `count` values of the counting ramp from `first`.
std::string ramp_array(std::size_t count, unsigned first = 0) {
    // The count need not be 768, which lets a test write a ramp that is one value short. A count
    // of 0 gives "[]".
    std::string out = "[";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out += ",";
        out += std::to_string(counting_value(i, first));
    }
    return out + "]";
}

// Follows the same rule as ramp_array, so text from ramp_array(768, n) must load as
// counting_ramp(n).
GammaRamp counting_ramp(unsigned first) {
    GammaRamp ramp{};
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = counting_value(i, first);
    return ramp;
}

// "[...]" of a ramp's 768 values.
std::string array_of(const GammaRamp& ramp) {
    // Writes a ramp that was changed by hand, which ramp_array cannot express.
    std::string out = "[";
    for (std::size_t i = 0; i < ramp.size(); ++i) {
        if (i > 0) out += ",";
        out += std::to_string(ramp[i]);
    }
    return out + "]";
}

// GoogleTest builds a new fixture object for each test, so the tests do not share a dir_ or a
// baseline file.
class BaselineFileTest : public testing::Test {
protected:
    // Gives the path only; nothing exists there until a test writes, saves or creates it.
    [[nodiscard]] fs::path file() const { return dir_.path() / baseline_file_name; }
    [[nodiscard]] BaselineMap load_text(std::string_view text) const {
        // Calls within one test reuse the same path, so a table of cases depends on each write
        // replacing the text before it.
        write_file(file(), text);
        return load_baselines(file());
    }
    TempDir dir_;
};

// A ramp of 767 values and an empty one are dropped without harming their neighbour A.
TEST_F(BaselineFileTest, KeepsOnlyRampsOfExactly768Values) {
    const BaselineMap loaded = load_text(R"({"version":1,"displays":{"A":)" + ramp_array(768) +
                                         R"(,"B":)" + ramp_array(767) + R"(,"C":[]}})");
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded.at("A"), counting_ramp(0));
}

// Each row pairs a file's text with the keys that must survive. Where a rejected text also holds
// the good ramp A, the empty result shows that the whole file was refused and not just the faulty
// part.
TEST_F(BaselineFileTest, ReadingRules) {
    const std::string good = ramp_array(768);
    struct Case {
        std::string what;
        std::string text;
        std::vector<std::string> keys;  // the keys loaded; empty: an empty map
    };
    // The version must be present once as a plain integer that fits 32 bits: 4294967295 loads and
    // 4294967296 does not, and 1.0 and 1e0 fail although they equal 1. Its value is otherwise
    // ignored, so 0 and 2 load as well. In the array form the version and the displays are told
    // apart by position. A value such as 65536 empties the map even in a list whose length alone
    // would only have dropped that entry.
    const Case cases[] = {
        {"object form", R"({"version":1,"displays":{"A":)" + good + "}}", {"A"}},
        {"members in either order", R"({"displays":{"A":)" + good + R"(},"version":1})", {"A"}},
        {"version 2", R"({"version":2,"displays":{"A":)" + good + "}}", {"A"}},
        {"version 0", R"({"version":0,"displays":{"A":)" + good + "}}", {"A"}},
        {"largest version", R"({"version":4294967295,"displays":{"A":)" + good + "}}", {"A"}},
        {"version too large", R"({"version":4294967296,"displays":{"A":)" + good + "}}", {}},
        {"missing version", R"({"displays":{"A":)" + good + "}}", {}},
        {"version twice", R"({"version":1,"version":1,"displays":{"A":)" + good + "}}", {}},
        {"displays twice", R"({"version":1,"displays":{},"displays":{"A":)" + good + "}}", {}},
        {"missing displays", R"({"version":1})", {}},
        {"negative version", R"({"version":-1,"displays":{"A":)" + good + "}}", {}},
        {"version as text", R"({"version":"1","displays":{"A":)" + good + "}}", {}},
        {"version with fraction", R"({"version":1.0,"displays":{"A":)" + good + "}}", {}},
        {"version with exponent", R"({"version":1e0,"displays":{"A":)" + good + "}}", {}},
        {"other members skipped",
         R"({"note":{"x":[1,"y",null]},"version":1,"extra":-1.5,"displays":{"A":)" + good + "}}",
         {"A"}},
        {"array form", "[1,{\"A\":" + good + "}]", {"A"}},
        {"array of one", "[1]", {}},
        {"array of three", "[1,{\"A\":" + good + "},2]", {}},
        {"displays not an object", R"({"version":1,"displays":[]})", {}},
        {"ramp not an array", R"({"version":1,"displays":{"A":5}})", {}},
        {"value 65536 poisons every entry",
         R"({"version":1,"displays":{"A":)" + good + R"(,"B":[65536]}})", {}},
        {"value -1", R"({"version":1,"displays":{"A":)" + good + R"(,"B":[-1]}})", {}},
        {"value 1.5", R"({"version":1,"displays":{"A":)" + good + R"(,"B":[1.5]}})", {}},
        {"value as text", R"({"version":1,"displays":{"A":)" + good + R"(,"B":["1"]}})", {}},
        {"value null", R"({"version":1,"displays":{"B":[null]}})", {}},
        {"largest value", R"({"version":1,"displays":{"A":)" + ramp_array(768, 65535) + "}}", {"A"}},
        {"white space and line breaks",
         "\r\n {\n\t\"version\" : 1 ,\n \"displays\" : { \"A\" :\n" + good + " }\n}\n\t ", {"A"}},
        {"trailing text", R"({"version":1,"displays":{"A":)" + good + "}}x", {}},
        {"trailing second value", R"({"version":1,"displays":{"A":)" + good + "}}{}", {}},
        {"not JSON", "version=1", {}},
        {"empty file", "", {}},
        {"not UTF-8", "{\"version\":1,\"displays\":{\"\xff\":" + good + "}}", {}},
        {"empty displays", R"({"version":1,"displays":{}})", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BaselineMap loaded = load_text(c.text);
        std::vector<std::string> keys;
        // No row expects more than one key, so the order of the map does not matter here.
        for (const auto& [key, ramp] : loaded) keys.push_back(key);
        EXPECT_EQ(keys, c.keys);
    }
}

// Repeated display keys are tolerated, unlike a repeated "version" or "displays" member, which
// empties the map. The two ramps start at 5 and 9, so the comparison shows which one was kept.
TEST_F(BaselineFileTest, ALaterDuplicateKeyWins) {
    const BaselineMap loaded = load_text(R"({"version":1,"displays":{"A":)" + ramp_array(768, 5) +
                                         R"(,"A":)" + ramp_array(768, 9) + "}}");
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded.at("A"), counting_ramp(9));
}

TEST_F(BaselineFileTest, AMissingFileGivesAnEmptyMapAndIsNotCreated) {
    EXPECT_TRUE(load_baselines(file()).empty());
    EXPECT_FALSE(fs::exists(file()));
}

// The path exists here but cannot be read as a file, and that too must end in an empty map, not an
// error.
TEST_F(BaselineFileTest, AFolderInPlaceOfTheFileGivesAnEmptyMap) {
    fs::create_directory(file());
    EXPECT_TRUE(load_baselines(file()).empty());
}

// Keys are added in an order that differs from the expected one. By first byte, "B" (0x42) comes
// before "a" (0x61) and "b" (0x62). The quote, backslash and line feed are escaped, while the two
// bytes of the accented letter are written as they are.
TEST_F(BaselineFileTest, SavesCompactJsonWithKeysInByteOrder) {
    BaselineMap baselines;
    baselines.emplace("b\xc3\xa9", counting_ramp(3));
    baselines.emplace("B\"\\\n", counting_ramp(1));
    baselines.emplace("a", counting_ramp(2));
    ASSERT_TRUE(save_baselines(file(), baselines).has_value());

    const std::string expected = R"({"version":1,"displays":{"B\"\\\n":)" + ramp_array(768, 1) +
                                 R"(,"a":)" + ramp_array(768, 2) + ",\"b\xc3\xa9\":" +
                                 ramp_array(768, 3) + "}}";
    EXPECT_EQ(read_file(file()), expected);
    // The round trip works because counting ramps end at full scale in each channel; the loader
    // would drop a ramp with a dark end.
    EXPECT_EQ(load_baselines(file()), baselines);
    // A successful save must leave no temporary file beside the real one.
    EXPECT_FALSE(fs::exists(dir_.path() / "windows-gamma-baseline.json.tmp"));
}

// An empty map still produces a complete file, not a missing or blank one.
TEST_F(BaselineFileTest, SavingAnEmptyMapWritesAnEmptyDisplaysObject) {
    ASSERT_TRUE(save_baselines(file(), {}).has_value());
    EXPECT_EQ(read_file(file()), R"({"version":1,"displays":{}})");
}

TEST_F(BaselineFileTest, SavingReplacesAnEarlierFile) {
    // The old text is longer than the new JSON, so overwriting without truncating would leave a
    // tail behind.
    write_file(file(), "old content that is much longer than the new one, old content");
    ASSERT_TRUE(save_baselines(file(), {}).has_value());
    EXPECT_EQ(read_file(file()), R"({"version":1,"displays":{}})");
}

// Saving does not create the parent folder; it reports a Storage error instead.
TEST_F(BaselineFileTest, SavingIntoAMissingFolderFailsAndLeavesNoFile) {
    const fs::path target = dir_.path() / "missing" / baseline_file_name;
    const DisplayResult saved = save_baselines(target, {});
    // The test has to stop here if the save succeeded, because there would be no error to read
    // below.
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().kind, DisplayErrorKind::Storage);
    EXPECT_TRUE(saved.error().message.starts_with("Could not save the display baseline: "));
    // The message must go on after the prefix with some detail, whose wording is left open.
    EXPECT_GT(saved.error().message.size(), std::string_view("Could not save the display baseline: ").size());
    EXPECT_FALSE(fs::exists(target));
}

TEST(BaselineFromSavedTest, OnlyAListOf768ValuesIsARamp) {
    std::vector<std::uint16_t> ramp(768, 7);
    // Raises the last entry of each channel to full scale, so that the ramp is plausible as well
    // as the right length.
    ramp[255] = ramp[511] = ramp[767] = 65535;
    const auto entry = baseline_from_saved("K", ramp);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->first, "K");
    EXPECT_EQ(entry->second[766], 7);
    for (const std::size_t size : {0u, 767u, 769u, 1536u}) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(baseline_from_saved("K", std::vector<std::uint16_t>(size, 1)).has_value());
    }
}

// Ramps that a display could have as its own, and ramps that would leave the
// screen unusable when written back as its "original".
struct PlausibilityCase {
    const char* what;
    // Edits the ramp in place, so each use needs a fresh identity ramp.
    std::function<void(GammaRamp&)> change;  // applied to the identity ramp
    bool plausible;
};

// The rows sit on both sides of two rules: a channel may never step down, and its last entry must
// reach about half of full scale. One bad channel is enough to reject a ramp.
std::vector<PlausibilityCase> plausibility_cases() {
    return {
        {"the identity", [](GammaRamp&) {}, true},
        {"a calibration that trims white to half", [](GammaRamp& r) {
             // The channel ends at 255 * 129 = 32895, just above half of 65535.
             for (std::size_t i = 0; i < 256; ++i) r[512 + i] = static_cast<std::uint16_t>(i * 129);
         }, true},
        {"a flat channel topped at full scale", [](GammaRamp& r) {
             // The fill stops before entry 511, which keeps its identity value. Equal neighbours
             // are allowed, so a flat channel passes.
             std::fill(r.begin() + 256, r.begin() + 511, 9000);
         }, true},
        {"all zeros", [](GammaRamp& r) { r.fill(0); }, false},
        {"one channel black", [](GammaRamp& r) { std::fill(r.begin() + 512, r.end(), 0); }, false},
        {"white just below half", [](GammaRamp& r) {
             // The channel ends at 255 * 128 = 32640, just below half.
             for (std::size_t i = 0; i < 256; ++i) r[i] = static_cast<std::uint16_t>(i * 128);
         }, false},
        {"inverted", [](GammaRamp& r) {
             for (std::size_t i = 0; i < 256; ++i) r[256 + i] = static_cast<std::uint16_t>((255 - i) * 257);
             // Without this the channel would end at 0 and fail for its dark end; now only the
             // falling values before it can be the reason.
             r[511] = 65535;
         }, false},
        {"one step down in the middle", [](GammaRamp& r) { r[100] = static_cast<std::uint16_t>(r[99] - 1); },
         false},
    };
}

TEST(PlausibleBaselineTest, AcceptsOnlyRisingChannelsThatEndNearWhite) {
    for (const PlausibilityCase& c : plausibility_cases()) {
        SCOPED_TRACE(c.what);
        GammaRamp ramp = identity_ramp();
        c.change(ramp);
        EXPECT_EQ(is_plausible_baseline(ramp), c.plausible);
    }
}

// Runs the same table through the file loader, to show that implausible ramps are filtered out
// entry by entry.
TEST_F(BaselineFileTest, AnEntryNoDisplayCouldHaveIsDroppedAndTheOthersStay) {
    for (const PlausibilityCase& c : plausibility_cases()) {
        SCOPED_TRACE(c.what);
        GammaRamp ramp = identity_ramp();
        c.change(ramp);
        // A holds the ramp under test and B a good one that must load in every case.
        const BaselineMap loaded = load_text(R"({"version":1,"displays":{"A":)" + array_of(ramp) +
                                             R"(,"B":)" + ramp_array(768) + "}}");
        EXPECT_EQ(loaded.contains("A"), c.plausible);
        EXPECT_TRUE(loaded.contains("B"));
    }
}

}  // namespace
}  // namespace tawnlit
