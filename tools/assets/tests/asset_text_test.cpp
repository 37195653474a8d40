/*
 * Pins down the text checks by example, with no fixture or shared state, so the tests can run in
 * any order. Hashing is tested for what may and may not change its result. The three checks are
 * tested mainly on whether they return a value, with tables that mix accepted inputs and near
 * misses. In one case the error text is compared as well.
 */
#include "asset_text.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using tawnlit::asset_tool::check_crlf_text;
using tawnlit::asset_tool::check_stored_page;
using tawnlit::asset_tool::check_woff2;
using tawnlit::asset_tool::script_hash_source;

TEST(ScriptHashSourceTest, IsTheBase64DigestOfTheLfText) {
    EXPECT_EQ(script_hash_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    EXPECT_EQ(script_hash_source("\"use strict\";\r\nconsole.log(\"page\");\r\n"),
              "'sha256-+1OUdG2a3gUW04ZngZzXUdy2kmcKJUSMlshs8+3RSiA='");
}

TEST(ScriptHashSourceTest, LineEndsDoNotChangeItButTextDoes) {
    const std::string crlf = script_hash_source("let a = 1;\r\nlet b = 2;\r\n");
    EXPECT_EQ(script_hash_source("let a = 1;\nlet b = 2;\n"), crlf);
    // Mixed line ends in one text must also give the same source, so each line end is treated
    // separately.
    EXPECT_EQ(script_hash_source("let a = 1;\r\nlet b = 2;\n"), crlf);
    EXPECT_NE(script_hash_source("let a = 1;\r\nlet b = 3;\r\n"), crlf);
    // A CR that ends no line is part of the text.
    EXPECT_NE(script_hash_source("let a = 1;\rlet b = 2;\n"), script_hash_source("let a = 1;let b = 2;\n"));
    // An extra blank line at the end counts as text, so trailing line ends must not be trimmed
    // before hashing.
    EXPECT_NE(script_hash_source("let a = 1;\r\nlet b = 2;\r\n\r\n"), crlf);
}

TEST(CheckCrlfTextTest, AcceptsOnlyCrLfAfterEveryLine) {
    struct Case {
        std::string_view text;
        bool accepted;
    };
    // In the byte order mark case the literal is split before the a, which is a hex digit and
    // would otherwise be read as part of the last escape.
    constexpr std::array cases{
        Case{"a\r\nb\r\n", true},
        Case{"", true},
        Case{"a\r\nb", false},
        Case{"a\nb\r\n", false},
        Case{"a\r\nb\n", false},
        Case{"a\rb\r\n", false},
        Case{"a\r\n\r", false},
        Case{"\xEF\xBB\xBF" "a\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(check_crlf_text(c.text).has_value(), c.accepted);
    }
    EXPECT_EQ(check_crlf_text("a\r\nb\nc\r\n").error(), "line 2 ends in LF without CR");
}

TEST(CheckStoredPageTest, AcceptsOnlyThePageAsTheBuildStoresIt) {
    struct Case {
        std::string_view page;
        bool accepted;
    };
    // The first accepted page loads its script through src, while the rejected script case has its
    // code between the tags. The second shows that the document type may be in lower case.
    const std::array cases{
        Case{"<!DOCTYPE html><html lang=\"en\"><head>\n<title>T</title></head>\n"
             "<body><script src=\"app.js\"></script>\n</body></html>",
             true},
        Case{"<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">\n</head><body></body></html>",
             true},
        // A line end after the last tag, or CR LF line ends.
        Case{"<!DOCTYPE html><html lang=\"en\"><head>\n</head><body></body></html>\n", false},
        Case{"<!DOCTYPE html><html lang=\"en\"><head>\r\n</head><body></body></html>", false},
        // The first line must carry the document type, html with its language, and head.
        Case{"<html lang=\"en\"><head>\n</head><body></body></html>", false},
        Case{"<!DOCTYPE html>\n<html lang=\"en\"><head></head><body></body></html>", false},
        Case{"<!DOCTYPE html><html><head>\n</head><body></body></html>", false},
        Case{"<!DOCTYPE html><html lang=\"en\">\n<head></head><body></body></html>", false},
        // Inline script or style would need hash sources of their own.
        Case{"<!DOCTYPE html><html lang=\"en\"><head>\n</head><body><script>go()</script></body></html>",
             false},
        Case{"<!DOCTYPE html><html lang=\"en\"><head>\n<style>p{}</style></head><body></body></html>",
             false},
        Case{"<!DOCTYPE html><html lang=\"en\"><head>\n</head><body><p style=\"x\"></p></body></html>",
             false},
        Case{"", false},
    };
    for (const Case& c : cases) {
        // Puts the page into any failure message, since every case fails at the same line.
        SCOPED_TRACE(std::string(c.page));
        EXPECT_EQ(check_stored_page(c.page).has_value(), c.accepted);
    }
}

TEST(CheckWoff2Test, WantsTheFontSignature) {
    // The explicit length keeps the bytes after the signature. Built from the bare literal, the
    // view would stop at the NUL and hold only four bytes.
    EXPECT_TRUE(check_woff2(std::string_view("wOF2\0\1", 6)));
    EXPECT_FALSE(check_woff2("wOFF"));
    EXPECT_FALSE(check_woff2(""));
}

}  // namespace
