#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::desktop {

// One item of the pasteboard: each type it offers (a MIME type such as
// "text/plain;charset=utf-8") with that type's bytes, in the item's order.
struct PasteboardItem {
    std::vector<std::pair<std::string, std::string>> representations;

    friend bool operator==(const PasteboardItem&, const PasteboardItem&) = default;
};

// A selection's contents as read to be saved: every item with every type
// that gave data, and what could not be read in time. A type its owner
// refused (it has no such form) is simply not there, and a selection that
// nobody holds reads as an empty snapshot that is not unread.
struct PasteboardSnapshot {
    std::vector<PasteboardItem> items;
    // Its owner did not tell in time which types it holds: `items` is empty,
    // though the selection is not.
    bool unread = false;
    // Types its owner offers but did not hand over in time; the items hold
    // the others.
    std::vector<std::string> unreadTypes;
    // Unread because its owner would hand over none of it (rather than not
    // in time): it would not say which types it holds and handed over no
    // text either, or it refused every type it named.
    bool unlisted = false;

    friend bool operator==(const PasteboardSnapshot&, const PasteboardSnapshot&) = default;
};

// What the primary selection holds: the text the user selected last in any
// application, and the process that owns it when the backend can tell.
struct PrimarySelection {
    std::string text;
    std::optional<int32_t> ownerProcessId;

    friend bool operator==(const PrimarySelection&, const PrimarySelection&) = default;
};

// What became of contents given back to a selection.
enum class GiveBack {
    done,
    // Someone else changed the selection after the change the caller knew:
    // theirs stays (the user copied meanwhile).
    takenMeanwhile,
    // The selection did not take them; it keeps what it held.
    failed,
};

// The desktop's general pasteboard (the CLIPBOARD selection on X11), read
// and written as whole items so that a caller can save everything it holds
// and put it back; and the primary selection (what middle-click and a
// terminal's paste key insert). Thread-safe; calls may block briefly while
// another application hands its data over.
class Pasteboard {
public:
    static constexpr std::string_view plainTextType = "text/plain;charset=utf-8";

    virtual ~Pasteboard() = default;

    // Every item with every type that gave data, in order, and what could
    // not be read in time: an owner that does not answer within a first
    // bound gets a second, longer one (the longer waits of one snapshot
    // share one such bound, so an owner that answers nothing cannot hold
    // the caller for long). Empty when the pasteboard is empty.
    virtual PasteboardSnapshot snapshot() = 0;
    // Empties the pasteboard.
    virtual void clearContents() = 0;
    // Replaces the contents with the items, in one go, in order. False when
    // the pasteboard did not take them: the contents before are then kept.
    virtual bool writeItems(const std::vector<PasteboardItem>& items) = 0;
    // Replaces the contents with `text` as plain text; false as writeItems().
    virtual bool setString(const std::string& text) = 0;
    // The pasteboard's plain text; none when it holds no text.
    virtual std::optional<std::string> string() = 0;
    // Grows by at least one with every change of the contents, by this
    // process or another.
    virtual int64_t changeCount() = 0;
    // Puts `items` back in place of what the pasteboard holds (none: leaves
    // it to nobody, which suits an empty snapshot, not an unread one), only
    // if nobody changed it after change `since` (a changeCount()). A change
    // made while this call runs wins too: the desktop decides it in one step.
    virtual GiveBack giveBackItems(const std::vector<PasteboardItem>& items, int64_t since) = 0;
    // Whether the program `pid` has read what this process wrote last on
    // the pasteboard (it has what it pastes), since the last markPasteKey().
    // A reader the desktop cannot name counts as that program.
    virtual bool takenBy(int32_t pid) = 0;
    // Called right before the paste key goes out: the reads made so far of
    // what this process wrote last (on the pasteboard and in the primary
    // selection) no longer count for takenBy() and primaryTakenBy(). A
    // clipboard manager reads every new content at once, before the key.
    virtual void markPasteKey() = 0;
    // Readies ahead what the next write will need (a dictation calls it as
    // it starts, seconds before its paste): the write is then quick however
    // busy the machine is by then.
    virtual void prepare() {}

    // The primary selection; none when nothing holds it or it has no text.
    virtual std::optional<PrimarySelection> primarySelection() = 0;
    // The primary selection's contents, to save them (as snapshot()), and
    // their way back: an empty list leaves the primary selection to nobody.
    // False when the selection did not take them (it is then left as it was).
    virtual PasteboardSnapshot primarySnapshot() = 0;
    virtual bool writePrimaryItems(const std::vector<PasteboardItem>& items) = 0;
    // Makes `text` the primary selection; false as writePrimaryItems().
    virtual bool setPrimaryString(const std::string& text) = 0;
    // takenBy() for what this process wrote last in the primary selection.
    virtual bool primaryTakenBy(int32_t pid) = 0;
    // changeCount() and giveBackItems() for the primary selection.
    virtual int64_t primaryChangeCount() = 0;
    virtual GiveBack giveBackPrimaryItems(const std::vector<PasteboardItem>& items, int64_t since) = 0;
};

}  // namespace platform::desktop
