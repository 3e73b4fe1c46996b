#include "app/Insertion/TextReplacement.hpp"

#include <algorithm>

#include "app/Insertion/Clipboard.hpp"
#include "app/Insertion/HeldKeys.hpp"
#include "app/Insertion/KeyTargets.hpp"
#include "app/Insertion/SelectionReadBack.hpp"
#include "app/Insertion/ShownForm.hpp"
#include "app/Insertion/TextInserter.hpp"
#include "app/Support/Settle.hpp"

namespace Parlox {

bool TextReplacement::isFront(const DesktopServices& desktop, int32_t pid) {
    return desktop.workspace->frontmostProcessId() == pid;
}

std::optional<std::string> TextReplacement::keyBlocked(const DesktopServices& desktop, int32_t pid,
                                                       const char* action) {
    if (!HeldKeys::released(desktop, action)) return HeldKeys::stillHeld;
    if (!isFront(desktop, pid)) return otherApp;
    return std::nullopt;
}

void TextReplacement::bringBack(const DesktopServices& desktop, int32_t pid) {
    if (isFront(desktop, pid)) return;
    if (!desktop.workspace->runningApplication(pid)) return;
    desktop.workspace->activate(pid);
    for (int check = 0; check < 15; ++check)
        if (!isFront(desktop, pid)) desktop.scheduler->sleep(0.03);
    desktop.scheduler->sleep(0.08);
}

std::optional<std::string> TextReplacement::focusAway(const DesktopServices& desktop, const Target& target) {
    using Miss = platform::accessibility::FocusLookup::Miss;
    platform::accessibility::FocusLookup focus;
    const auto lookUp = [&] { focus = desktop.accessibility->lookUpFocus(target.pid); };
    const auto onTarget = [&] { return focus.element && focus.element->isSame(*target.element); };
    // Escape's own grab takes the focus from the window while the key is down.
    if (Settle::within(desktop, [&] {
            lookUp();
            return onTarget();
        }))
        return std::nullopt;
    // A busy program tells its focus again late after the grab, and a busy
    // desktop may not list it or not answer for it a while: while no focus
    // is told, no other field has it either.
    if (!focus.element) {
        Settle::within(*desktop.scheduler, noFocusLimit, [&] {
            lookUp();
            return focus.element != nullptr;
        });
        if (onTarget()) return std::nullopt;
    }
    return focus.miss == Miss::noAnswer ? notAnswering : otherField;
}

std::optional<std::string> TextReplacement::notNow(const DesktopServices& desktop, const Target& target,
                                                   platform::input::KeyTarget& keys) {
    bringBack(desktop, target.pid);
    if (platform::accessibility::isMissing(desktop.accessibility->trustGap())) return noPermission;
    const auto front = desktop.workspace->frontmostApplication();
    if (!front || front->processIdentifier != target.pid) return otherApp;
    keys = keyTargetFor(target.element, front);
    // A terminal pastes at its cursor: a paste would add the text, not put it back.
    if (keys == platform::input::KeyTarget::terminal) return inTerminal;
    if (target.element) return focusAway(desktop, target);
    return std::nullopt;
}

bool TextReplacement::holdsSelection(const Target& target, int64_t length, bool& unanswered) {
    const bool held = SelectionReadBack::holds(*target.element, *target.location, length, target.current);
    unanswered = !held && target.element->lastReadUnanswered();
    return held;
}

std::optional<std::string> TextReplacement::longerVersionShown(const Target& target, const std::string& text) {
    // Read once for all the versions: each read is of the whole field.
    const auto value = target.element->value();
    const auto lengthShown = [&](const std::string& version) {
        return value ? ShownForm::lengthAt(*value, *target.location, version)
                     : PasteLanding::lengthShown(*target.element, *target.location, version);
    };
    auto longest = lengthShown(text);
    if (!longest) return std::nullopt;
    std::optional<std::string> longer;
    // The result counts even where the versions are not given.
    const auto consider = [&](const std::string& version) {
        const auto length = lengthShown(version);
        if (length && *length > *longest) {
            longest = length;
            longer = version;
        }
    };
    consider(target.current);
    for (const auto& version : target.versions) consider(version);
    return longer;
}

bool TextReplacement::selectInPlace(const Target& target, const std::string& text) {
    const auto length = PasteLanding::lengthShown(*target.element, *target.location, text);
    if (!length || longerVersionShown(target, text)) return false;
    TextInserter::select(target.element, *target.location, *length);
    return true;
}

bool TextReplacement::pasteShows(const Target& target, const std::string& text, const PasteLanding& landing) {
    // A version that begins with the text reads as it until the paste lands.
    return !longerVersionShown(target, text) && landing.shows();
}

TextReplacement::Outcome TextReplacement::findInPlace(const DesktopServices& desktop, const Target& target) {
    bringBack(desktop, target.pid);
    if (platform::accessibility::isMissing(desktop.accessibility->trustGap())) return Outcome::failed(noPermission);
    if (!isFront(desktop, target.pid)) return Outcome::failed(otherApp);
    if (!target.element || !target.location || !selectInPlace(target, target.current))
        return Outcome::failed(textChanged);
    return Outcome::replaced();
}

TextReplacement::Outcome TextReplacement::replace(const DesktopServices& desktop, const Target& target,
                                                  const std::string& replacement, bool undoKeyAllowed) {
    // What the insertion asked to select would pass a selection the user
    // made since, ending where it ended, for the whole result.
    if (target.element) target.element->forgetAskedSelection();
    platform::input::KeyTarget keys{};
    if (const auto why = notNow(desktop, target, keys)) return Outcome::failed(*why);

    if (target.element && target.location) {
        const auto length = PasteLanding::lengthShown(*target.element, *target.location, target.current);
        // Its text is unknown, not changed: no undo key for it either.
        if (!length && target.element->lastReadUnanswered()) return Outcome::failed(notAnswering);
        bool unanswered = false;
        // Only text verified to be the program's own is overwritten. Still
        // selected as the insertion left it, it is not selected again: a
        // browser's editor drops a selection set over itself.
        bool verified = length && holdsSelection(target, *length, unanswered);
        // Not selected so, the result may be only the beginning of the
        // version the field shows: a selection over it would paste over part
        // of that version, and an undo key would take back whatever the
        // user's own undo left.
        if (length && !verified)
            if (const auto shown = longerVersionShown(target, target.current))
                return *shown == replacement && selectInPlace(target, replacement) ? Outcome::replaced()
                                                                                   : Outcome::failed(textChanged);
        // Selected, when the field lets it be: text spanning objects that
        // cannot be selected together goes back by the undo key.
        const bool selectable =
            verified || (length && TextInserter::select(target.element, *target.location, *length));
        if (selectable && !verified) {
            desktop.scheduler->sleep(0.04);
            PasteLanding::within(*desktop.scheduler, [&] {
                return (verified = holdsSelection(target, *length, unanswered)) ||
                       SelectionReadBack::unreadable(*target.element);
            });
        }
        if (unanswered) return Outcome::failed(notAnswering);
        if (verified) {
            if (const auto away = focusAway(desktop, target)) return Outcome::failed(*away);
            if (!replacement.empty()) {
                std::optional<std::string> blocked;
                PasteLanding landing(target.element, *target.location, replacement);
                Clipboard::Gates gates;
                gates.mayPost = [&] { return !(blocked = keyBlocked(desktop, target.pid, "pegar")); };
                gates.keyHeld = [&] { blocked = HeldKeys::stillHeld; };
                gates.shown = [&] { return pasteShows(target, replacement, landing); };
                gates.changed = [&] { return landing.changedAndSettled(); };
                switch (Clipboard(desktop).paste(replacement, keys, target.pid, gates)) {
                    case Clipboard::Paste::heldBack:
                        return Outcome::failed(blocked.value_or(TextInserter::notCopiedMessage));
                    case Clipboard::Paste::notTaken:
                        return Outcome::failed(notTaken);
                    case Clipboard::Paste::taken:
                        break;
                }
                // A field that ignored the paste still shows the result: the text did not come back.
                if (TextInserter::selectOnceShown(desktop, target.element, *target.location, replacement, landing,
                                                  gates.shown) == TextInserter::Landed::nowhere)
                    return Outcome::failed(notTaken);
            } else {
                if (const auto blocked = keyBlocked(desktop, target.pid, "borrar")) return Outcome::failed(*blocked);
                desktop.keys->deleteBackward();
            }
            return Outcome::replaced();
        }
        // Back already (an earlier paste the field showed late): an undo key
        // would take it away again. Left selected as a paste back leaves it,
        // not under the check's selection, which may reach into the user's text.
        if (!replacement.empty() && selectInPlace(target, replacement)) return Outcome::replaced();
    }
    if (undoKeyAllowed) {
        if (const auto blocked = keyBlocked(desktop, target.pid, "deshacer")) return Outcome::failed(*blocked);
        if (!desktop.keys->undo(keys)) return Outcome::failed(textChanged);
        // The key takes back the user's last edit, which may not be the
        // paste: where the result still shows in its place, it did not.
        if (target.element && target.location &&
            !goneFromPlace(desktop, target, Paste{target.location, target.current}))
            return Outcome::stoppedPartWay(notUndone);
        return Outcome::commandZ();
    }
    return Outcome::failed(textChanged);
}

std::optional<std::string> TextReplacement::notAsLeft(const Target& target, const Paste& paste) {
    auto& element = *target.element;
    const int64_t location = *paste.location;
    const auto length = PasteLanding::lengthShown(element, location, paste.text);
    const auto why = [&] { return element.lastReadUnanswered() ? notAnswering : textChanged; };
    if (!length) return why();
    if (paste.leftSelected) {
        if (SelectionReadBack::holdsAsSelected(element, location, *length, paste.text)) return std::nullopt;
        return why();
    }
    Target shown = target;
    shown.location = location;
    if (longerVersionShown(shown, paste.text)) return textChanged;
    // The caret still after it, and nothing else selected since (a busy
    // program may have applied the insertion's selection late).
    const platform::accessibility::TextRange pasted{location, *length};
    const auto caret = element.caretOffset();
    if (!caret) return why();
    const auto range = element.selectedTextRange();
    if (*caret != location + *length || (range && range->length > 0 && *range != pasted)) return textChanged;
    return std::nullopt;
}

bool TextReplacement::backInPlace(const DesktopServices& desktop, const Target& target, int64_t location,
                                  const std::string& text) {
    Target shown = target;
    shown.location = location;
    // Until the undo shows, the newer version may begin with the older one.
    return PasteLanding::within(*desktop.scheduler, [&] {
        return PasteLanding::lengthShown(*target.element, location, text) && !longerVersionShown(shown, text);
    });
}

bool TextReplacement::goneFromPlace(const DesktopServices& desktop, const Target& target, const Paste& paste) {
    Target shown = target;
    shown.location = paste.location;
    // Still there until the undo shows; the earlier text may begin with it.
    return PasteLanding::within(*desktop.scheduler, [&] {
        bool readable = false;
        const auto length = PasteLanding::lengthShown(*target.element, *paste.location, paste.text, &readable);
        return readable && (!length || longerVersionShown(shown, paste.text));
    });
}

bool TextReplacement::readsAgain(const DesktopServices& desktop, platform::accessibility::Element& element,
                                 const std::string& before) {
    return PasteLanding::within(*desktop.scheduler, [&] {
        const auto now = element.value();
        return now && *now == before && element.lastValueWhole();
    });
}

bool TextReplacement::textChangedFrom(const DesktopServices& desktop, platform::accessibility::Element& element,
                                      const std::string& before) {
    return PasteLanding::within(*desktop.scheduler, [&] {
        const auto now = element.value();
        return now && *now != before;
    });
}

std::optional<std::string> TextReplacement::notUndoneShown(const DesktopServices& desktop, const Target& target,
                                                           const std::vector<Paste>& pastes, size_t newest,
                                                           const std::optional<std::string>& textBefore) {
    const auto unless = [](bool shown, const char* why) {
        return shown ? std::nullopt : std::optional<std::string>(why);
    };
    const char* why = newest > 0 ? textChanged : notUndone;
    if (target.element && pastes[newest].fieldBefore)
        return unless(readsAgain(desktop, *target.element, *pastes[newest].fieldBefore), why);
    if (newest > 0)
        return unless(backInPlace(desktop, target, *pastes[newest].location, pastes[newest - 1].text), textChanged);
    const Paste& oldest = pastes.front();
    if (target.element && oldest.location) return unless(goneFromPlace(desktop, target, oldest), notUndone);
    if (textBefore) return unless(textChangedFrom(desktop, *target.element, *textBefore), notUndone);
    // No place and no text to tell by: the key stays unchecked.
    return std::nullopt;
}

TextReplacement::Outcome TextReplacement::takeBackPaste(const DesktopServices& desktop, const Target& target,
                                                        const std::string& fieldBefore) {
    platform::input::KeyTarget keys{};
    if (!target.element) return Outcome::failed(programUndoUnsure);
    if (const auto why = notNow(desktop, target, keys)) return Outcome::failed(*why);
    if (const auto blocked = keyBlocked(desktop, target.pid, "deshacer")) return Outcome::failed(*blocked);
    if (!desktop.keys->undo(keys)) return Outcome::failed(programUndoUnsure);
    if (!readsAgain(desktop, *target.element, fieldBefore)) return Outcome::stoppedPartWay(notUndone);
    return Outcome::commandZ();
}

TextReplacement::Outcome TextReplacement::undoPastes(const DesktopServices& desktop, const Target& target,
                                                     const std::vector<Paste>& pastes) {
    if (pastes.empty()) return Outcome::failed(programUndoUnsure);
    const bool checkable = target.element && std::all_of(pastes.begin(), pastes.end(), [](const Paste& paste) {
                               return paste.location.has_value();
                           });
    if (pastes.size() > 1 && !checkable) return Outcome::failed(programUndoUnsure);
    // The range the insertion asked for stays: a selection the user made
    // since changes nothing the program's undo takes back.
    platform::input::KeyTarget keys{};
    if (const auto why = notNow(desktop, target, keys)) return Outcome::failed(*why);
    if (checkable)
        if (const auto why = notAsLeft(target, pastes.back())) return Outcome::failed(*why);
    // The one paste whose place is not known: its key must change the field's
    // text, where that text as read holds it (a long field is read only in part).
    auto textBefore = checkable || !target.element ? std::nullopt : target.element->value();
    if (textBefore && textBefore->find(pastes.back().text) == std::string::npos) textBefore.reset();
    for (size_t newest = pastes.size(); newest-- > 0;) {
        const bool keysWent = newest + 1 < pastes.size();
        const auto stop = [&](std::string why) {
            return keysWent ? Outcome::stoppedPartWay(std::move(why)) : Outcome::failed(std::move(why));
        };
        if (const auto blocked = keyBlocked(desktop, target.pid, "deshacer")) return stop(*blocked);
        if (!desktop.keys->undo(keys)) return stop(programUndoUnsure);
        if (const auto why = notUndoneShown(desktop, target, pastes, newest, textBefore))
            return Outcome::stoppedPartWay(*why);
    }
    return Outcome::commandZ();
}

}  // namespace Parlox
