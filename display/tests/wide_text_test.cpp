/*
 * Pins down the conversions between UTF-16 and UTF-8, the fixed-size wide fields and the caseless
 * comparison, mostly at their edges: full fields, broken input and characters just outside the
 * ASCII letters.
 */
#include "windows/math/wide_text.h"

#include <gtest/gtest.h>

namespace tawnlit {
namespace {

// A full field has no NUL, so its size ends the text; units after a NUL are ignored.
TEST(WideTextTest, FieldEndsAtTheFirstNulOrAtItsEnd) {
    WideField<4> full{u'A', u'B', u'C', u'D'};
    EXPECT_EQ(field_to_utf8(full), "ABCD");
    WideField<4> short_text{u'A', u'\0', u'C', u'D'};
    EXPECT_EQ(field_to_utf8(short_text), "A");
    WideField<4> empty{};
    EXPECT_EQ(field_to_utf8(empty), "");
}

TEST(WideTextTest, DecodesUtf16AndReplacesUnpairedSurrogates) {
    struct Case {
        std::u16string_view in;
        std::string_view out;
    };
    // Some literals are split because a hex escape would otherwise swallow a following "b" or "c"
    // as another digit.
    const Case cases[] = {
        {u"Dell U2720Q", "Dell U2720Q"},
        {u"\u00e9cran \u2014 1", "\xc3\xa9" "cran \xe2\x80\x94 1"},
        {u"\xD83D\xDDA5", "\xf0\x9f\x96\xa5"},          // a pair
        {u"a\xD83D" u"b", "a\xef\xbf\xbd" "b"},             // lone high surrogate
        {u"\xDDA5z", "\xef\xbf\xbdz"},                  // lone low surrogate
        {u"x\xD83D", "x\xef\xbf\xbd"},                  // high surrogate at the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(utf16_to_utf8(c.in), c.out);
    }
}

TEST(WideTextTest, EncodesUtf8WithReplacementForBrokenBytes) {
    EXPECT_EQ(utf8_to_utf16("\xc3\xa9\xf0\x9f\x96\xa5"), u"\u00e9\xD83D\xDDA5");
    EXPECT_EQ(utf8_to_utf16("a\xff" "b"), u"a\uFFFDb");
    EXPECT_EQ(utf8_to_utf16("\xc3"), u"\uFFFD");
    // These three bytes would encode U+D800; each is replaced on its own, hence three replacement
    // characters.
    EXPECT_EQ(utf8_to_utf16("\xed\xa0\x80"), u"\uFFFD\uFFFD\uFFFD");  // an encoded surrogate
}

// Of six letters three stay, as the fourth unit is kept for the NUL.
TEST(WideTextTest, FillFieldTruncatesBeforeTheTerminatingNul) {
    WideField<4> field;
    fill_field(field, "ABCDEF");
    EXPECT_EQ(field, (WideField<4>{u'A', u'B', u'C', u'\0'}));
}

TEST(WideTextTest, CaseIsIgnoredOnlyForAsciiLetters) {
    EXPECT_TRUE(equal_ignoring_ascii_case("\\\\?\\DISPLAY#DEL41A8", "\\\\?\\display#del41a8"));
    // The last bytes, 0x89 and 0xA9, differ by 0x20 just as ASCII cases do, and so do "[" and "{"
    // below. A comparison that merely ignored that bit would fail here.
    EXPECT_FALSE(equal_ignoring_ascii_case("\xc3\x89", "\xc3\xa9"));  // É and é
    EXPECT_FALSE(equal_ignoring_ascii_case("abc", "abcd"));
    EXPECT_FALSE(equal_ignoring_ascii_case("[", "{"));
}

}  // namespace
}  // namespace tawnlit
