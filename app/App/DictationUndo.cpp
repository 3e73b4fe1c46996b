// Escape undo and the return to a previous version of a session's text.
#include "app/App/DictationController.hpp"
#include "app/Insertion/Clipboard.hpp"
#include "app/Support/Log.hpp"
#include "platform/concurrency/MainQueue.hpp"
#include "platform/foundation/UserDefaults.hpp"

namespace Parlox {

using OverlayState = OverlayModel::State;

namespace {

// A text put back in place of a result, or, where that failed, left on the
// pasteboard so that the user keeps it.
struct PutBack {
    TextReplacement::Outcome outcome;
    bool copied;  // failed: the user has the text (nothing to copy counts as had)
};

// The text goes to the pasteboard, and no key goes anywhere: a result that
// never went into the field has nothing there to take back, and one whose
// taking back is not known to give back exactly the text is left alone.
PutBack copyInstead(const DesktopServices& desktop, const std::string& text,
                    const char* why = TextReplacement::neverPasted) {
    return {TextReplacement::Outcome::failed(why), text.empty() || Clipboard(desktop).put(text)};
}

// The field shows `text` where the result was, which is then taken as put
// back; where it does not, the text goes to the pasteboard.
PutBack acceptInPlace(const DesktopServices& desktop, const TextReplacement::Target& target, const std::string& text) {
    const auto found = TextReplacement::findInPlace(desktop, target);
    const bool failed = found.kind == TextReplacement::Outcome::Kind::failed;
    return {found, !failed || Clipboard(desktop).put(text)};
}

// A field that holds more than text gets the original back by the program's
// own undo of each paste, where that is known to give back exactly it; else
// the original is only copied: a paste of its text would lose what was more.
PutBack undoPastes(const DesktopServices& desktop, const TextReplacement::Target& target, const std::string& original,
                   const std::optional<std::vector<TextReplacement::Paste>>& pastes, bool withinItsWindow) {
    if (!pastes || !withinItsWindow) return copyInstead(desktop, original, TextReplacement::programUndoUnsure);
    const auto outcome = TextReplacement::undoPastes(desktop, target, *pastes);
    if (outcome.kind != TextReplacement::Outcome::Kind::failed) return {outcome, true};
    return {outcome, Clipboard(desktop).put(original)};
}

PutBack putBack(const DesktopServices& desktop, const TextReplacement::Target& target, const std::string& text,
                bool undoKeyAllowed) {
    auto outcome = TextReplacement::replace(desktop, target, text, undoKeyAllowed);
    // An empty text leaves the pasteboard as it was.
    bool copied = text.empty();
    if (outcome.kind == TextReplacement::Outcome::Kind::failed && !text.empty())
        copied = Clipboard(desktop).put(text);
    return {outcome, copied};
}

}  // namespace

void DictationController::armUndo(const platform::UUID& sessionId) {
    undoable_ = sessionId;
    undoTimer_.cancel();
    double seconds = platform::UserDefaults::standard().doubleValue("doneSeconds", 0);
    if (!(seconds > 0)) seconds = 6;
    std::weak_ptr<int> alive = alive_;
    undoTimer_ = desktop_.scheduler->after(seconds, [this, alive] {
        if (!alive.lock()) return;
        undoable_.reset();
        undoTimer_ = {};
        updateEscape();
    });
    updateEscape();
}

void DictationController::disarmUndo() {
    undoable_.reset();
    undoTimer_.cancel();
    undoTimer_ = {};
    updateEscape();
}

void DictationController::showReplacementFailure(const std::string& message) {
    // A dictation begun meanwhile keeps its own state and indicator.
    if (phase_.isBusy()) return;
    clearSession();
    setPhase(Phase::idle());
    showOverlay(OverlayState::done(message));
    // Shown first: a show cancels a pending timed hide.
    overlay_->show(std::nullopt);
    overlay_->hide(2.5);
}

void DictationController::tellUndoFailure(const TextReplacement::Outcome& outcome, bool copied,
                                          bool nothingToCopy) {
    // Part undone is said so: the field is neither as it was nor back.
    const bool part = outcome.partlyUndone;
    const std::string failed = (part ? "No se pudo deshacer del todo: " : "No se pudo deshacer: ") + outcome.reason;
    // With no original nothing was copied: the user is told why the text
    // stays, not that something is on the pasteboard.
    if (nothingToCopy) {
        Log::info(failed);
        showReplacementFailure(outcome.reason);
    } else if (!copied) {
        Log::error(failed + ". " + TextInserter::notCopiedMessage);
        showReplacementFailure(part ? "Deshecho en parte: no se pudo copiar el original"
                                    : TextInserter::notCopiedMessage);
    } else {
        Log::info(failed + ". Original al portapapeles");
        showReplacementFailure(part ? "Deshecho en parte: original copiado" : "Original copiado");
    }
}

TextReplacement::Target DictationController::replacementTarget(const platform::UUID& sessionId,
                                                                const ParloxCore::DictationSession& session) const {
    const auto element = elements_.find(sessionId);
    std::vector<std::string> versions{session.original};
    for (const auto& round : session.rounds) versions.push_back(round.result);
    if (const auto dropped = droppedVersions_.find(sessionId); dropped != droppedVersions_.end())
        versions.insert(versions.end(), dropped->second.begin(), dropped->second.end());
    return {session.pid, element == elements_.end() ? nullptr : element->second, session.insertLocation,
            *session.current(), std::move(versions)};
}

void DictationController::undo(const platform::UUID& sessionId) { undo(sessionId, undoable_ == sessionId); }

void DictationController::undo(const platform::UUID& sessionId, bool withinItsWindow) {
    platform::MainQueue::assertMainThread("DictationController");
    const auto session = sessions_.session(sessionId);
    if (!session || !session->current() || session->isUndone) return;
    // A second request while the first is under way would meet the text the
    // first put back and take it for the user's own edit.
    if (!replacing_.insert(sessionId).second) return;
    const TextReplacement::Target target = replacementTarget(sessionId, *session);
    const std::string original = session->original;
    const bool oneRound = session->rounds.size() == 1;
    const bool inField = fieldReceived(sessionId, session->rounds.size() - 1);
    const auto known = pastes_.find(sessionId);
    const auto pastes = known == pastes_.end() ? std::nullopt : known->second;
    const FieldAsLeft left = fieldAsLeft(sessionId);
    offMain(
        [desktop = desktop_, target, original, oneRound, inField, pastes, withinItsWindow, left] {
            if (!inField) return copyInstead(desktop, original);
            // Where nothing was selected, nothing more than text was there.
            if (!original.empty() && target.element && target.element->holdsMoreThanText()) {
                // A paste whose place is not known is found by nothing but
                // the field's text: one the user changed since is left alone.
                if (pastes && !pastes->empty() && !pastes->back().location && left.readsOtherwise())
                    return copyInstead(desktop, original, TextReplacement::textChanged);
                return undoPastes(desktop, target, original, pastes, withinItsWindow);
            }
            // The program's undo takes back the user's last edit: one the
            // user made since the round would go instead of the answer.
            return putBack(desktop, target, original, oneRound && !left.editedSince());
        },
        [this, sessionId, nothingToCopy = original.empty()](JobResult<PutBack> result) {
            replacing_.erase(sessionId);
            const auto [outcome, copied] =
                result.value.value_or(PutBack{TextReplacement::Outcome::failed("Error"), false});
            if (outcome.kind == TextReplacement::Outcome::Kind::failed) {
                // Keys went before it stopped: what the program's undo would
                // take back is no longer known. With none the field is as it was.
                if (outcome.partlyUndone) pastes_[sessionId].reset();
                tellUndoFailure(outcome, copied, nothingToCopy);
                return;
            }
            sessions_.update(sessionId, [](ParloxCore::DictationSession& s) { s.isUndone = true; });
            sessionsChanged_.emit();
            Log::info(std::string("Deshecho (") +
                      (outcome.kind == TextReplacement::Outcome::Kind::replaced ? "Accesibilidad" : "\u2318Z") + ")");
            tellClipboardLosses();
        });
}

void DictationController::revertToPrevious(const platform::UUID& sessionId) {
    platform::MainQueue::assertMainThread("DictationController");
    const auto session = sessions_.session(sessionId);
    if (!session || !session->current() || !session->previous() || session->isUndone) return;
    if (!replacing_.insert(sessionId).second) return;
    TextReplacement::Target target = replacementTarget(sessionId, *session);
    const std::string previous = *session->previous();
    const std::size_t latest = session->rounds.size() - 1;
    // Only the version the field last received may be pasted over or found
    // there: a version it never received, found there, could be only the
    // beginning of the one it shows.
    const bool latestInField = fieldReceived(sessionId, latest);
    const bool previousInField = fieldReceived(sessionId, latest - 1);
    if (previousInField) target.current = previous;
    offMain(
        [desktop = desktop_, target, previous, latestInField, previousInField] {
            if (latestInField) return putBack(desktop, target, previous, false);
            if (previousInField) return acceptInPlace(desktop, target, previous);
            return copyInstead(desktop, previous);
        },
        [this, sessionId](JobResult<PutBack> result) {
            replacing_.erase(sessionId);
            if (!result.value || result.value->outcome.kind == TextReplacement::Outcome::Kind::failed) {
                const bool copied = result.value && result.value->copied;
                if (!copied) Log::error(TextInserter::notCopiedMessage);
                showReplacementFailure(copied ? "Versión copiada" : TextInserter::notCopiedMessage);
                return;
            }
            const platform::Date now = desktop_.scheduler->now();
            const std::string dropped = *sessions_.session(sessionId)->current();
            sessions_.update(sessionId, [now](ParloxCore::DictationSession& s) { s.revertToPrevious(now); });
            droppedVersions_[sessionId].push_back(dropped);
            // The field's last edit is no paste of a round's any more.
            pastes_[sessionId].reset();
            // The version now current is in the field, whatever became of the round it replaced.
            noteLatestInField(sessionId);
            sessionsChanged_.emit();
            Log::info("Versión anterior restaurada");
            armUndo(sessionId);
            tellClipboardLosses();
        });
}

}  // namespace Parlox
