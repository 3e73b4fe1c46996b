#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Geometry.hpp"

namespace platform::accessibility {

// One accessible object of another program, as a field's text is read from
// it. Every offset is in the program's own count for the call, as the
// program gives it. A value the object does not have, or does not give in
// time, reads as none (false for an action).
class TextNode {
public:
    virtual ~TextNode() = default;

    // The text as the program gives it (an embedded object is one U+FFFC)
    // and its length as the program counts it; none without text.
    virtual std::optional<std::string> text() = 0;
    virtual std::optional<long> characterCount() = 0;
    // The first selection as [start, end); none when the program tells none
    // (an empty range where it tells one of no length).
    virtual std::optional<std::pair<long, long>> selection() = 0;
    // The caret's offset; none when the caret is not in this object.
    virtual std::optional<long> caret() = 0;
    virtual bool setSelection(long start, long end) = 0;
    // The object the embedded-object character at `offset` stands for.
    virtual std::shared_ptr<TextNode> embeddedAt(long offset) = 0;
    // The objects inside, in order, at most `limit` of them: read for an
    // object without text of its own (a document whose paragraphs are
    // objects of their own); one the program did not give is listed as
    // none, where it lies. `more`: it holds more than those listed.
    struct Children {
        std::vector<std::shared_ptr<TextNode>> listed;
        bool more = false;

        // The first `limit` of `count` objects, each asked of `fetch` by its
        // index (none where the program did not give it).
        static Children fetched(size_t count, size_t limit,
                                const std::function<std::shared_ptr<TextNode>(size_t)>& fetch);
    };
    virtual Children children(size_t limit) = 0;
    // Whether the program lists only some of the objects inside: those on
    // screen (a word processor's document manages its descendants).
    virtual bool listsOnlyShown() = 0;
    // The neighbours the program says this object has in the reading order
    // (a paragraph flows from the one before it and to the one after),
    // listed or not.
    struct Flow {
        bool from = false;
        bool to = false;
    };
    virtual Flow flow() = 0;
    // Where it lies as to its document's own flow of text: in it (a
    // paragraph, a heading, a table), set on the page apart from it (a
    // page's header or footer, a frame, a picture, a note), or not known
    // (the program does not tell). Asked of what a document that lists only
    // the objects on screen lists, which lists every kind.
    enum class Placement { inFlow, apart, unknown };
    virtual Placement placement() = 0;
    // A cell of a table, which holds paragraphs of its own.
    virtual bool isTableCell() = 0;
    // An item of a list, which may begin with a marker of its own.
    virtual bool isListItem() = 0;
    // Laid out as a block of its own (a paragraph), not inline (a link).
    virtual bool isBlock() = 0;
    // How much of the text, as the program counts it, is a list item's
    // marker ("• ", "1. "): shown by the program, not written by the user;
    // 0 for any other object.
    virtual long markerLength() = 0;
    // The screen rectangle of [start, end); of the character at `start` when
    // the two are equal.
    virtual std::optional<Rect> extents(long start, long end) = 0;
};

using TextNodeRef = std::shared_ptr<TextNode>;

}  // namespace platform::accessibility
