#include "platform/accessibility/FieldText.hpp"

#include <algorithm>
#include <limits>

#include "platform/foundation/Unicode.hpp"

namespace platform::accessibility {

namespace {

constexpr char32_t kEmbeddedObject = 0xFFFC;
// Put after a character beyond the Basic Multilingual Plane by a program
// whose offsets count such a character as two: not the user's text.
constexpr char32_t kFiller = 0xFEFF;
// A field made of more objects than this is read no further.
constexpr size_t kMaxNodes = 500;
constexpr int kMaxDepth = 32;

bool beyondBmp(char32_t codePoint) { return codePoint > 0xFFFF; }

bool isBullet(char32_t codePoint) {
    switch (codePoint) {
        case 0x2022: case 0x25E6: case 0x25AA: case 0x25AB: case 0x2023: case 0x2043: case 0x25CF:
        case 0x25CB: case 0x25A0: case 0x25A1: case 0x25C6: case 0x25C7:
            return true;
        default:
            return false;
    }
}

// Whether the object's whole text, white space aside, is one bullet: its
// own, or that of the one inline object it holds (a style sheet's drawing).
bool drawsABullet(TextNode& object, int depth = 0) {
    const auto raw = object.text();
    if (!raw) return false;
    const std::u32string points = toUtf32(*raw);
    if (points.size() == 1 && points[0] == kEmbeddedObject && depth < 2) {
        const auto inner = object.embeddedAt(0);
        return inner && !inner->isBlock() && drawsABullet(*inner, depth + 1);
    }
    size_t bullets = 0, others = 0;
    for (const char32_t codePoint : points) {
        if (isBullet(codePoint))
            ++bullets;
        else if (codePoint != ' ' && codePoint != '\t' && codePoint != 0xA0)
            ++others;
    }
    return bullets == 1 && others == 0;
}

}  // namespace

FieldText::FieldText(TextNodeRef root, bool editable) : editable_(editable) { read(root, -1, -1, 0, false); }

int FieldText::read(const TextNodeRef& object, int parent, long embedOffset, int depth, bool separate) {
    const int index = static_cast<int>(nodes_.size());
    nodes_.push_back(Node{object, parent, embedOffset});
    nodes_[index].flatStart = nodes_[index].flatEnd = static_cast<int64_t>(units_.size());
    nodes_[index].cell = parent >= 0 ? nodes_[parent].cell : -1;
    if (const auto raw = object->text()) {
        if (separate) paragraphBreak(parent);
        const auto count = object->characterCount();
        const auto units = static_cast<long>(utf16Length(*raw));
        const auto points = static_cast<long>(codePointCount(*raw));
        // The program's count: code points (the usual), or UTF-16 units.
        const bool countsUtf16 = count && *count == units && units != points;
        Node& node = nodes_[index];
        node.hasText = true;
        node.rawLength = countsUtf16 ? units : points;
        node.beyondBmp = units != points;
        node.countsMayDisagree = node.beyondBmp && !countsUtf16;
        // List items are embedded in their list's text: only those are asked.
        node.marker = embedOffset >= 0 ? object->markerLength() : 0;
        node.flatStart = static_cast<int64_t>(units_.size());
        hasText_ = true;
        readText(index, *raw, countsUtf16, depth);
    } else if (depth < kMaxDepth) {
        // A table's cell holds paragraphs of its own.
        if (object->isTableCell()) nodes_[index].cell = index;
        readChildren(index, depth, separate);
    } else {
        unread_.push_back(static_cast<int64_t>(units_.size()));
    }
    nodes_[index].flatEnd = static_cast<int64_t>(units_.size());
    return index;
}

void FieldText::readText(int node, const std::string& raw, bool countsUtf16, int depth) {
    long offset = 0;
    char32_t previous = 0;
    const long marker = nodes_[node].marker;
    for (const char32_t codePoint : toUtf32(raw)) {
        const long width = countsUtf16 && beyondBmp(codePoint) ? 2 : 1;
        if (beyondBmp(codePoint) && nodes_[node].firstBeyondBmp < 0) nodes_[node].firstBeyondBmp = offset;
        if (offset < marker) {
            // The program's list marker: neither the user's text nor selectable.
        } else if (codePoint == kEmbeddedObject) {
            readEmbedded(node, offset, depth);
        } else if (codePoint == kFiller && beyondBmp(previous)) {
            extendOverFiller(node, offset, width);
        } else {
            append(codePoint, node, offset, offset + width);
        }
        previous = codePoint;
        offset += width;
    }
}

void FieldText::extendOverFiller(int node, long offset, long width) {
    nodes_[node].countsMayDisagree = false;
    // The character before it ends after it: a range that ended between
    // the two would cut the character in the program's own text.
    for (auto unit = units_.rbegin(); unit != units_.rend() && unit->node == node && unit->rawEnd == offset; ++unit)
        unit->rawEnd = offset + width;
}

void FieldText::readEmbedded(int node, long offset, int depth) {
    TextNodeRef child;
    if (nodes_.size() < kMaxNodes && depth < kMaxDepth) child = nodes_[node].object->embeddedAt(offset);
    if (!child) {
        opaque_.push_back({node, offset});
        return;
    }
    const bool block = child->isBlock();
    if (block && isDrawnBullet(node, offset, *child)) {
        nodes_[node].marker = offset + 1;
        nodes_[node].markerDrawnApart = true;
        return;
    }
    if (block) breakLine(node, offset);
    const int index = read(child, node, offset, depth + 1, false);
    if (!nodes_[index].hasText && nodes_[index].flatEnd == nodes_[index].flatStart) opaque_.push_back({node, offset});
    // What follows a paragraph begins a line of its own.
    if (block) pendingBreak_ = Position{node, offset + 1};
}

bool FieldText::isDrawnBullet(int node, long offset, TextNode& child) const {
    // List items are embedded in their list's text. The item's text goes
    // on after it: an item whose one paragraph is a bullet wrote it. Any
    // other block (a quote, a table's cell) draws no marker: a bullet that
    // opens it is the user's.
    const Node& item = nodes_[static_cast<size_t>(node)];
    return offset == 0 && item.embedOffset >= 0 && item.rawLength > 1 && item.object->isListItem() &&
           drawsABullet(child);
}

void FieldText::readChildren(int node, int depth, bool separate) {
    bool any = separate;
    const size_t room = nodes_.size() < kMaxNodes ? kMaxNodes - nodes_.size() : 0;
    TextNode::Children children = nodes_[node].object->children(room);
    // Such a document lists its pages' headers, footers, frames and
    // pictures among its paragraphs.
    const bool onlyShown = !children.listed.empty() && nodes_[node].object->listsOnlyShown();
    int firstFlow = -1, lastFlow = -1;
    for (const TextNodeRef& child : children.listed) {
        if (nodes_.size() >= kMaxNodes) {
            children.more = true;
            break;
        }
        if (!child) {
            unread_.push_back(static_cast<int64_t>(units_.size()));
            continue;
        }
        if (onlyShown && leftOut(*child)) continue;
        // Two objects listed may be one paragraph: each page's part of it is an object of its own.
        if (onlyShown && firstFlow >= 0) betweenListed_.push_back(static_cast<int64_t>(units_.size()));
        const int index = read(child, node, -1, depth + 1, any);
        if (firstFlow < 0) firstFlow = index;
        lastFlow = index;
        any = any || nodes_[index].hasText || nodes_[index].flatEnd > nodes_[index].flatStart;
    }
    noteUnlisted(children.more, onlyShown, firstFlow, lastFlow);
}

bool FieldText::leftOut(TextNode& child) {
    const TextNode::Placement placement = child.placement();
    if (placement == TextNode::Placement::inFlow) return false;
    // One whose place is not told may be a paragraph of the user's.
    (placement == TextNode::Placement::apart ? apart_ : unread_).push_back(static_cast<int64_t>(units_.size()));
    return true;
}

void FieldText::noteUnlisted(bool more, bool onlyShown, int firstFlow, int lastFlow) {
    const auto end = static_cast<int64_t>(units_.size());
    bool before = false;
    bool after = more;
    if (onlyShown && firstFlow >= 0) {
        // The paragraphs at the edges of the flow listed say whether others
        // come before or after them; where the program tells no order
        // between those it lists, anything may, and an edge that is no
        // paragraph (a table) tells nothing of its neighbours.
        const bool one = firstFlow == lastFlow;
        const TextNode::Flow first = nodes_[firstFlow].object->flow();
        const TextNode::Flow last = one ? first : nodes_[lastFlow].object->flow();
        const bool toldOrder = one || first.to || last.from;
        before = !toldOrder || first.from || !nodes_[firstFlow].hasText;
        after = after || !toldOrder || last.to || !nodes_[lastFlow].hasText;
    }
    if (before) unread_.push_back(nodes_[firstFlow].flatStart);
    if (after) unread_.push_back(end);
}

void FieldText::append(char32_t codePoint, int node, long rawStart, long rawEnd) {
    if (pendingBreak_) {
        const Position owed = *pendingBreak_;
        pendingBreak_.reset();
        if (codePoint != '\n') breakLine(owed.node, owed.raw);
    }
    text_ += fromCodePoint(codePoint);
    units_.push_back({node, rawStart, rawEnd});
    if (beyondBmp(codePoint)) units_.push_back({node, rawStart, rawEnd});
}

void FieldText::breakLine(int node, long raw) {
    pendingBreak_.reset();
    if (text_.empty() || text_.back() == '\n') return;
    text_ += '\n';
    units_.push_back({node, raw, raw});
}

void FieldText::paragraphBreak(int node) {
    pendingBreak_.reset();
    text_ += '\n';
    units_.push_back({node, -1, -1});
}

std::optional<std::pair<long, long>> FieldText::selectionIn(const Node& node, bool& inDoubt,
                                                            const std::optional<std::pair<long, long>>& asked) const {
    const auto range = node.object->selection();
    if (!range) return std::nullopt;
    const long start = std::min(range->first, range->second), end = std::max(range->first, range->second);
    if (!node.countsMayDisagree) {
        if (end <= start) return std::nullopt;
        return std::make_pair(start, end);
    }
    // Before the first character beyond the Basic Multilingual Plane every
    // count agrees (at it, one that counts such a character as nothing
    // means before or after it); past it, only the caret (counted as the
    // text is) tells where an end is. The caret stands at one end of a
    // selection: away from an end that every count agrees on, it is the
    // other end.
    const auto agreed = [&](long offset) { return offset < node.firstBeyondBmp; };
    if (end > start && agreed(end)) return std::make_pair(start, end);
    const auto caret = node.object->caret();
    if (end > start && agreed(start) && caret && *caret > start) return std::make_pair(start, *caret);
    // A range this reader set: its start needs no count, the caret confirms its end.
    if (asked && (std::make_pair(start, end) == *asked || (agreed(asked->first) && caret == asked->second)))
        return asked;
    // A selection told empty in such a program may be one of such characters.
    inDoubt = true;
    if (end <= start) return std::nullopt;
    return std::make_pair(start, end);
}

FieldText::Selection FieldText::selection(std::optional<TextRange> asked) const {
    Selection result;
    std::optional<Position> askedStart, askedEnd;
    if (asked && asked->length > 0 && asked->location >= 0) {
        askedStart = startOf(asked->location);
        askedEnd = endOf(asked->location + asked->length);
    }
    std::vector<std::optional<std::pair<long, long>>> selected(nodes_.size());
    for (size_t i = 0; i < nodes_.size(); ++i) {
        if (!nodes_[i].hasText) continue;
        std::optional<std::pair<long, long>> askedHere;
        if (askedStart && askedEnd && askedStart->node == static_cast<int>(i) && askedEnd->node == askedStart->node)
            askedHere = std::make_pair(askedStart->raw, askedEnd->raw);
        selected[i] = selectionIn(nodes_[i], result.inDoubt, askedHere);
    }
    int64_t low = std::numeric_limits<int64_t>::max(), high = -1;
    const auto cover = [&](int64_t from, int64_t to) {
        low = std::min(low, from);
        high = std::max(high, to);
    };
    for (size_t u = 0; u < units_.size(); ++u) {
        const Unit& unit = units_[u];
        const auto& range = selected[static_cast<size_t>(unit.node)];
        if (!range) continue;
        const bool lineBreak = isLineBreak(unit);
        // A break between two pieces is selected with both.
        const bool in = lineBreak ? range->first < unit.rawStart && unit.rawStart < range->second
                                  : unit.rawStart >= range->first && unit.rawEnd <= range->second;
        if (in) cover(static_cast<int64_t>(u), static_cast<int64_t>(u) + 1);
    }
    // An embedded object selected in its parent that says nothing of its own
    // selection: where the selection runs past it on both sides, what is
    // selected around it bounds the selection; where it begins or ends in
    // it, where is not known.
    for (const Node& child : nodes_) {
        if (child.parent < 0 || child.embedOffset < 0 || child.flatEnd == child.flatStart) continue;
        const auto& range = selected[static_cast<size_t>(child.parent)];
        if (!range || child.embedOffset < range->first || child.embedOffset >= range->second) continue;
        if (selected[static_cast<size_t>(&child - nodes_.data())]) continue;
        if (range->first == child.embedOffset || child.embedOffset + 1 == range->second) result.inDoubt = true;
    }
    for (const Opaque& object : opaque_) {
        const auto& range = selected[static_cast<size_t>(object.node)];
        if (range && range->first <= object.raw && object.raw < range->second) result.inDoubt = true;
    }
    if (high < 0) {
        if (editable_ && hasText_ && !caret()) result.inDoubt = true;
        return result;
    }
    takeLineEnd(low, high, result.inDoubt);
    // One that begins where a document's paragraph begins does not tell
    // whether the line's end before it is selected too: the paragraph
    // before tells no selection of its end alone. Its caret at its start
    // tells that it begins there; one that tells none, nothing.
    if (low > 0 && isParagraphBreak(units_[static_cast<size_t>(low - 1)]))
        if (const auto caretAt = caret(); caretAt && *caretAt != low) result.inDoubt = true;
    result.range = TextRange{low, high - low};
    result.acrossTableCells = spansCells(low, high);
    const int first = units_[static_cast<size_t>(low)].node;
    const Node& opening = nodes_[static_cast<size_t>(first)];
    result.takesADrawnBullet = opening.markerDrawnApart && low == opening.flatStart &&
                               selected[static_cast<size_t>(first)]->first < opening.marker;
    // A selection that reaches text not read may go on in it, also past
    // empty paragraphs (which tell no selection of their own) on the way.
    const auto reaches = [&](int64_t at) {
        return (low <= at && at <= high) || (at > high && onlyLineBreaks(high, at)) ||
               (at < low && onlyLineBreaks(at, low));
    };
    // What the page sets apart is no text of the user's, and two objects
    // listed may be one paragraph: a selection around either is not the
    // text read between its ends.
    const auto around = [&](int64_t at) { return low < at && at < high; };
    const auto any = [](const std::vector<int64_t>& places, const auto& test) {
        return std::any_of(places.begin(), places.end(), test);
    };
    if (any(unread_, reaches) || any(apart_, around) || any(betweenListed_, around)) result.inDoubt = true;
    return result;
}

bool FieldText::spansCells(int64_t from, int64_t to) const {
    std::optional<int> first;
    for (int64_t u = from; u < to; ++u) {
        const int cell = nodes_[static_cast<size_t>(units_[static_cast<size_t>(u)].node)].cell;
        if (!first) first = cell;
        if (cell != *first) return true;
    }
    return false;
}

void FieldText::takeLineEnd(int64_t low, int64_t& high, bool& inDoubt) const {
    int64_t past = high;
    while (past < static_cast<int64_t>(units_.size()) && isLineBreak(units_[static_cast<size_t>(past)])) ++past;
    if (past == high) return;
    // A selection that ends where the next line begins ends, as the
    // objects tell it, at the end of the line before: the caret past the
    // break tells that the line's end was selected with the line (a line
    // selected from its start down to the next). Made backwards, its caret
    // at its start, the selection does not tell where its end lies.
    const auto caretAt = caret();
    if (!caretAt) return;
    if (high < *caretAt && *caretAt <= past)
        high = *caretAt;
    else if (*caretAt == low)
        inDoubt = true;
}

bool FieldText::isLineBreak(const Unit& unit) { return unit.rawStart == unit.rawEnd; }

bool FieldText::halvesOfOne(const Unit& first, const Unit& second) {
    return !isLineBreak(first) && !isLineBreak(second) && first.node == second.node &&
           first.rawStart == second.rawStart;
}

bool FieldText::isParagraphBreak(const Unit& unit) { return unit.rawStart < 0; }

bool FieldText::onlyLineBreaks(int64_t from, int64_t to) const {
    for (int64_t u = from; u < to; ++u)
        if (!isLineBreak(units_[static_cast<size_t>(u)])) return false;
    return true;
}

std::optional<int64_t> FieldText::caret() const {
    if (nodes_.empty()) return std::nullopt;
    return caretIn(0);
}

std::optional<int64_t> FieldText::caretIn(int node) const {
    const auto childrenOf = [&](auto visit) -> std::optional<int64_t> {
        for (size_t c = static_cast<size_t>(node) + 1; c < nodes_.size(); ++c)
            if (nodes_[c].parent == node)
                if (auto at = visit(static_cast<int>(c))) return at;
        return std::nullopt;
    };
    if (!nodes_[static_cast<size_t>(node)].hasText)
        return childrenOf([&](int child) { return caretIn(child); });
    const auto offset = nodes_[static_cast<size_t>(node)].object->caret();
    if (!offset || *offset < 0) return std::nullopt;
    // At an embedded object that has the caret itself: inside it.
    bool atEmbedded = false;
    if (auto inside = childrenOf([&](int child) -> std::optional<int64_t> {
            if (nodes_[static_cast<size_t>(child)].embedOffset != *offset) return std::nullopt;
            atEmbedded = true;
            return caretIn(child);
        }))
        return inside;
    // On either side of a bullet drawn in an element of its own: on its
    // item's line, at its text's start. The line before ends a key further.
    const Node& held = nodes_[static_cast<size_t>(node)];
    if (held.markerDrawnApart && *offset <= held.marker) return held.flatStart;
    // At one that does not: before it, at the end of the line before its
    // break (a paragraph of bare text followed by one of its own, the caret
    // at the bare one's end).
    return flatPosition(node, *offset, atEmbedded);
}

int64_t FieldText::flatPosition(int node, long raw, bool beforeBreak) const {
    const Node& n = nodes_[static_cast<size_t>(node)];
    if (raw >= n.rawLength) return n.flatEnd;
    for (int64_t u = n.flatStart; u < n.flatEnd; ++u) {
        const Unit& unit = units_[static_cast<size_t>(u)];
        if (unit.node != node || unit.rawStart < raw) continue;
        // A place with a line break of its own begins the line after it,
        // unless it is told to lie before the break.
        return unit.rawStart == unit.rawEnd && unit.rawStart == raw && !beforeBreak ? u + 1 : u;
    }
    return n.flatEnd;
}

std::optional<FieldText::Position> FieldText::startOf(int64_t flat) const {
    if (flat < 0 || flat > static_cast<int64_t>(units_.size())) return std::nullopt;
    if (flat == static_cast<int64_t>(units_.size())) {
        if (flat == 0) return Position{0, 0};
        return endOf(flat);
    }
    const Unit& unit = units_[static_cast<size_t>(flat)];
    // The second half of a surrogate pair begins nothing.
    if (flat > 0 && halvesOfOne(units_[static_cast<size_t>(flat - 1)], unit)) return std::nullopt;
    return Position{unit.node, unit.rawStart};
}

std::optional<FieldText::Position> FieldText::endOf(int64_t flat) const {
    if (flat <= 0 || flat > static_cast<int64_t>(units_.size())) return startOf(0);
    const Unit& unit = units_[static_cast<size_t>(flat - 1)];
    // The first half of a surrogate pair ends nothing.
    if (flat < static_cast<int64_t>(units_.size()) && halvesOfOne(unit, units_[static_cast<size_t>(flat)]))
        return std::nullopt;
    return Position{unit.node, unit.rawEnd};
}

std::optional<FieldText::Position> FieldText::lifted(Position position) const {
    const Node& node = nodes_[static_cast<size_t>(position.node)];
    if (node.parent < 0 || node.embedOffset < 0) return std::nullopt;
    // A list item's text begins after its marker.
    if (position.raw <= node.marker) return Position{node.parent, node.embedOffset};
    if (position.raw >= node.rawLength) return Position{node.parent, node.embedOffset + 1};
    return std::nullopt;
}

bool FieldText::select(TextRange range) const {
    if (range.location < 0 || range.length < 0) return false;
    auto start = startOf(range.location);
    // A caret before a paragraph's break stands at the end of that paragraph's text.
    if (range.length == 0 && range.location > 0 && start && start->raw < 0) start = endOf(range.location);
    const auto end = range.length == 0 ? start : endOf(range.location + range.length);
    if (!start || !end) return false;
    // The deepest object that holds both ends.
    for (auto from = start; from; from = lifted(*from))
        for (auto to = end; to; to = lifted(*to)) {
            if (from->node != to->node) continue;
            const Node& node = nodes_[static_cast<size_t>(from->node)];
            if (!node.hasText || from->raw < 0 || to->raw < 0) return false;
            return node.object->setSelection(from->raw, to->raw);
        }
    return false;
}

bool FieldText::bulletDrawnApartBefore(int64_t flat) const {
    return std::any_of(nodes_.begin(), nodes_.end(),
                       [&](const Node& node) { return node.markerDrawnApart && node.flatStart == flat; });
}

std::optional<Rect> FieldText::bounds(TextRange range) const {
    if (range.location < 0 || range.length < 0) return std::nullopt;
    const auto start = startOf(range.location);
    const auto end = range.length == 0 ? start : endOf(range.location + range.length);
    if (!start || !end) return std::nullopt;
    const Node& node = nodes_[static_cast<size_t>(start->node)];
    if (!node.hasText || start->raw < 0) return std::nullopt;
    const long to = end->node == start->node ? end->raw : node.rawLength;
    return node.object->extents(start->raw, std::max(to, start->raw));
}

}  // namespace platform::accessibility
