/*
 * Reads one object of another program over AT-SPI as a node of a field's text, and sets the
 * selection in it. Only the object's reference is kept: each question goes to the program anew, so
 * two answers may differ if the text changes between them. Text calls go through the object's text
 * interface, and a missing interface or a failed call becomes an empty optional, false or null.
 * embeddedAt() and children() wrap the objects they reach in nodes of the same kind, which is how
 * FieldText walks down a field. Offsets stay in the program's own count; FieldText turns them into
 * places in the joined text.
 */
#include "platform/accessibility/AtspiTextNode.hpp"

#include <atspi/atspi.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "platform/accessibility/AtspiCalls.hpp"

namespace platform::accessibility {

namespace {

AtspiAccessible* accessible(void* object) { return static_cast<AtspiAccessible*>(object); }

// None where the program does not tell it.
std::optional<AtspiRole> roleOf(void* object) {
    GError* error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(accessible(object), &error);
    if (atspi::failed(error)) return std::nullopt;
    return role;
}

// A list item's marker shown as an object of its own, its first child.
long markerObjectLength(void* item) {
    // Zero means no such marker was found, also when a call fails; markerLength() then tries the
    // item's own text. The child's reference is ours and is dropped on each way out.
    GError* error = nullptr;
    if (atspi_accessible_get_child_count(accessible(item), &error) <= 0 || atspi::failed(error)) return 0;
    AtspiAccessible* first = atspi_accessible_get_child_at_index(accessible(item), 0, &error);
    if (atspi::failed(error) || first == nullptr) {
        if (first != nullptr) g_object_unref(first);
        return 0;
    }
    long length = 0;
    // The length counts only if the first child is tagged as a marker: an ordinary first child,
    // such as a paragraph, holds the user's text, and its length would make FieldText skip that
    // much of the item.
    if (atspi::attribute(first, "tag") == std::optional<std::string>("::marker")) {
        atspi::TextIface iface(first);
        const gint count = iface ? atspi_text_get_character_count(iface.text, &error) : 0;
        if (!atspi::failed(error) && count > 0) length = count;
    }
    g_object_unref(first);
    return length;
}

// A list item's marker marked in its text as put there by the program.
long generatedTextAtStart(void* item) {
    atspi::TextIface iface(item);
    if (!iface) return 0;
    GError* error = nullptr;
    gint start = 0, end = 0;
    // The run must begin at 0 and hold something to be a marker. For "1. Milk" with a generated
    // run from 0 to 3 this gives 3, and FieldText leaves out offsets 0 to 2.
    GHashTable* attributes = atspi_text_get_attribute_run(iface.text, 0, FALSE, &start, &end, &error);
    const bool marker = atspi::takeValue(attributes, error, "auto-generated") == std::optional<std::string>("true") &&
                        start == 0 && end > 0;
    return marker ? end : 0;
}

}  // namespace

AtspiTextNode::AtspiTextNode(void* object) : object_(object) {}

// Gives back the reference the constructor took over. This calls the library too, so the last
// shared pointer to a node must go while the caller holds the lock.
AtspiTextNode::~AtspiTextNode() { g_object_unref(accessible(object_)); }

// An empty optional is not the same as empty text: without text FieldText goes on to the object's
// children, while an empty string makes it a text node with nothing in it.
std::optional<std::string> AtspiTextNode::text() {
    atspi::TextIface iface(object_);
    if (!iface) return std::nullopt;
    GError* error = nullptr;
    // An end of -1 reads to the end of the text.
    std::string text = atspi::take(atspi_text_get_text(iface.text, 0, -1, &error));
    if (atspi::failed(error)) return std::nullopt;
    return text;
}

// FieldText compares this with the text's length to learn how the program counts: for one emoji, 2
// means UTF-16 units and 1 means code points.
std::optional<long> AtspiTextNode::characterCount() {
    atspi::TextIface iface(object_);
    if (!iface) return std::nullopt;
    GError* error = nullptr;
    const gint count = atspi_text_get_character_count(iface.text, &error);
    if (atspi::failed(error) || count < 0) return std::nullopt;
    return count;
}

// Only the first selection is read; a program with several has the others ignored.
std::optional<std::pair<long, long>> AtspiTextNode::selection() {
    atspi::TextIface iface(object_);
    if (!iface) return std::nullopt;
    GError* error = nullptr;
    const gint count = atspi_text_get_n_selections(iface.text, &error);
    if (atspi::failed(error) || count <= 0) return std::nullopt;
    AtspiRange* range = atspi_text_get_selection(iface.text, 0, &error);
    // The range comes back even with an error: ours to free either way.
    if (atspi::failed(error) || range == nullptr) {
        g_free(range);
        return std::nullopt;
    }
    // The ends may come in either order: 7 and 3 give the pair 3, 7.
    const long start = std::min(range->start_offset, range->end_offset);
    const long end = std::max(range->start_offset, range->end_offset);
    g_free(range);
    return std::make_pair(start, end);
}

std::optional<long> AtspiTextNode::caret() {
    atspi::TextIface iface(object_);
    if (!iface) return std::nullopt;
    GError* error = nullptr;
    const gint offset = atspi_text_get_caret_offset(iface.text, &error);
    if (atspi::failed(error) || offset < 0) return std::nullopt;
    return offset;
}

// Equal ends are allowed and make an empty selection, which is how FieldText::select() places a
// caret. Reversed ends are refused, not swapped.
bool AtspiTextNode::setSelection(long start, long end) {
    atspi::TextIface iface(object_);
    if (!iface || start < 0 || end < start) return false;
    GError* error = nullptr;
    gboolean done = atspi_text_set_selection(iface.text, 0, static_cast<gint>(start), static_cast<gint>(end), &error);
    if (atspi::failed(error)) done = FALSE;
    // GTK refuses to move a selection that does not exist yet: add one instead.
    if (!done) {
        // GLib wants the error null when a call begins, so this second try relies on failed()
        // having reset it after the first.
        done = atspi_text_add_selection(iface.text, static_cast<gint>(start), static_cast<gint>(end), &error);
        if (atspi::failed(error)) done = FALSE;
    }
    return done != FALSE;
}

// Goes from the offset to a link's index, from there to the link, and then to the object it stands
// for. Each step yields a reference of its own, dropped once the next is reached; the last passes
// to the new node.
std::shared_ptr<TextNode> AtspiTextNode::embeddedAt(long offset) {
    AtspiHypertext* hypertext = atspi_accessible_get_hypertext_iface(accessible(object_));
    if (hypertext == nullptr) return nullptr;
    GError* error = nullptr;
    const gint index = atspi_hypertext_get_link_index(hypertext, static_cast<gint>(offset), &error);
    AtspiHyperlink* link = nullptr;
    // A negative index means no link covers the offset; the link then stays null and the check
    // below ends the search.
    if (!atspi::failed(error) && index >= 0) link = atspi_hypertext_get_link(hypertext, index, &error);
    g_object_unref(hypertext);
    if (atspi::failed(error) || link == nullptr) {
        if (link != nullptr) g_object_unref(link);
        return nullptr;
    }
    AtspiAccessible* object = atspi_hyperlink_get_object(link, 0, &error);
    g_object_unref(link);
    if (atspi::failed(error) || object == nullptr) {
        if (object != nullptr) g_object_unref(object);
        return nullptr;
    }
    return std::make_shared<AtspiTextNode>(object);
}

TextNode::Children AtspiTextNode::children(size_t limit) {
    GError* error = nullptr;
    const int count = atspi_accessible_get_child_count(accessible(object_), &error);
    if (atspi::failed(error) || count <= 0) return {};
    // The function given here uses the local error by reference, so it may run only during this
    // call. A child that cannot be fetched becomes a null entry, which FieldText notes as a place
    // not read.
    return Children::fetched(static_cast<size_t>(count), limit, [&](size_t i) -> std::shared_ptr<TextNode> {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(accessible(object_), static_cast<int>(i), &error);
        if (atspi::failed(error) || child == nullptr) return nullptr;
        return std::make_shared<AtspiTextNode>(child);
    });
}

bool AtspiTextNode::listsOnlyShown() { return atspi::hasState(accessible(object_), ATSPI_STATE_MANAGES_DESCENDANTS); }

TextNode::Flow AtspiTextNode::flow() {
    Flow flow;
    GError* error = nullptr;
    GArray* relations = atspi_accessible_get_relation_set(accessible(object_), &error);
    if (atspi::failed(error) || relations == nullptr) return flow;
    for (guint i = 0; i < relations->len; ++i) {
        AtspiRelation* relation = g_array_index(relations, AtspiRelation*, i);
        const AtspiRelationType type = atspi_relation_get_relation_type(relation);
        // A relation without targets leads nowhere and does not count as a neighbour in the flow.
        const bool linked = atspi_relation_get_n_targets(relation) > 0;
        flow.from = flow.from || (linked && type == ATSPI_RELATION_FLOWS_FROM);
        flow.to = flow.to || (linked && type == ATSPI_RELATION_FLOWS_TO);
        // Freeing the array releases its storage but not the relations in it, so each is released
        // here, whatever its type.
        g_object_unref(relation);
    }
    g_array_free(relations, TRUE);
    return flow;
}

TextNode::Placement AtspiTextNode::placement() {
    // What a word processor lists apart from its paragraphs (headers,
    // footers, notes, frames, pictures) comes in roles of its own; an object
    // whose role cannot be read may be either.
    const auto role = roleOf(object_);
    if (!role) return Placement::unknown;
    switch (*role) {
        case ATSPI_ROLE_PARAGRAPH:
        case ATSPI_ROLE_HEADING:
        case ATSPI_ROLE_LIST:
        case ATSPI_ROLE_LIST_ITEM:
        case ATSPI_ROLE_TABLE:
        case ATSPI_ROLE_SECTION:
        case ATSPI_ROLE_BLOCK_QUOTE: return Placement::inFlow;
        default: return Placement::apart;
    }
}

// A role that cannot be read compares unequal to any role, so the answer is then no; the same
// holds for isListItem().
bool AtspiTextNode::isTableCell() { return roleOf(object_) == ATSPI_ROLE_TABLE_CELL; }

bool AtspiTextNode::isListItem() { return roleOf(object_) == ATSPI_ROLE_LIST_ITEM; }

// Only the first six characters are compared, so "inline-block" and "inline-flex" count as inline
// too, while "block" or "list-item" do not. Without the attribute the role decides, and an
// unreadable role counts as a block.
bool AtspiTextNode::isBlock() {
    // Web content says how it is laid out; a link is inline, other objects
    // embedded in text are paragraphs, lists, headings.
    if (const auto display = atspi::attribute(object_, "display"))
        return std::string_view(*display).substr(0, 6) != "inline";
    const auto role = roleOf(object_);
    return !role || *role != ATSPI_ROLE_LINK;
}

// A marker with an object of its own is preferred; a length of 0 from it leads on to the generated
// text. Objects other than list items are never searched for one.
long AtspiTextNode::markerLength() {
    if (!isListItem()) return 0;
    if (const long length = markerObjectLength(object_)) return length;
    return generatedTextAtStart(object_);
}

// An empty range has no extents of its own, so the box of the character at its start is taken
// instead: 4 to 4 asks for character 4, 4 to 6 for the range. The result is in screen coordinates.
std::optional<Rect> AtspiTextNode::extents(long start, long end) {
    atspi::TextIface iface(object_);
    if (!iface || start < 0 || end < start) return std::nullopt;
    GError* error = nullptr;
    ::AtspiRect* rect =
        end > start ? atspi_text_get_range_extents(iface.text, static_cast<gint>(start), static_cast<gint>(end),
                                                   ATSPI_COORD_TYPE_SCREEN, &error)
                    : atspi_text_get_character_extents(iface.text, static_cast<gint>(start), ATSPI_COORD_TYPE_SCREEN,
                                                       &error);
    if (atspi::failed(error) || rect == nullptr) {
        g_free(rect);
        return std::nullopt;
    }
    const Rect out{static_cast<double>(rect->x), static_cast<double>(rect->y), static_cast<double>(rect->width),
                   static_cast<double>(rect->height)};
    // The library's rectangle is ours to free, so its numbers are copied out first.
    g_free(rect);
    return out;
}

}  // namespace platform::accessibility
