#pragma once

#include <regex>
#include <sstream>
#include <string>

#include "platform/accessibility/fake/FakeAccessibility.hpp"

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
