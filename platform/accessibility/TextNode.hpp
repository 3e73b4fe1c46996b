#pragma once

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
    // The first selection as [start, end); none when nothing is selected.
    virtual std::optional<std::pair<long, long>> selection() = 0;
    // The caret's offset; none when the caret is not in this object.
    virtual std::optional<long> caret() = 0;
    virtual bool setSelection(long start, long end) = 0;
    // The object the embedded-object character at `offset` stands for.
    virtual std::shared_ptr<TextNode> embeddedAt(long offset) = 0;
    // The objects inside, in order: read for an object without text of its
    // own (a document whose paragraphs are objects of their own).
    virtual std::vector<std::shared_ptr<TextNode>> children() = 0;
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
