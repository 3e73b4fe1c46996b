#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/accessibility/Accessibility.hpp"

namespace Parlox {

// A program shows a pasted text in a form of its own: a one-line field
// joins its lines with a space, a rich-text editor makes each line a
// paragraph, a web editor keeps a blank as a no-break space. Read in that
// form, every run of white space (line breaks included) stands for a run of
// white space of any kind and length; the text's blank ends do not count;
// the rest is the text itself (a composed or decomposed accent alike).
struct ShownForm {
    // The UTF-16 length of the stretch of `field` that begins at `location`
    // (UTF-16 units) and shows `text`; none when it does not show it there.
    static std::optional<int64_t> lengthAt(std::string_view field, int64_t location, std::string_view text);
    // Whether `shown` (blank ends aside) is `text` in a program's form.
    static bool same(std::string_view shown, std::string_view text);
    // Every stretch of `field` that shows `text` (UTF-16 units), in order;
    // none for a text of white space alone.
    static std::vector<platform::accessibility::TextRange> placesIn(std::string_view field, std::string_view text);
};

}  // namespace Parlox
