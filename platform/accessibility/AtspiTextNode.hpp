#pragma once

#include "platform/accessibility/TextNode.hpp"

namespace platform::accessibility {

// An AT-SPI object read as a piece of a field. Holds a reference to the
// object. Calls the library: the caller holds the lock that serialises them.
class AtspiTextNode final : public TextNode {
public:
    // Takes over one reference to `object` (an AtspiAccessible*).
    explicit AtspiTextNode(void* object);
    ~AtspiTextNode() override;
    AtspiTextNode(const AtspiTextNode&) = delete;
    AtspiTextNode& operator=(const AtspiTextNode&) = delete;

    std::optional<std::string> text() override;
    std::optional<long> characterCount() override;
    std::optional<std::pair<long, long>> selection() override;
    std::optional<long> caret() override;
    bool setSelection(long start, long end) override;
    std::shared_ptr<TextNode> embeddedAt(long offset) override;
    Children children(size_t limit) override;
    bool listsOnlyShown() override;
    Flow flow() override;
    Placement placement() override;
    bool isTableCell() override;
    bool isListItem() override;
    bool isBlock() override;
    long markerLength() override;
    std::optional<Rect> extents(long start, long end) override;

private:
    void* object_;
};

}  // namespace platform::accessibility
