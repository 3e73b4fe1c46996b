#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/Context/CapturedContext.hpp"
#include "app/Insertion/ListLabel.hpp"

namespace Parlox {

// A word processor draws its list's labels, and its copy, which the writing
// tool is shown, writes them as text ("    1. Pan."): an answer that keeps
// them would go into the list's items labelled twice ("1. 1. Pan."). Where
// a paste lands in such an item, each of the answer's lines goes into an
// item of its own, after the label the program draws for its place.
class DrawnItemLabels {
public:
    // The list whose labels the program draws at `location`, where the paste
    // lands: the field's line there opens with a label that ends right at
    // it, in a field that holds more than text, and either the program was
    // seen to draw it (`labelDrawn`: asked to select from it, it selected
    // from after it) or its copy wrote that label though the selection
    // (`selection`, as it was before the paste) began after it.
    static std::optional<DrawnItemLabels> at(const CapturedContext& context,
                                             const std::optional<platform::accessibility::TextRange>& selection,
                                             int64_t location, bool labelDrawn);

    // `answer` with each line that opens with a label of the list's kind
    // without it and the indent before it: the program draws its own.
    std::string withoutLabels(std::string_view answer) const;
    // What the field reads once `putIn` is in: each line after the first
    // after the label the program draws for its place.
    std::string shown(std::string_view putIn) const;

private:
    explicit DrawnItemLabels(std::u32string label) : label_(std::move(label)) {}
    // The label the program draws `places` items after the first, with the blank after it.
    std::string labelAfter(size_t places) const;

    std::u32string label_;  // the first item's label, as the field reads it
};

}  // namespace Parlox
