#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/accessibility/Accessibility.hpp"

namespace Parlox {

// A field as a round of dictation left it: the element, where the answer
// went, and the field's whole text then. The next round's paste is one more
// step of the program's own undo only where it meets the field just so:
// whatever the user did in between is a step of its own.
struct FieldAsLeft {
    platform::accessibility::ElementRef element;
    std::optional<int64_t> location;
    std::optional<std::string> text;  // none: the field gave none
    bool whole = false;               // no part of the field lay unread in `text`

    // Whether a paste into `field` at `at`, which read `before` right
    // before its key, met the field as it was left: the same element, the
    // same place, the same text. Where a read gave no text nothing tells
    // that it did: it did not.
    bool metBy(const platform::accessibility::ElementRef& field, std::optional<int64_t> at,
               const std::optional<std::string>& before) const;
    // Whether the field, read whole then and now, reads otherwise than the
    // round left it: the user edited it since. Where a read is not whole,
    // or gives nothing, it cannot tell: it did not.
    bool editedSince() const;
    // Whether the field reads otherwise now than the round left it, a read
    // in part (a document longer than its window) compared as it is: where
    // the paste's place is not known, nothing else tells that the program's
    // undo would take back the paste rather than the user's edit.
    bool readsOtherwise() const;
};

}  // namespace Parlox
