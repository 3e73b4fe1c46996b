#include "platform/accessibility/TextNode.hpp"

#include <algorithm>

namespace platform::accessibility {

TextNode::Children TextNode::Children::fetched(size_t count, size_t limit,
                                               const std::function<std::shared_ptr<TextNode>(size_t)>& fetch) {
    Children out;
    const size_t listed = std::min(count, limit);
    out.more = listed < count;
    // One not fetched stays in its place: the text around it is not all there is.
    for (size_t i = 0; i < listed; ++i) out.listed.push_back(fetch(i));
    return out;
}

}  // namespace platform::accessibility
