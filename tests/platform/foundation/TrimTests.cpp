/*
 * Checks the trimming helpers on fixed texts with known results. The first group works with
 * Unicode white space: a table gives each input trimmed at both ends, at the start and at the end,
 * and separate tests cover the character set, trimming that spares line breaks, invalid bytes and
 * line-break counting. The TrimAscii group works on a named set of bytes and leaves the other
 * bytes as they are.
 */
#include "platform/foundation/Trim.hpp"

#include <gtest/gtest.h>

namespace {

using namespace platform;

struct TrimCase {
    // Becomes the suffix of the GoogleTest name, so it must be unique in the table and hold no
    // spaces or punctuation.
    const char* name;
    std::string input;
    std::string both;
    std::string leading;
    std::string trailing;
};

// Some literals are split after a hex escape because the escape takes in all hex digits that
// follow: unsplit, the a of "as" would join \xAD.
const TrimCase kCases[] = {
    {"plain", "  hola  ", "hola", "hola  ", "  hola"},
    {"innerSpacesKept", "\n  buenos   d\xC3\xAD" "as \t", "buenos   d\xC3\xAD" "as",
     "buenos   d\xC3\xAD" "as \t", "\n  buenos   d\xC3\xAD" "as"},
    {"noBreakSpace", "\xC2\xA0" "x\xC2\xA0" "y\xC2\xA0", "x\xC2\xA0" "y", "x\xC2\xA0" "y\xC2\xA0",
     "\xC2\xA0" "x\xC2\xA0" "y"},
    {"lineSeparators", "\xE2\x80\xA8" "a\xE2\x80\xA9", "a", "a\xE2\x80\xA9", "\xE2\x80\xA8" "a"},
    {"ideographicSpace", "\xE3\x80\x80\xE6\x97\xA5\xE3\x80\x80", "\xE6\x97\xA5",
     "\xE6\x97\xA5\xE3\x80\x80", "\xE3\x80\x80\xE6\x97\xA5"},
    {"nextLineAndCarriageReturn", "\xC2\x85\r\nz\r\n\v\f", "z", "z\r\n\v\f", "\xC2\x85\r\nz"},
    {"onlyWhitespace", " \n\xE2\x80\x83\t", "", "", ""},
    {"empty", "", "", "", ""},
    // Zero-width space and BOM are not white space: they stay.
    {"zeroWidthIsNotSpace", "\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a",
     "\xE2\x80\x8B" "a"},
    {"emoji", " \xF0\x9F\x98\x80 ", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80 ", " \xF0\x9F\x98\x80"},
};

class TrimTable : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimTable, TrimsOnlyTheEnds) {
    const auto& c = GetParam();
    EXPECT_EQ(trimmingWhitespaceAndNewlines(c.input), c.both);
    EXPECT_EQ(trimmingLeadingWhitespaceAndNewlines(c.input), c.leading);
    EXPECT_EQ(trimmingTrailingWhitespaceAndNewlines(c.input), c.trailing);
}

INSTANTIATE_TEST_SUITE_P(Trim, TrimTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Trim, WhiteSpaceSet) {
    for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680',
                       U'\u2000', U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'})
        EXPECT_TRUE(isWhitespaceOrNewline(c)) << static_cast<uint32_t>(c);
    for (char32_t c : {U'a', U'\u200B', U'\uFEFF', U'\u180E', U'_'})
        EXPECT_FALSE(isWhitespaceOrNewline(c)) << static_cast<uint32_t>(c);
}

TEST(Trim, WhitespaceWithoutNewlinesKeepsTheLineBreaks) {
    struct Case {
        const char* input;
        const char* trimmed;
    };
    // In the first case the cut at the end removes the ideographic space and the tab, then stops
    // at the newline. Vertical tab, form feed, U+0085 and U+2028 act as line breaks here and also
    // protect the spaces behind them.
    for (const auto& c : {Case{"\xC2\xA0 Hola\n\t\xE3\x80\x80", "Hola\n"}, Case{"\r\n a \u2028", "\r\n a \u2028"},
                          Case{" \t\xE2\x80\x8A", ""}, Case{"\v\f", "\v\f"}, Case{"\xC2\x85x\xC2\x85", "\xC2\x85x\xC2\x85"}})
        EXPECT_EQ(trimmingWhitespace(c.input), c.trimmed) << c.input;
}

TEST(Trim, InvalidUtf8IsRepairedNotCut) {
    // The spaces go and the invalid FF becomes U+FFFD, whose UTF-8 form is EF BF BD.
    EXPECT_EQ(trimmingWhitespaceAndNewlines("  a\xFF  "), "a\xEF\xBF\xBD");
}

TEST(Trim, CountsLineBreaksACarriageReturnAndLineFeedOne) {
    // CR LF counts one and the two line feeds count two, making 3.
    EXPECT_EQ(platform::lineBreaksIn(U"uno\r\ndos\n\ntres"), 3u);
    // A line feed followed by a carriage return is not a pair, so they count two; U+2028 and
    // U+2029 bring the total to 4.
    EXPECT_EQ(platform::lineBreaksIn(U"\n\r\u2028 \u2029"), 4u);
    EXPECT_EQ(platform::lineBreaksIn(U"uno\t dos"), 0u);
}

}  // namespace

namespace {

TEST(TrimAscii, CutsOnlyTheNamedBytesAndKeepsTheRestAsIs) {
    struct Case {
        std::string input, both, trailing;
    };
    const Case cases[] = {
        {" \tvalor \t", "valor", " \tvalor"},
        {"a b", "a b", "a b"},
        {"\t \t", "", ""},
        {"", "", ""},
        // A no-break space is not in the set, and invalid bytes are not repaired.
        {"\xC2\xA0x\xFF \t", "\xC2\xA0x\xFF", "\xC2\xA0x\xFF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::trimmingAscii(c.input, platform::kSpacesAndTabs), c.both) << c.input;
        EXPECT_EQ(platform::trimmingTrailingAscii(c.input, platform::kSpacesAndTabs), c.trailing) << c.input;
    }
    EXPECT_EQ(platform::trimmingAscii("\r\n\v etag\f\r\n", platform::kAsciiWhitespace), "etag");
    // The newlines are not in the set, so they stop the cut at both ends at once.
    EXPECT_EQ(platform::trimmingAscii("\nvalor\n", platform::kSpacesAndTabs), "\nvalor\n");
}

}  // namespace
