#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/desktop/Pasteboard.hpp"

namespace platform::desktop {

class ClipboardOwnerProcess;
class X11SelectionReader;

// The X11 CLIPBOARD and PRIMARY selections. What this process puts there is
// served by a clipboard helper process per selection, so the selection
// keeps answering while this process waits on the program that pastes;
// reads go through connections of their own. A new helper takes a selection
// over from the one before, so a failed write leaves the contents as they
// were. A give-back's helper asks for the selection at the server time of
// the last change its caller knew, which the X server refuses when someone
// took the selection after that change, however late. X11 holds one item:
// items are written as one, their types merged (the first item's data wins
// for a type offered twice). The change counts count owner changes of each
// selection (XFixes). A busy machine can take seconds to start a program:
// the helper of a dictation's write is started as the dictation starts
// (prepare()), the one of its give-back with the write of the text. Under
// Wayland (or without a display) the pasteboard is empty and writes fail;
// the first use logs why.
class X11Pasteboard final : public Pasteboard {
public:
    X11Pasteboard();
    ~X11Pasteboard() override;

    PasteboardSnapshot snapshot() override;
    void clearContents() override;
    bool writeItems(const std::vector<PasteboardItem>& items) override;
    bool setString(const std::string& text) override;
    std::optional<std::string> string() override;
    int64_t changeCount() override;
    GiveBack giveBackItems(const std::vector<PasteboardItem>& items, int64_t since) override;
    bool takenBy(int32_t pid) override;
    void markPasteKey() override;
    // Starts the helper of the next write to the clipboard.
    void prepare() override;
    std::optional<PrimarySelection> primarySelection() override;
    PasteboardSnapshot primarySnapshot() override;
    bool writePrimaryItems(const std::vector<PasteboardItem>& items) override;
    bool setPrimaryString(const std::string& text) override;
    bool primaryTakenBy(int32_t pid) override;
    int64_t primaryChangeCount() override;
    GiveBack giveBackPrimaryItems(const std::vector<PasteboardItem>& items, int64_t since) override;

private:
    // A helper started ahead of a write to `selection` at the server time
    // `notTakenAfter`, waiting for its forms.
    struct ReadyHelper {
        std::string selection;
        unsigned long notTakenAfter = 0;
        std::unique_ptr<ClipboardOwnerProcess> helper;
    };

    X11SelectionReader* reader();
    X11SelectionReader* primaryReader();
    // Has a helper take `selection` over with `forms` (only if nobody took
    // it after the server time `notTakenAfter`, when given): the one started
    // ahead for that write, else one started now; the helper before is let
    // go only once the new one owns it.
    GiveBack own(const std::string& selection, const std::vector<struct SelectionData>& forms,
                 std::unique_ptr<ClipboardOwnerProcess>& owner, unsigned long notTakenAfter = 0);
    // The helper started ahead for that write, if one waits for it.
    std::unique_ptr<ClipboardOwnerProcess> takeReady(const std::string& selection, unsigned long notTakenAfter);
    // Starts the helper of the give-back of what was just written to the
    // clipboard: it asks for the selection at the time of that write.
    void readyGiveBack();
    // Puts `items` in `selection` if its owner has not changed since change `since`.
    GiveBack giveBack(X11SelectionReader* reader, const std::string& selection,
                      const std::vector<PasteboardItem>& items, int64_t since,
                      std::unique_ptr<ClipboardOwnerProcess>& owner);
    // Ends our helper and leaves the selection to nobody; false without a display.
    static bool giveUp(X11SelectionReader* selection, std::unique_ptr<ClipboardOwnerProcess>& owner);

    std::mutex mutex_;
    std::unique_ptr<X11SelectionReader> reader_;
    std::unique_ptr<X11SelectionReader> primary_;
    std::unique_ptr<ClipboardOwnerProcess> owner_;
    std::unique_ptr<ClipboardOwnerProcess> primaryOwner_;
    ReadyHelper writeReady_;
    ReadyHelper giveBackReady_;
    bool failed_ = false;
};

}  // namespace platform::desktop
