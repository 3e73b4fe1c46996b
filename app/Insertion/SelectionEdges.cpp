#include "app/Insertion/SelectionEdges.hpp"

#include "platform/foundation/Trim.hpp"
#include "platform/foundation/Unicode.hpp"

namespace Parlox {

std::string_view SelectionEdges::whiteSpaceOf(std::string_view text, bool atEnd) {
    const std::u32string points = platform::toUtf32(text);
    size_t bytes = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const char32_t point = points[atEnd ? points.size() - 1 - i : i];
        if (!platform::isWhitespaceOrNewline(point)) break;
        bytes += platform::fromCodePoint(point).size();
    }
    return atEnd ? text.substr(text.size() - bytes) : text.substr(0, bytes);
}

SelectionEdges SelectionEdges::around(std::string_view selected, std::string_view answer) {
    const size_t front = whiteSpaceOf(selected, false).size();
    if (front == selected.size()) return {{}, std::string(selected), {}};
    const size_t back = whiteSpaceOf(selected, true).size();
    const std::string_view leading = selected.substr(0, front);
    const std::string_view trailing = selected.substr(selected.size() - back);
    // An answer that brings the same white space takes its place.
    const size_t kept = answer.substr(0, leading.size()) == leading ? 0 : front;
    const size_t keptBack =
        answer.size() >= trailing.size() && answer.substr(answer.size() - trailing.size()) == trailing ? 0 : back;
    return {std::string(selected.substr(0, kept)), std::string(selected.substr(kept, selected.size() - kept - keptBack)),
            std::string(selected.substr(selected.size() - keptBack))};
}

}  // namespace Parlox
