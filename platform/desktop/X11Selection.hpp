#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;
typedef union _XEvent XEvent;

namespace platform::desktop {

// One form of the selection's content: the target it is offered under, the
// type and item format of the property that carries it, and the bytes.
struct SelectionData {
    std::string target;
    std::string type;
    int format = 8;
    std::vector<unsigned char> bytes;

    bool operator==(const SelectionData&) const = default;
};

// A selection's content forms as read to save them: those that came, and
// what did not come in time. A form its owner refused (it has no such form)
// is in neither.
struct SelectionContents {
    std::vector<SelectionData> forms;
    // The owner did not tell in time which forms it offers: `forms` is
    // empty, though the selection is not.
    bool targetsLate = false;
    // Forms the owner offers but did not hand over in time.
    std::vector<std::string> lateTargets;
    // The owner would hand over none of its content: it would not tell
    // which forms it offers (it refused, or gave no list of atoms) and none
    // of the text forms, asked for directly, came; or it refused every
    // content form it listed. `forms` is empty, though the selection is not.
    bool targetsRefused = false;

    bool operator==(const SelectionContents&) const = default;
};

// The names a plain text is offered under.
std::vector<SelectionData> textForms(const std::string& utf8);

// Targets that describe the selection rather than hold content: a snapshot
// leaves them out and an owner answers them itself.
bool isMetaTarget(const std::string& target);

// The forms as the clipboard helper reads them on its standard input: for
// each form its target, type, format and byte count on lines of their own,
// then the bytes; an empty line ends the list.
std::string encodeForms(const std::vector<SelectionData>& forms);
// Reads forms from `fd` up to the empty line; none on malformed input.
std::optional<std::vector<SelectionData>> decodeForms(int fd);

class X11SelectionRequests;

// Reads a selection through its own X connection, so the owner is served
// by nobody this process waits on. Every read is bounded by a time-out.
// Each request goes out on a property of its own (X11SelectionRequests) and
// a read takes only the answers to its own requests: an answer that comes
// after its read gave up is let go, never taken for a later read. When
// every property still waits for an answer that has not come, reads go on
// through a new window of their own. A selection that lost its owner (given
// up, or its window or program gone), before or during a read, is empty
// unless another program takes it within the hand-over time.
class X11SelectionReader {
public:
    // A program that goes leaves its clipboard to a clipboard manager, which
    // takes the selection a moment later: after a loss, a new owner is
    // waited for this long before the selection counts as empty. Short, for
    // a selection that nobody takes holds a read up that long.
    static constexpr std::chrono::milliseconds handOverTime{500};

    // Throws DesktopError when there is no display. `timeout` bounds a read;
    // readAll() asks a late owner once more and waits up to `retryTimeout`.
    explicit X11SelectionReader(const std::string& selection = "CLIPBOARD",
                                std::chrono::milliseconds timeout = std::chrono::milliseconds(1000),
                                std::chrono::milliseconds retryTimeout = std::chrono::milliseconds(3000));
    ~X11SelectionReader();
    X11SelectionReader(const X11SelectionReader&) = delete;
    X11SelectionReader& operator=(const X11SelectionReader&) = delete;

    // The owner's window, 0 when nobody owns the selection.
    unsigned long owner();
    // The targets the owner offers; none when it does not answer.
    std::optional<std::vector<std::string>> targets();
    // One target's content (large transfers included); none when refused or late.
    std::optional<SelectionData> read(const std::string& target);
    // Every content target with its data, in the order the owner lists
    // them, and what did not come in time. An owner that will not list its
    // targets is asked for the text forms directly. The list of targets, and each
    // target, that is late gets a second, longer wait (and a second request
    // when the selection changed hands meanwhile; either answer counts); the
    // second waits of the targets share one `retryTimeout` between them, so
    // that an owner that answers nothing costs at most a first wait per
    // target and two longer ones. An owner that lists content forms but
    // refuses every one of them leaves the selection unread (targetsRefused),
    // not empty. An owner gone before or during the read leaves it empty,
    // unless a new one takes the selection within handOverTime of the loss:
    // that one is read from the start, nothing of the old one's forms kept.
    SelectionContents readAll();
    // The text, from the first text target that answers.
    std::optional<std::string> text();
    // The process of the program that owns the selection, as the X server knows it.
    std::optional<int> ownerProcessId();
    // Gives the selection up (nobody owns it afterwards).
    void clear();
    // Gives it up only if nobody took it after the server time `since`
    // (CurrentTime: whoever holds it); false when it was someone else's by then.
    bool clearUnlessTakenAfter(unsigned long since);
    // Owner changes seen since this reader was made.
    uint64_t changeCount();
    // The server time of the selection's last change of owner, if the
    // owner has not changed since change `count` (changeCount()); none if
    // it has. CurrentTime when no change has been seen yet (or the X server
    // lacks XFixes): a give-back at that time takes the selection from anyone.
    std::optional<unsigned long> lastChangeTimeIfUnchangedSince(uint64_t count);

private:
    // The read under way: its target and what its requests brought so far.
    struct Pending;
    // What became of a read.
    struct Reply {
        // gone: nobody holds the selection any more.
        enum class Kind { data, refused, late, gone };
        Kind kind = Kind::late;
        SelectionData data;
    };

    // The owner's forms, as readAll() tells them; none when nobody holds the
    // selection, or its owner went during the read.
    std::optional<SelectionContents> readOwner();
    // Whether someone holds the selection, waiting for one while the
    // hand-over time after its last loss lasts.
    bool takenWithinHandOver();
    // What is left of the hand-over time after the selection's last loss,
    // by the X server's clock.
    std::chrono::milliseconds handOverLeft();
    // The X server's time now: that of a change to a property of our own.
    // The events that came before it are handled meanwhile.
    unsigned long serverTime();
    // Reads `target`: one request and the first wait, then, while
    // `retryBudget` lasts, a longer wait, whose time is taken from the budget.
    Reply fetch(const std::string& target, std::chrono::milliseconds& retryBudget);
    // Reads each of `targets` not read yet into `all`, in turn, their longer
    // waits sharing one retryTimeout; false when the owner went meanwhile.
    bool readForms(const std::vector<std::string>& targets, SelectionContents& all);
    // Starts a new save: the reads that follow belong to it.
    void beginSave() { ++saves_; }
    // The window requests go out from, made anew; every request of the old one is forgotten.
    void renewWindow();
    unsigned long makeWindow();
    // Sends a request for `read` (or takes over one still unanswered);
    // false when no property is free for it.
    bool ask(Pending& read, unsigned long owner);
    // Handles events until `read` is answered or `deadline` has passed.
    void await(Pending& read, std::chrono::steady_clock::time_point deadline);
    // Handles events, `current` the read under way (may be null), until
    // `done` holds or `deadline` has passed; whether `done` holds.
    bool handleEventsUntil(const std::function<bool()>& done, Pending* current,
                           std::chrono::steady_clock::time_point deadline);
    // One event: an owner change, an answer or chunk of `current` (may be
    // null), or a late answer or chunk, which is let go.
    void handle(const XEvent& event, Pending* current);
    void takeAnswer(Pending& read, unsigned long property, bool refused);
    void takeChunk(Pending& read);
    void letGo(unsigned long property, bool refused);
    void drainEvents(Pending* current);
    // Counts an owner change, and keeps the time of a loss; false for any
    // other event.
    bool noteOwnerChange(const XEvent& event);

    Display* display_ = nullptr;
    unsigned long window_ = 0;
    unsigned long selection_ = 0;
    unsigned long incr_ = 0;
    std::chrono::milliseconds timeout_;
    std::chrono::milliseconds retryTimeout_;
    std::unique_ptr<X11SelectionRequests> requests_;
    uint64_t reads_ = 0;
    uint64_t saves_ = 0;
    int fixesEvent_ = -1;
    uint64_t changes_ = 0;
    unsigned long lastChangeTime_ = 0;
    // The server time the selection last lost its owner, as far as this
    // reader has seen; the time it was made when it has seen none.
    unsigned long lostAt_ = 0;
};

}  // namespace platform::desktop
