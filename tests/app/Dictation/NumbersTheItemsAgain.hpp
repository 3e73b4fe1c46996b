#pragma once

#include <regex>
#include <sstream>
#include <string>

#include "platform/accessibility/fake/FakeAccessibility.hpp"
#include "platform/foundation/Unicode.hpp"

namespace dictation_test {

// A word processor numbers its list's items again after the paste: each
// line its place's label, as it reads ("2. ").
inline platform::accessibility::FakeTextField::FieldState numbersTheItemsAgain(
    const platform::accessibility::FakeTextField::FieldState& pasted, platform::accessibility::TextRange,
    const std::string&) {
    static const std::regex label("^[0-9]+\\. ");
    std::istringstream lines(pasted.text);
    std::string line, numbered;
    for (int place = 1; std::getline(lines, line); ++place)
        numbered += (place > 1 ? "\n" : "") + std::to_string(place) + ". " + std::regex_replace(line, label, "");
    return {numbered, pasted.selection};
}

}  // namespace dictation_test

namespace dictation_test {

// A word processor's list whose labels it draws, its items from line
// `firstItem` on: each line a paste makes within the list is an item of its
// own, after the label the program draws (`bullet`, else its number by
// place), whatever label the pasted text writes.
inline platform::accessibility::FakeTextField::PasteEffect drawsItsItemsLabels(size_t firstItem,
                                                                              std::string bullet = {}) {
    return [firstItem, bullet](const platform::accessibility::FakeTextField::FieldState& pasted,
                               platform::accessibility::TextRange replaced, const std::string& inserted) {
        const std::string drawn = bullet.empty() ? "0. " : bullet + " ";
        const size_t at = *platform::utf16OffsetToByteOffset(pasted.text, static_cast<size_t>(replaced.location));
        std::string text = pasted.text.substr(0, at), made = inserted;
        for (size_t br = made.find('\n'); br != std::string::npos; br = made.find('\n', br + 1 + drawn.size()))
            made.insert(br + 1, drawn);
        text += made + pasted.text.substr(at + inserted.size());
        const auto added = static_cast<int64_t>(platform::utf16Length(made) - platform::utf16Length(inserted));
        std::istringstream lines(text);
        std::string line, labelled;
        static const std::regex number("^[0-9]+\\. ");
        for (size_t index = 0, place = 0; std::getline(lines, line); ++index) {
            if (index >= firstItem && bullet.empty())
                line = std::to_string(++place) + ". " + std::regex_replace(line, number, "", std::regex_constants::format_first_only);
            labelled += (index > 0 ? "\n" : "") + line;
        }
        auto selection = pasted.selection;
        if (selection.location >= replaced.location) selection.location += added;
        return platform::accessibility::FakeTextField::FieldState{labelled, selection};
    };
}

}  // namespace dictation_test
