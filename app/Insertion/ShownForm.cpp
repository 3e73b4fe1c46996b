/*
 * Finds a text in what a field shows, code point by code point, with one run of white space as
 * good as another. Lengths and places are counted in the field's own UTF-16 units, not the text's,
 * so they fit the field's ranges. One matcher serves all three queries: at a given place, at each
 * place in turn, and against a whole string.
 */
#include "app/Insertion/ShownForm.hpp"

#include <string>

#include "platform/foundation/Trim.hpp"
#include "platform/foundation/Unicode.hpp"

namespace Parlox {
namespace {

int64_t unitsOf(char32_t codePoint) { return codePoint > 0xFFFF ? 2 : 1; }

// How many UTF-16 units of `field` show `text` from the field's start.
std::optional<int64_t> matchedUnits(std::u32string_view field, std::u32string_view text) {
    // `i` walks the text and `j` the field, a run of white space taken whole on both sides:
    // "a\n\nb" against "a b" gives 3, not the text's own 4.
    size_t i = 0, j = 0;
    int64_t units = 0;
    while (i < text.size()) {
        if (platform::isWhitespaceOrNewline(text[i])) {
            while (i < text.size() && platform::isWhitespaceOrNewline(text[i])) ++i;
            if (j >= field.size() || !platform::isWhitespaceOrNewline(field[j])) return std::nullopt;
            while (j < field.size() && platform::isWhitespaceOrNewline(field[j])) units += unitsOf(field[j++]);
            continue;
        }
        if (j >= field.size() || field[j] != text[i]) return std::nullopt;
        units += unitsOf(field[j++]);
        ++i;
    }
    return units;
}

}  // namespace

std::optional<int64_t> ShownForm::lengthAt(std::string_view field, int64_t location, std::string_view text) {
    // A negative offset would become a huge one in the cast to size_t.
    if (location < 0) return std::nullopt;
    const auto from = platform::utf16OffsetToByteOffset(field, static_cast<size_t>(location));
    if (!from) return std::nullopt;
    const std::u32string shown = platform::toUtf32(field.substr(*from));
    const std::string trimmed = platform::trimmingWhitespaceAndNewlines(text);
    // The field keeps an accent as it was pasted, composed or not.
    const std::string composed = platform::composedCanonically(trimmed);
    if (auto units = matchedUnits(shown, platform::toUtf32(composed))) return units;
    if (composed != trimmed) return matchedUnits(shown, platform::toUtf32(trimmed));
    return std::nullopt;
}

std::vector<platform::accessibility::TextRange> ShownForm::placesIn(std::string_view field, std::string_view text) {
    const std::u32string points = platform::toUtf32(field);
    const std::string trimmed = platform::trimmingWhitespaceAndNewlines(text);
    const std::string composed = platform::composedCanonically(trimmed);
    std::vector<platform::accessibility::TextRange> places;
    // The field keeps an accent as it was pasted, composed or not.
    for (const std::string& form : {composed, trimmed}) {
        const std::u32string wanted = platform::toUtf32(form);
        // The text as given is tried only where its composed form was found nowhere.
        if (wanted.empty() || !places.empty()) break;
        int64_t at = 0;
        // `i` counts code points and `at` UTF-16 units, which part after a code point above
        // 0xFFFF. A match skips nothing, so places may overlap: "aa" in "aaa" is at 0 and 1.
        for (size_t i = 0; i < points.size(); at += unitsOf(points[i++])) {
            if (points[i] != wanted.front()) continue;
            if (const auto units = matchedUnits(std::u32string_view(points).substr(i), wanted))
                places.push_back({at, *units});
        }
        if (composed == trimmed) break;
    }
    return places;
}

bool ShownForm::same(std::string_view shown, std::string_view text) {
    const std::string trimmed = platform::trimmingWhitespaceAndNewlines(shown);
    const std::string composed = platform::composedCanonically(trimmed);
    const auto units = lengthAt(composed, 0, text);
    // A match at the start is not enough: "ab" against a shown "ab c" covers 2 units of 4.
    return units && *units == static_cast<int64_t>(platform::utf16Length(composed));
}

}  // namespace Parlox
