/*
 * Compares the embedded tables with the files they were built from and checks how requests are
 * resolved against them. A small fixture front-end covers lookup, hashes, retries and policies in
 * detail, while the last test checks the program's own table for completeness. Source files are
 * read from the source tree while the tests run, so the tree must still be at the path compiled
 * in. Damaged entries are tried in a table built by hand.
 */
#include "tawnlit/config/embedded_assets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <string>

namespace tawnlit {
// The table of the small front-end under tests/fixtures, made by the same
// build step as the program's own.
const EmbeddedAssets& fixture_assets();
}  // namespace tawnlit

namespace {

using tawnlit::EmbeddedAssets;
using tawnlit::fixture_assets;
using tawnlit::serve_asset;

// The macro expands to a string literal, which the compiler joins with the text after it. The
// roots have no trailing slash because the asset paths begin with one.
const std::string fixture_root = TAWNLIT_SOURCE_DIR "/config/tests/fixtures/front_end";
const std::string front_end_root = TAWNLIT_SOURCE_DIR "/ui";

// Compares an asset with its source without printing kilobytes of font data.
::testing::AssertionResult same_bytes(const std::optional<std::string>& asset,
                                      const std::optional<std::string>& source) {
    // Two empty optionals count as equal. A caller must therefore know that at least one side
    // holds data, or a missing asset and an unreadable file would pass as a match.
    if (asset == source) {
        return ::testing::AssertionSuccess();
    }
    auto describe = [](const std::optional<std::string>& bytes) {
        return bytes ? std::to_string(bytes->size()) + " bytes" : std::string("nothing");
    };
    return ::testing::AssertionFailure()
           << "the asset holds " << describe(asset) << ", the source " << describe(source)
           << (asset && source && asset->size() == source->size() ? " that differ" : "");
}

std::optional<std::string> read_file(const std::string& path) {
    // Binary mode keeps CR LF line ends as they are; text mode could translate them and the byte
    // comparison would fail.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

constexpr std::array fixture_paths{
    "/page.html", "/page.js", "/shared.js", "/page.css",
    "/docs/index.html", "/fonts/face.woff2", "/fonts/LICENSE.txt",
};

TEST(EmbeddedAssetsTest, DecompressedBytesEqualTheSourceFiles) {
    for (const char* path : fixture_paths) {
        SCOPED_TRACE(path);
        std::optional<std::string> source = read_file(fixture_root + path);
        // Rules out the case in which neither the file nor the asset is there, which the
        // comparison below would accept.
        ASSERT_TRUE(source);
        EXPECT_TRUE(same_bytes(fixture_assets().lookup(path), source));
    }
}

// The lookup itself adds no slash, appends no ".html" and does not ignore case. That is why
// "page.html", "/page" and "/docs" fail here although serve_asset finds all three.
TEST(EmbeddedAssetsTest, LookupMatchesOnlyTheExactPath) {
    struct Case {
        const char* path;
        bool found;
    };
    constexpr std::array cases{
        Case{"/page.html", true},  Case{"page.html", false},      Case{"/page", false},
        Case{"/PAGE.html", false}, Case{"/page.html/", false},    Case{"/docs", false},
        Case{"/", false},          Case{"", false},               Case{"/fonts/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(fixture_assets().lookup(c.path).has_value(), c.found);
    }
}

TEST(EmbeddedAssetsTest, DamagedDataIsNotFoundRatherThanServed) {
    constexpr std::array<std::uint8_t, 3> truncated{0x0b, 0x02, 0x80};
    // The table only refers to the bytes, so the array must stay alive as long as the table does.
    // Both entries also fail in a build without Brotli, which refuses this encoding outright.
    EmbeddedAssets damaged({{"/empty.js", tawnlit::AssetEncoding::brotli, {}},
                            {"/truncated.js", tawnlit::AssetEncoding::brotli, truncated}},
                           {}, {});
    EXPECT_FALSE(damaged.lookup("/empty.js"));
    EXPECT_FALSE(damaged.lookup("/truncated.js"));
    // The failed decode makes serve_asset go on to "/truncated.js.html" and
    // "/truncated.js/index.html". Neither exists, so the request ends as not found.
    EXPECT_FALSE(serve_asset(damaged, "/truncated.js"));
}

TEST(EmbeddedAssetsTest, ScriptHashesFollowTheNamedOrderOverLfText) {
    // SHA-256 of each script with its CR LF line ends read as LF.
    const std::vector<std::string> expected{
        "'sha256-+1OUdG2a3gUW04ZngZzXUdy2kmcKJUSMlshs8+3RSiA='",
        "'sha256-TUYC7NpL2dYL3kJtg0AquiuOeuivm6DnvrQsRXS/NqY='",
    };
    // Vectors compare element by element, so the right hashes in the wrong order fail too.
    EXPECT_EQ(fixture_assets().script_hashes(), expected);
}

TEST(EmbeddedAssetsTest, EveryPageHasAnEmptyListOfItsOwnHashes) {
    const auto& pages = fixture_assets().page_hashes();
    // With the size fixed at two, finding both names below also proves that there are no other
    // pages.
    ASSERT_EQ(pages.size(), 2u);
    for (const char* page : {"/page.html", "/docs/index.html"}) {
        SCOPED_TRACE(page);
        auto found = pages.find(page);
        // Stops the test before the iterator is dereferenced. The pages must have an entry even
        // though its list is empty.
        ASSERT_NE(found, pages.end());
        EXPECT_TRUE(found->second.empty());
    }
}

// Covers a direct hit, a missing leading slash, both retries and the misses. The path with ".." is
// a miss because paths are compared as plain text and are not resolved. "/page.js.html" is a miss
// because suffixes are only added, not taken away.
TEST(ServeAssetTest, RetriesWithHtmlThenIndexAndGivesTheMediaType) {
    struct Case {
        const char* url_path;
        const char* asset;  // null: not found
        const char* media_type;
    };
    constexpr std::array cases{
        Case{"/page.html", "/page.html", "text/html"},
        Case{"page.html", "/page.html", "text/html"},
        Case{"/page", "/page.html", "text/html"},
        Case{"/docs", "/docs/index.html", "text/html"},
        Case{"/page.js", "/page.js", "text/javascript"},
        Case{"/page.css", "/page.css", "text/css"},
        Case{"/fonts/face.woff2", "/fonts/face.woff2", "font/woff2"},
        Case{"/fonts/LICENSE.txt", "/fonts/LICENSE.txt", "text/plain"},
        Case{"/", nullptr, nullptr},
        Case{"", nullptr, nullptr},
        Case{"/index.html", nullptr, nullptr},
        Case{"/missing", nullptr, nullptr},
        Case{"/page.js.html", nullptr, nullptr},
        Case{"/../config/tests/fixtures/front_end/page.html", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url_path);
        std::optional<tawnlit::ServedAsset> served = serve_asset(fixture_assets(), c.url_path);
        // The null check comes first because the rest of the loop body builds a path from the
        // asset name.
        if (c.asset == nullptr) {
            EXPECT_FALSE(served);
            continue;
        }
        ASSERT_TRUE(served);
        EXPECT_EQ(served->media_type, c.media_type);
        // The body is known to be present here, so an unreadable source file shows up as a
        // difference.
        EXPECT_TRUE(same_bytes(served->body, read_file(fixture_root + c.asset)));
    }
}

TEST(ServeAssetTest, OnlyPagesCarryThePolicyWithTheScriptHashes) {
    const std::string policy =
        "default-src 'self'; style-src 'self'; font-src 'self'; img-src 'self' data:; "
        "connect-src ipc: tawnlit://ipc; script-src 'self' "
        "'sha256-+1OUdG2a3gUW04ZngZzXUdy2kmcKJUSMlshs8+3RSiA=' "
        "'sha256-TUYC7NpL2dYL3kJtg0AquiuOeuivm6DnvrQsRXS/NqY='";
    // The last two names reach their page only through a retry, which shows that the policy
    // depends on the asset found and not on the requested path.
    for (const char* page : {"/page.html", "/page", "/docs"}) {
        SCOPED_TRACE(page);
        auto served = serve_asset(fixture_assets(), page);
        ASSERT_TRUE(served);
        // The fixture's pages have no hashes of their own, so one expected text serves for both. A
        // missing policy compares unequal and fails.
        EXPECT_EQ(served->content_security_policy, policy);
    }
    for (const char* other : {"/page.js", "/page.css", "/fonts/face.woff2", "/fonts/LICENSE.txt"}) {
        SCOPED_TRACE(other);
        auto served = serve_asset(fixture_assets(), other);
        ASSERT_TRUE(served);
        EXPECT_FALSE(served->content_security_policy);
    }
    auto elsewhere = serve_asset(fixture_assets(), "/page.html", "https://ipc.example");
    ASSERT_TRUE(elsewhere);
    // The semicolon in the searched text shows that the origin is the last source of its
    // directive, with nothing after it.
    EXPECT_NE(elsewhere->content_security_policy->find("connect-src ipc: https://ipc.example;"),
              std::string::npos);
}

// The program's own table: every front-end file is embedded with its exact
// bytes, and nothing else is.
TEST(ProgramAssetsTest, HoldsTheFrontEndFilesByteForByte) {
    constexpr std::array front_end{
        "/settings.html", "/settings.js", "/settings.css", "/panel.html", "/panel.js",
        "/panel.css", "/app.js", "/app.css",
        "/fonts/zen-old-mincho-400-latin.woff2",
        "/fonts/zen-kaku-gothic-new-400-latin.woff2",
        "/fonts/zen-kaku-gothic-new-500-latin.woff2",
        "/fonts/zen-kaku-gothic-new-700-latin.woff2",
        "/fonts/dm-mono-400-latin.woff2",
        "/fonts/OFL.txt",
    };
    const EmbeddedAssets& assets = tawnlit::embedded_assets();
    // This loop finds entries that do not belong and the next one finds files that are missing.
    // Neither would notice a path listed twice, which the later comparison of the counts does.
    for (std::string_view path : assets.paths()) {
        EXPECT_NE(std::ranges::find(front_end, path), front_end.end()) << path;
    }
    for (const char* path : front_end) {
        SCOPED_TRACE(path);
        std::optional<std::string> source = read_file(front_end_root + path);
        // Needed for the same reason as in the fixture test: a file absent on both sides would
        // otherwise compare equal.
        ASSERT_TRUE(source);
        EXPECT_TRUE(same_bytes(assets.lookup(path), source));
    }
    EXPECT_EQ(assets.paths().size(), front_end.size());
    EXPECT_EQ(assets.script_hashes().size(), 3u);
    for (const char* page : {"/settings.html", "/panel.html"}) {
        SCOPED_TRACE(page);
        auto served = serve_asset(assets, page);
        ASSERT_TRUE(served);
        EXPECT_EQ(served->media_type, "text/html");
        // Only the presence of a policy is checked here; its exact text is covered with the
        // fixture, whose hashes do not change with the program's scripts.
        EXPECT_TRUE(served->content_security_policy);
    }
    // The program's table has no "/index.html", so an empty path leads nowhere. The shell has to
    // ask for a page by name.
    EXPECT_FALSE(serve_asset(assets, "/"));
    EXPECT_FALSE(serve_asset(assets, ""));
}

}  // namespace
