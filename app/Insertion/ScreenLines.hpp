#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility/Accessibility.hpp"

namespace Parlox {

// The lines a field shows on screen between two places of its text: one
// after each line break, and more where a paragraph wraps, told by where the
// field draws its characters. Where it tells no rectangle for a paragraph's
// characters, that paragraph's part counts as one line. Measured once, so
// that a walk of keys is planned before its first key.
class ScreenLines {
public:
    // From `from` to `to` (UTF-16 units of the field's whole text `text`,
    // either way round); the line that holds the nearer of the two counts
    // from that place on.
    ScreenLines(platform::accessibility::Element& element, const std::string& text, int64_t from, int64_t to);

    // The line a caret at `at` stands on, counted from the first measured
    // (where a paragraph wraps, the line that begins there).
    int lineOf(int64_t at) const;
    // Where line `line` begins (the first measured begins at the nearer place).
    int64_t startOf(int line) const { return starts_[static_cast<size_t>(line)]; }
    // Where a line break or the text's end follows `at`.
    bool endsAParagraph(int64_t at) const;
    // Where `at` begins a line on screen: the text's start, after a line
    // break, or where the line before wraps.
    bool beginsALine(int64_t at) const;
    // How far across a caret at `at` stands: the left edge of the character
    // after it, or where that one is a line break or none, the right edge of
    // the one before; none where the field does not tell.
    std::optional<double> across(int64_t at) const;
    // The right edge of the character before `at`: where a selection that
    // ends at `at` ends on screen.
    std::optional<double> acrossAfter(int64_t at) const;
    // How many characters of its paragraph lie before `at`: how far across
    // it stands where the field does not tell, as its lines did not wrap.
    int64_t columnOf(int64_t at) const;

private:
    std::optional<platform::Rect> characterAt(int64_t at) const;
    bool isLineBreakAt(int64_t at) const;
    bool isBlankAt(int64_t at) const;
    // Whether the character at `at` is drawn on a line below the one at `line`.
    bool below(int64_t at, const platform::Rect& line) const;
    // The places in (from, to] where a paragraph's lines wrap, in order.
    void addWraps(int64_t from, int64_t to);

    platform::accessibility::Element& element_;
    std::vector<int64_t> breaks_;     // where each line break stands (UTF-16 units)
    std::vector<int64_t> blanks_;     // where each blank stands
    std::vector<int64_t> units_;      // where each character begins, and the text's end
    std::vector<int64_t> starts_;     // where each line measured begins
};

}  // namespace Parlox
