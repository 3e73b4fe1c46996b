#include "app/Insertion/Clipboard.hpp"

#include <mutex>

#include "app/Insertion/ClipboardLosses.hpp"
#include "app/Insertion/HeldKeys.hpp"
#include "app/Support/Log.hpp"
#include "platform/foundation/NumberFormat.hpp"

namespace Parlox {
namespace {

using platform::desktop::GiveBack;
using platform::input::KeyTarget;

// A capture, an insertion and an undo may overlap: each restores its own
// snapshot before the next one takes the pasteboard.
std::mutex& pasteboardTurn() {
    static std::mutex mutex;
    return mutex;
}

// What is said of a selection whose contents were not all read in time:
// to the log and to the user, for the whole of it and for some of its types.
struct UnreadTexts {
    const char* wholeLog;
    const char* unlistedLog;
    const char* wholeUser;
    const char* typesLog;
    const char* typesUser;
};

constexpr UnreadTexts clipboardUnread{"No se pudo conservar el portapapeles: no respondió a tiempo",
                                      "No se pudo conservar el portapapeles: no entregó lo que contiene",
                                      "No se pudo conservar tu portapapeles",
                                      "Del portapapeles no se conservó (no respondió a tiempo): ",
                                      "Del portapapeles no se conservó: "};
constexpr UnreadTexts primaryUnread{"No se pudo conservar la selección primaria: no respondió a tiempo",
                                    "No se pudo conservar la selección primaria: no entregó lo que contiene",
                                    "No se pudo conservar tu selección",
                                    "De la selección primaria no se conservó (no respondió a tiempo): ",
                                    "De tu selección no se conservó: "};

// The owner held something, and none of it came: giving it back would leave nothing.
bool nothingRead(const Clipboard::Snapshot& saved) {
    if (saved.unread) return true;
    if (saved.unreadTypes.empty()) return false;
    for (const auto& item : saved.items)
        if (!item.representations.empty()) return false;
    return true;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

}  // namespace

Clipboard::Snapshot Clipboard::snapshot() { return desktop_.pasteboard->snapshot(); }

bool Clipboard::restore(const Snapshot& snapshot) { return desktop_.pasteboard->writeItems(snapshot.items); }

void Clipboard::reportUnread(const Snapshot& saved, bool primary) {
    const UnreadTexts& texts = primary ? primaryUnread : clipboardUnread;
    std::string notice;
    if (nothingRead(saved)) {
        Log::error(saved.unlisted ? texts.unlistedLog : texts.wholeLog);
        notice = texts.wholeUser;
    } else if (!saved.unreadTypes.empty()) {
        Log::error(texts.typesLog + joined(saved.unreadTypes));
        notice = texts.typesUser + joined(saved.unreadTypes);
    } else {
        return;
    }
    if (desktop_.clipboardLosses) desktop_.clipboardLosses->note(notice);
}

void Clipboard::giveBack(const Snapshot& saved, int64_t since) {
    // Unread is not empty: the text written stays rather than nothing.
    if (nothingRead(saved)) return reportUnread(saved, false);
    // Taken meanwhile: the user copied something else, which stays.
    const GiveBack result = desktop_.pasteboard->giveBackItems(saved.items, since);
    if (result == GiveBack::failed) Log::error("No se pudo devolver el portapapeles");
    if (result == GiveBack::done) reportUnread(saved, false);
}

void Clipboard::giveBackUnlessReplaced(const Snapshot& saved, int64_t since, const std::optional<std::string>& ours) {
    auto& pasteboard = *desktop_.pasteboard;
    // Counted before the text is read: whatever is copied after the count wins over the give-back.
    const int64_t now = pasteboard.changeCount();
    // A clipboard manager that took our text over (same text, new owner) is not the user.
    if (now == since || pasteboard.string() == ours) giveBack(saved, now);
}

void Clipboard::giveBackPrimaryUnlessReplaced(const Snapshot& saved, int64_t since, const std::string& ours) {
    auto& pasteboard = *desktop_.pasteboard;
    const int64_t now = pasteboard.primaryChangeCount();
    if (now != since) {
        const auto primary = pasteboard.primarySelection();
        if (!primary || primary->text != ours) return;
    }
    if (nothingRead(saved)) return reportUnread(saved, true);
    if (pasteboard.giveBackPrimaryItems(saved.items, now) == GiveBack::done) reportUnread(saved, true);
}

std::optional<std::string> Clipboard::copySelection(KeyTarget target, int polls) {
    std::lock_guard turn(pasteboardTurn());
    const Snapshot saved = snapshot();
    const int64_t before = desktop_.pasteboard->changeCount();
    if (target == KeyTarget::ordinary && !HeldKeys::released(desktop_, "copiar")) return std::nullopt;
    if (!desktop_.keys->copy(target)) return std::nullopt;
    std::optional<std::string> copied;
    int64_t copiedAt = before;
    for (int poll = 0; poll < polls && copiedAt == before; ++poll) {
        desktop_.scheduler->sleep(pollInterval);
        copiedAt = desktop_.pasteboard->changeCount();
        if (copiedAt != before) copied = desktop_.pasteboard->string();
    }
    // A copy that came after the last poll is given back too.
    if (copiedAt == before) copiedAt = desktop_.pasteboard->changeCount();
    if (copiedAt != before) giveBackUnlessReplaced(saved, copiedAt, copied);
    return copied;
}

Clipboard::Paste Clipboard::paste(const std::string& text, KeyTarget target, int32_t reader, const Gates& gates,
                                  std::stop_token stop) {
    std::lock_guard turn(pasteboardTurn());
    auto& pasteboard = *desktop_.pasteboard;
    const bool terminal = target == KeyTarget::terminal;
    const Snapshot saved = snapshot();
    const Snapshot savedPrimary = terminal ? pasteboard.primarySnapshot() : Snapshot{};
    // A clipboard manager would keep for good whatever is written.
    if (gates.mayWrite && !gates.mayWrite()) return Paste::heldBack;
    if (!pasteboard.setString(text)) return Paste::heldBack;
    const int64_t written = pasteboard.changeCount();
    // Without the text there, a terminal would paste whatever was selected last.
    if (terminal && !pasteboard.setPrimaryString(text)) {
        giveBackUnlessReplaced(saved, written, text);
        return Paste::heldBack;
    }
    const int64_t primaryWritten = terminal ? pasteboard.primaryChangeCount() : 0;
    const auto giveBothBack = [&] {
        giveBackUnlessReplaced(saved, written, text);
        if (terminal) giveBackPrimaryUnlessReplaced(savedPrimary, primaryWritten, text);
    };
    if (gates.mayPost && !gates.mayPost()) {
        giveBothBack();
        return Paste::heldBack;
    }
    if (!markPasteKeyWhenLetGo()) {
        giveBothBack();
        if (gates.keyHeld) gates.keyHeld();
        return Paste::heldBack;
    }
    desktop_.keys->paste(target);
    if (!waitUntilTaken(reader, terminal, terminal ? primaryWritten : written, text, gates, stop)) {
        Log::info("El programa no tomó el texto en " + platform::formatFixed(takeLimit, 0) +
                  " s: se queda en el portapapeles");
        return Paste::notTaken;
    }
    giveBothBack();
    return Paste::taken;
}

bool Clipboard::markPasteKeyWhenLetGo() {
    // Reads while the key waited are a clipboard manager's, not the program's.
    desktop_.pasteboard->markPasteKey();
    // The mark is a round trip to the clipboard helper: a key pressed
    // meanwhile would take the paste key with its grab.
    while (HeldKeys::down(desktop_)) {
        if (!HeldKeys::released(desktop_, "pegar")) return false;
        desktop_.pasteboard->markPasteKey();
    }
    return true;
}

bool Clipboard::waitUntilTaken(int32_t reader, bool terminal, int64_t written, const std::string& text,
                               const Gates& gates, std::stop_token stop) {
    auto& pasteboard = *desktop_.pasteboard;
    auto& scheduler = *desktop_.scheduler;
    int64_t seen = written;
    bool replaced = false;
    // Read once for each change: a clipboard manager that took the text over still serves it.
    const auto replacedMeanwhile = [&] {
        const int64_t now = terminal ? pasteboard.primaryChangeCount() : pasteboard.changeCount();
        if (now == seen) return replaced;
        seen = now;
        std::optional<std::string> there;
        if (!terminal) there = pasteboard.string();
        else if (const auto primary = pasteboard.primarySelection()) there = primary->text;
        replaced = there != text;
        return replaced;
    };
    const auto& shown = gates.shown;
    // The field is looked at less often: each look is work for a program that
    // may be busy pasting. Once the program has read the text, a field that
    // changed for good has it too, in a form of its own.
    int polls = 0;
    const auto landedNow = [&](bool read) {
        if (!shown || polls++ % pollsPerLook != 0) return false;
        return shown() || (read && gates.changed && gates.changed());
    };
    std::optional<platform::Scheduler::MonotonicClock::time_point> readAt;
    const auto readNow = [&] {
        if (!readAt && (pasteboard.takenBy(reader) || (terminal && pasteboard.primaryTakenBy(reader))))
            readAt = scheduler.uptime();
        return readAt.has_value();
    };
    // One paste may read the text more than once, seconds apart on a busy
    // machine: where the field can be looked at, the program's read ends the
    // hold only once the field shows the text, or readBackLimit after the
    // read (what shows then is the read-back's to judge).
    bool settled = false;
    // Timed to the poll: the read came within the poll before it was seen.
    const auto heldSinceRead = [&](double seconds) {
        return scheduler.secondsSince(*readAt) + pollInterval / 2 >= seconds;
    };
    const auto taken = [&] {
        const bool read = readNow();
        if (landedNow(read) || replacedMeanwhile()) return settled = true;
        return read && heldSinceRead(shown ? PasteLanding::readBackLimit : readHold);
    };
    const auto start = scheduler.uptime();
    for (int poll = 1; poll < holdPolls; ++poll) {
        // Called off: whatever the program does now is its own.
        if (!scheduler.sleep(pollInterval, stop)) return true;
        readNow();
    }
    for (bool late = false;; late = true) {
        if (!scheduler.sleep(pollInterval, stop)) return true;
        if (taken()) {
            // A program that showed it late may ask once more.
            if (settled && late) scheduler.sleep(takeSettle, stop);
            return true;
        }
        // A program that never asks (it ignores the key) keeps the pasteboard waiting no longer.
        if (!readAt && scheduler.secondsSince(start) + pollInterval / 2 >= takeLimit) return false;
    }
}

bool Clipboard::put(const std::string& text) {
    std::lock_guard turn(pasteboardTurn());
    // A paste whose restore failed may have left it there already.
    return desktop_.pasteboard->setString(text) || desktop_.pasteboard->string() == text;
}

}  // namespace Parlox
