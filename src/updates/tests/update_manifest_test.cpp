/*
 * Checks the way from the text of a release manifest to an offer. read_update_manifest turns the
 * JSON into an UpdateRecord for one platform, offered_update compares such a record with the
 * running version, and read_offered_update does both in one call. Failures come back as values
 * whose texts are compared word for word, apart from the JSON parser's own details. The tests work
 * on strings alone, without files or a network.
 */
#include "tawnlit/updates/update_manifest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

namespace tawnlit {
namespace {

// The platform that the tests ask for. Manifests that list just "windows-x86_64" therefore stand
// for a release without an installer for this machine.
constexpr std::string_view platform = "linux-x86_64";

TEST(UpdateManifest, ReadsTheReleaseAndThisPlatformsInstaller) {
    // The Windows entry comes first, so taking the first entry instead of the matching one would
    // fail. The unknown members "extra" and "size" must be ignored, which lets a feed gain fields
    // without breaking programs already installed.
    const auto release = read_update_manifest(R"({
        "version": "1.2.0",
        "notes": "Smoother fades.",
        "pub_date": "2026-11-02T09:00:00Z",
        "extra": [1, 2, 3],
        "platforms": {
            "windows-x86_64": {"url": "https://dl.example/win.exe", "signature": "V0lO"},
            "linux-x86_64": {"url": "https://dl.example/linux.tar", "signature": "TElOVVg=", "size": 5}
        }
    })",
                                              platform);
    ASSERT_TRUE(release.has_value()) << release.error();
    EXPECT_EQ(*release, (UpdateRecord{"1.2.0", "Smoother fades.", "2026-11-02T09:00:00Z",
                                      "https://dl.example/linux.tar", "TElOVVg="}));
}

TEST(UpdateManifest, NotesAndDateMayBeMissingOrNull) {
    // The notes are null and the date is absent; both end as an empty string. This leniency is for
    // optional members: a null signature is an error in the table of bad manifests.
    const auto release = read_update_manifest(
        R"({"version": "1.2.0", "notes": null,
            "platforms": {"linux-x86_64": {"url": "https://a/b", "signature": "c2ln"}}})",
        platform);
    ASSERT_TRUE(release.has_value()) << release.error();
    EXPECT_EQ(release->notes, "");
    EXPECT_EQ(release->pub_date, "");
}

TEST(UpdateManifest, SaysWhatIsWrongWithABadManifest) {
    struct Case {
        std::string_view manifest;
        std::string_view error;
    };
    // Some manifests have two faults, and the expected text fixes which one is reported. With
    // empty platforms, a version that is a number and notes that are an array are both named
    // before the missing installer, so these members have to be read before the platform is looked
    // up.
    constexpr std::array<Case, 9> cases = {{
        {R"(["1.2.0"])", "the update manifest is an array, not an object"},
        {R"({"platforms": {}})", "the update manifest has no \"version\""},
        {R"({"version": 120, "platforms": {}})",
         "\"version\" in the update manifest is a number, not a string"},
        {R"({"version": "1.2.0", "notes": ["a"], "platforms": {}})",
         "\"notes\" in the update manifest is an array, not a string"},
        {R"({"version": "1.2.0"})", "the update manifest has no \"platforms\""},
        {R"({"version": "1.2.0", "platforms": {"windows-x86_64": {"url": "https://a", "signature": "b"}}})",
         "the update manifest offers no installer for linux-x86_64"},
        {R"({"version": "1.2.0", "platforms": {"linux-x86_64": "https://a"}})",
         "\"linux-x86_64\" in the update manifest's platforms is a string, not an object"},
        {R"({"version": "1.2.0", "platforms": {"linux-x86_64": {"signature": "b"}}})",
         "the update manifest's entry for linux-x86_64 has no \"url\""},
        {R"({"version": "1.2.0", "platforms": {"linux-x86_64": {"url": "https://a", "signature": null}}})",
         "\"signature\" in the update manifest's entry for linux-x86_64 is null, not a string"},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.manifest);
        const auto release = read_update_manifest(c.manifest, platform);
        ASSERT_FALSE(release.has_value());
        EXPECT_EQ(release.error(), c.error);
    }
}

TEST(UpdateManifest, TextThatIsNotJsonIsAnError) {
    // An HTML error page, an empty reply and a trailing comma, which strict JSON forbids.
    for (const std::string_view text :
         {"<html>Not found</html>", "", "{\"version\": \"1.2.0\",}"}) {
        SCOPED_TRACE(text);
        const auto release = read_update_manifest(text, platform);
        ASSERT_FALSE(release.has_value());
        // What follows the parenthesis is the parser's own wording, so it isn't compared.
        EXPECT_THAT(release.error(),
                    ::testing::StartsWith("the update manifest is not valid JSON ("));
    }
}

TEST(UpdateManifest, OffersOnlyAReleaseAboveTheRunningVersion) {
    struct Case {
        std::string_view version;
        bool offered;
    };
    // Semantic versioning decides, not the order of the text. A pre-release ranks below its own
    // release, so 1.1.0-rc.2 is older than the running 1.1.0 while 1.1.1-rc.1 is newer. Build
    // metadata doesn't count, which makes 1.1.0+hotfix equal to 1.1.0 and so no offer.
    constexpr std::array<Case, 8> cases = {{
        {"1.2.0", true},
        {"1.1.1", true},
        {"2.0.0-beta.1", true},
        {"1.1.1-rc.1", true},
        {"1.1.0", false},
        {"1.1.0+hotfix", false},
        {"1.1.0-rc.2", false},
        {"1.0.9", false},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const UpdateRecord release{std::string(c.version), "", "", "https://a/b", "c2ln"};
        const auto offered = offered_update(release, "1.1.0");
        ASSERT_TRUE(offered.has_value()) << offered.error();
        // "No offer" is a successful answer with an empty inner value, not an error, hence the
        // separate check of the outer value above.
        EXPECT_EQ(offered->has_value(), c.offered);
        if (c.offered) {
            EXPECT_EQ(**offered, release);
        }
    }
}

TEST(UpdateManifest, TheFeedsAnswerNeedsThisPlatformsInstallerOnlyForANewerRelease) {
    struct Case {
        std::string_view what;
        std::string_view manifest;
        std::string_view offered;  // the version on offer; empty for none
        std::string_view error;    // empty when the answer is not an error
    };
    // A member without the braces around it: the strings below put a version before it and close
    // the object, as in {"version": "1.1.0", "platforms": {...}}.
    constexpr std::string_view windows_only =
        R"("platforms": {"windows-x86_64": {"url": "https://a/w.exe", "signature": "V0lO"}})";
    const std::string same =
        std::string(R"({"version": "1.1.0", )") + std::string(windows_only) + "}";
    const std::string older =
        std::string(R"({"version": "1.0.9", )") + std::string(windows_only) + "}";
    const std::string newer =
        std::string(R"({"version": "1.2.0", )") + std::string(windows_only) + "}";
    // The version is compared before this platform's entry is examined: for 1.1.0 or 1.0.9 a
    // missing or broken entry is no error, since nothing would be installed from it, but for 1.2.0
    // the missing entry is. The leniency ends at the entry: a manifest without "platforms" is an
    // error even for the running version. With "v1.2" and empty platforms, the version is what
    // gets reported.
    const std::array<Case, 7> cases = {{
        {"a newer release with this platform's installer",
         R"({"version": "1.2.0", "platforms": {"linux-x86_64": {"url": "https://a/l", "signature": "TA=="}}})",
         "1.2.0", ""},
        {"the running version, offered for another platform only", same, "", ""},
        {"an older version, offered for another platform only", older, "", ""},
        {"the running version with a broken entry for this platform",
         R"({"version": "1.1.0", "platforms": {"linux-x86_64": {"url": "https://a/l"}}})", "", ""},
        {"a newer release for another platform only", newer, "",
         "the update manifest offers no installer for linux-x86_64"},
        {"the running version without platforms", R"({"version": "1.1.0"})", "",
         "the update manifest has no \"platforms\""},
        {"a version that is not semantic", R"({"version": "v1.2", "platforms": {}})", "",
         "the update manifest's version \"v1.2\" is not a semantic version"},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto answer = read_offered_update(c.manifest, platform, "1.1.0");
        // A case with an error text has no offer to look at, so the rest of the loop is skipped.
        if (!c.error.empty()) {
            ASSERT_FALSE(answer.has_value());
            EXPECT_EQ(answer.error(), c.error);
            continue;
        }
        ASSERT_TRUE(answer.has_value()) << answer.error();
        ASSERT_EQ(answer->has_value(), !c.offered.empty());
        if (!c.offered.empty()) {
            EXPECT_EQ((*answer)->version, c.offered);
            // Address and signature are fixed here because one case alone has an offer; another
            // such case needs the same two values or fields of its own in the table.
            EXPECT_EQ((*answer)->url, "https://a/l");
            EXPECT_EQ((*answer)->signature, "TA==");
        }
    }
}

TEST(UpdateManifest, AVersionThatIsNotSemanticIsAnError) {
    // Semantic versions have three numbers and no leading "v", so "v1.2" breaks both rules. The
    // record goes straight to offered_update here, which must give the same text as the combined
    // call.
    const auto offered =
        offered_update(UpdateRecord{"v1.2", "", "", "https://a/b", "c2ln"}, "1.1.0");
    ASSERT_FALSE(offered.has_value());
    EXPECT_EQ(offered.error(), "the update manifest's version \"v1.2\" is not a semantic version");
}

}  // namespace
}  // namespace tawnlit
