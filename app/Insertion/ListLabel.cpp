#include "app/Insertion/ListLabel.hpp"

#include "platform/foundation/Trim.hpp"

namespace Parlox {
namespace {

// The marks programs draw before a list's items.
bool isBullet(char32_t point) {
    switch (point) {
        case 0x2022: case 0x25E6: case 0x25AA: case 0x25AB: case 0x2023: case 0x2043: case 0x25CF:
        case 0x25CB: case 0x25A0: case 0x25A1: case 0x25C6: case 0x25C7: case 0x2013: case 0x2014:
            return true;
        default:
            return false;
    }
}

bool isAsciiDigit(char32_t point) { return point >= '0' && point <= '9'; }
bool isAsciiLetter(char32_t point) { return (point >= 'a' && point <= 'z') || (point >= 'A' && point <= 'Z'); }

}  // namespace

bool ListLabel::isDash(char32_t point) { return point == 0x2013 || point == 0x2014; }

std::optional<ListLabel> ListLabel::at(std::u32string_view points, size_t at) {
    if (at >= points.size()) return std::nullopt;
    if (isBullet(points[at])) return ListLabel{Kind::bullet, 0, 1};
    size_t end = at;
    const bool letter = isAsciiLetter(points[at]);
    if (letter) {
        end = at + 1;
    } else {
        while (end < points.size() && end - at < 3 && isAsciiDigit(points[end])) ++end;
    }
    if (end == at || end >= points.size() || (points[end] != '.' && points[end] != ')')) return std::nullopt;
    return ListLabel{letter ? Kind::letter : Kind::number, points[end], end + 1 - at};
}

// A bullet is one by its look, but a dash only set apart ("—Hola" opens a
// line of dialogue); a number with its point set apart, as a word
// processor's copy writes it unindented too; a letter with its point only
// indented and set apart ("Sr. García" opens with words of the user's).
bool ListLabel::writtenAsOne(char32_t first, bool indented, bool setApart) {
    if (isDash(first)) return setApart;
    if (isBullet(first)) return true;
    if (isAsciiDigit(first)) return setApart;
    return indented && setApart;
}

std::optional<ListLabel> ListLabel::opening(std::u32string_view points) {
    size_t start = 0;
    while (start < points.size() && platform::isWhitespaceOrNewline(points[start])) ++start;
    const auto label = at(points, start);
    if (!label) return std::nullopt;
    const size_t after = start + label->length;
    const bool setApart = after < points.size() && platform::isWhitespaceOrNewline(points[after]);
    if (!writtenAsOne(points[start], start > 0, setApart)) return std::nullopt;
    return label;
}

bool ListLabel::alone(std::u32string_view line, bool setApart) {
    size_t start = 0, end = line.size();
    while (start < end && platform::isWhitespaceOrNewline(line[start])) ++start;
    while (end > start && platform::isWhitespaceOrNewline(line[end - 1])) --end;
    const auto label = at(line.substr(0, end), start);
    return label && label->length == end - start && writtenAsOne(line[start], false, setApart);
}

}  // namespace Parlox
