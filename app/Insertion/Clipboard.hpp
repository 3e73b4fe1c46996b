#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/Insertion/PasteLanding.hpp"
#include "app/Support/DesktopServices.hpp"
#include "platform/desktop/Pasteboard.hpp"

namespace Parlox {

// Reading a selection by copying it and writing text into another
// application by pasting it, leaving the user's pasteboard as it was found.
// A write never empties the pasteboard first: when it fails, the user's
// contents stay. Contents that could not be read in time are never given
// back as nothing: what the pasteboard holds then stays (the text written),
// and the log and the desktop's clipboard losses (for the user) say what
// was not kept. The operations block (their waits run on the scheduler):
// call them off the main thread, one at a time.
class Clipboard {
public:
    // Every item of the pasteboard with every type that gave data, and
    // what could not be read in time.
    using Snapshot = platform::desktop::PasteboardSnapshot;

    static constexpr double pollInterval = 0.02;
    // A copy is looked for this many times (0.3 s),
    static constexpr int pollLimit = 15;
    // and up to a second where the field's selection is in doubt: there the
    // program tells a selection it cannot place, or no caret at all as one
    // still catching up does, so a copy is due, and a busy program answers
    // its copy key late (its clipboard waits on its event loop).
    static constexpr int inDoubtPollLimit = 50;
    // A paste holds the text at least this long after its key (a program may
    // ask for it in several requests, one after another),
    static constexpr double pasteHold = 0.4;
    // waits this long at most for the program to take the text (a busy
    // machine has been seen to make a browser take more than five seconds),
    static constexpr double takeLimit = 15.0;
    // and, unless the field shows the text, this long after the program's
    // read: a browser checks once it has read that the pasteboard still
    // holds what it read, and drops the paste if not, which on a busy
    // machine comes a while after the read (four tenths of a second were
    // seen to be too short on a machine running several desktops),
    static constexpr double readHold = 1.5;
    // or this long after the field showed it, for a second request.
    static constexpr double takeSettle = 0.05;
    // The hold is waited in polls, so that the time of the read is known.
    static constexpr int holdPolls = static_cast<int>(pasteHold / pollInterval + 0.5);
    // While it waits, it looks at the field once every so many polls.
    static constexpr int pollsPerLook = static_cast<int>(PasteLanding::lookInterval / pollInterval + 0.5);

    explicit Clipboard(DesktopServices desktop) : desktop_(std::move(desktop)) {}

    Snapshot snapshot();
    // Writes the saved items back in one go, in place of what the
    // pasteboard holds; an empty snapshot leaves it empty. False when the
    // pasteboard did not take them.
    bool restore(const Snapshot& snapshot);

    // Posts the copy key and waits up to `polls` polls of 20 ms for the pasteboard
    // to change; the text it then holds, or none. A program that may be a
    // terminal gets no copy key and gives none, and so does any program while
    // Escape or the shortcut stays held (HeldKeys). The user's contents are
    // restored when the copy replaced them, unless something else replaced
    // the copy by the time they are back. The polls always wait their
    // time, even for a capture that is no longer wanted: a copy the
    // application makes after the restore would take the user's contents
    // for good.
    std::optional<std::string> copySelection(platform::input::KeyTarget target, int polls = pollLimit);
    // What a paste asks on its way; false at either stops it there.
    struct Gates {
        // Before anything is written: false leaves both selections untouched.
        std::function<bool()> mayWrite;
        // Right before the paste key goes out: false holds the key back.
        std::function<bool()> mayPost;
        // Told when the key was held back after mayPost: Escape or the
        // shortcut went down as it was about to go out, and stayed down.
        std::function<void()> keyHeld;
        // After the key: whether the field shows the text, which the program
        // has then taken, even where the desktop cannot name who read it.
        std::function<bool()> shown;
        // After the program's read: whether the field changed where the text
        // went, for good, in a form `shown` cannot match: the program has
        // pasted what it read.
        std::function<bool()> changed;
    };

    // What became of a paste.
    enum class Paste {
        // No key went out (the text could not be written, a gate stopped it,
        // or Escape or the shortcut stayed held): both selections are the
        // user's again.
        heldBack,
        // The program took the text after the key; the user's contents are back.
        taken,
        // The program did not take it within takeLimit: the text stays where
        // the key pastes from, for a program that takes it later must find
        // the text, never the user's contents.
        notTaken,
    };

    // Puts `text` where the paste key of `target` takes it from (a terminal
    // pastes the primary selection), posts the key, and waits until the
    // program `reader` has taken the text after the key, or the field shows
    // it (from pasteHold to takeLimit, less on a stop request; a read waits
    // readHold, or, where the field can be looked at, for the field to show
    // it, or to change for good, up to PasteLanding::readBackLimit); then gives
    // the user's contents back, unless the pasteboard got something else
    // (the user copied anew) before they are back; the same for a
    // terminal's primary selection. No key is posted when the text could not
    // be put there, a gate stopped the paste, or Escape or the shortcut
    // stayed held right before the key (HeldKeys): the user's contents are
    // then as they were.
    Paste paste(const std::string& text, platform::input::KeyTarget target, int32_t reader, const Gates& gates = {},
                std::stop_token stop = {});
    // Leaves `text` on the pasteboard for the user, in place of its contents;
    // false when it is not there (the pasteboard keeps what it held).
    bool put(const std::string& text);

private:
    // Marks the moment of the paste key, with Escape and the shortcut up
    // right after the mark; false when one of them stays held (HeldKeys).
    bool markPasteKeyWhenLetGo();
    // Waits until the program `reader` has taken `text` (and shows it, where
    // the gates can tell), or what the key pastes holds something else since
    // change `written` (the user copied or selected anew: that is what the
    // program pastes). False when neither a read nor a show came within takeLimit.
    bool waitUntilTaken(int32_t reader, bool terminal, int64_t written, const std::string& text, const Gates& gates,
                        std::stop_token stop);
    // Puts the user's contents back unless the pasteboard changed after
    // change `since`, even while they are being put back: what the user
    // copied meanwhile stays. Contents not read leave the pasteboard as it is.
    void giveBack(const Snapshot& saved, int64_t since);
    // Gives back what `ours` (written or copied at change `since`) replaced,
    // unless someone put something else there since.
    void giveBackUnlessReplaced(const Snapshot& saved, int64_t since, const std::optional<std::string>& ours);
    void giveBackPrimaryUnlessReplaced(const Snapshot& saved, int64_t since, const std::string& ours);
    // Tells the log and the user what of `saved` was not kept.
    void reportUnread(const Snapshot& saved, bool primary);

    DesktopServices desktop_;
};

}  // namespace Parlox
