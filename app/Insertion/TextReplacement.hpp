#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/Insertion/PasteLanding.hpp"
#include "app/Support/DesktopServices.hpp"

namespace Parlox {

// Puts earlier text back in place of a result this program pasted: brings
// the target application back to the front, selects the result where it was
// pasted, checks that it is still exactly the program's text, then pastes
// the replacement, selects it and reads it back. Blocks: call it off the
// main thread.
struct TextReplacement {
    struct Outcome {
        enum class Kind { replaced, commandZ, failed };

        Kind kind = Kind::replaced;
        std::string reason;         // failed: what to tell the user
        bool partlyUndone = false;  // failed: undo keys went before it stopped

        static Outcome replaced() { return {Kind::replaced, {}}; }
        static Outcome commandZ() { return {Kind::commandZ, {}}; }
        static Outcome failed(std::string reason) { return {Kind::failed, std::move(reason)}; }
        static Outcome stoppedPartWay(std::string reason) { return {Kind::failed, std::move(reason), true}; }
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    // Where the result is and what it must still read.
    struct Target {
        int32_t pid = 0;
        platform::accessibility::ElementRef element;
        std::optional<int64_t> location;
        std::string current;  // the program's text on screen
        // Every text of the session (its original, each round's result, those
        // a return dropped): one that begins with `current` may be what the
        // field shows instead.
        std::vector<std::string> versions;
    };

    static constexpr const char* noPermission = "Sin Accesibilidad";
    static constexpr const char* otherApp = "Estás en otra app";
    static constexpr const char* textChanged = "El texto ya no está como lo dejé";
    static constexpr const char* inTerminal = "Un terminal no deja reemplazar el texto";
    // The program's keyboard focus is in another of its fields: keys would go there.
    static constexpr const char* otherField = "Estás en otro campo";
    // The program left a question unanswered: what it shows, or where its
    // focus is, is not known.
    static constexpr const char* notAnswering = "La app no responde";
    // The paste key went out, but the field does not show the text it pasted.
    static constexpr const char* notTaken = "La app no tomó el texto";
    // The answer never went into the field (it was only copied, or not even that).
    static constexpr const char* neverPasted = "La respuesta no se pegó";
    // A field that holds more than text: the program's own undo cannot be
    // known to give back exactly what was there.
    static constexpr const char* programUndoUnsure = "El deshacer de la app no lo devolvería tal cual";
    // After the program's own undo the field still shows the answer as it was.
    static constexpr const char* notUndone = "La app no deshizo la respuesta";

    // One paste of this program's into a field: one step of the program's own undo.
    struct Paste {
        std::optional<int64_t> location;  // where it went, when known
        std::string text;
        bool leftSelected = false;  // the insertion left it selected
        // The field's whole text right before its paste, where it read
        // whole: the program's undo of the paste gives exactly it back.
        std::optional<std::string> fieldBefore;
        friend bool operator==(const Paste&, const Paste&) = default;
    };

    // After the second a focus away for a moment is waited for, how much
    // longer a look that tells no focus at all is waited for.
    static constexpr double noFocusLimit = 4.0;

    // Replaces the result with `replacement`; when the text cannot be checked
    // (it changed, the field shows it in a form that cannot be matched, or
    // will not let it be selected) and `undoKeyAllowed`, sends the undo key
    // instead, and where the result still shows in its place after it (the
    // key took back an edit of the user's), stops part way. A field that no
    // longer shows the result but already shows `replacement` in its place
    // (a paste back it showed late) counts as replaced, with no key at all,
    // and is left selected. Where the result, no longer selected as it was
    // left, is only the beginning of a longer version the field shows, that
    // version is what is there: it is
    // found in place as the replacement, with no key, or the replacement
    // fails, with no key either.
    // No key is sent while the program's focus is away from the element the
    // result went into, and each key goes only once Escape and the shortcut
    // are let go and if the program is still in front right before it.
    static Outcome replace(const DesktopServices& desktop, const Target& target, const std::string& replacement,
                           bool undoKeyAllowed);

    // Takes `pastes` back (oldest first, the newest being the target's
    // result) with the program's own undo key, newest first, one key each:
    // a field that holds more than text gets back what a paste of text
    // would not give (a list's labels, a note, a page break, a link, a
    // style). The newest must be as it was left (still selected where it
    // was left selected, else shown in place with the caret after it).
    // After each key the field must read exactly as it read right before
    // the paste that key takes back, where that read was whole; where it
    // was not, the paste before must show in place again, and after the
    // last key the oldest must be gone from its place. Otherwise no key, or
    // no further key, goes, and once a key went it stopped part way. One
    // paste whose place is not known is checked by the field's whole text,
    // which its key must change, where that text as read holds the paste;
    // one that does not (read only in part), or a field that gives none,
    // leaves that key unchecked.
    static Outcome undoPastes(const DesktopServices& desktop, const Target& target,
                              const std::vector<Paste>& pastes);

    // Takes back the paste of `target.current` this program has just made,
    // which changed more of the field than its selection, with the
    // program's own undo key: the field must then read exactly
    // `fieldBefore`, as it read right before that paste. Stopped part way
    // where the key went and the field does not.
    static Outcome takeBackPaste(const DesktopServices& desktop, const Target& target,
                                 const std::string& fieldBefore);

    // Finds `target.current` itself where the result was pasted (the field
    // never took a later one) and selects it there: replaced, with no key
    // sent; failed when the field does not show it there, whole, or shows it
    // only as the beginning of a longer version.
    static Outcome findInPlace(const DesktopServices& desktop, const Target& target);

    // Activates the application and waits for it to come to the front
    // (15 checks, 30 ms apart while it is not there, then 80 ms).
    static void bringBack(const DesktopServices& desktop, int32_t pid);

private:
    // Brings the program back to the front and tells why its field cannot
    // be worked on now (no permission, another program in front, a
    // terminal, the focus away); none when it can, `keys` set to the keys
    // the program takes.
    static std::optional<std::string> notNow(const DesktopServices& desktop, const Target& target,
                                             platform::input::KeyTarget& keys);
    // Why keys would not reach the target's element (the selection is set
    // over accessibility in the target, but keys go to the focus): another
    // field has the focus, or the program does not answer; none when they
    // would. A focus away for a moment is waited for, and a program that
    // tells none at all for a few seconds more.
    static std::optional<std::string> focusAway(const DesktopServices& desktop, const Target& target);
    // Whether the field has the result selected as `length` units where it
    // was pasted, read back as the insertion reads its answer selected.
    // `unanswered`: the program left the question unanswered.
    static bool holdsSelection(const Target& target, int64_t length, bool& unanswered);
    // The longest of the session's texts (the result and the versions) the
    // field shows where the result was pasted that begins there with `text`
    // and reads longer than it: what the field shows, of which `text` is only
    // the beginning. None when the field shows `text` as itself, or not at all.
    static std::optional<std::string> longerVersionShown(const Target& target, const std::string& text);
    // Selects `text` where the result was pasted, when the field shows it
    // there as itself.
    static bool selectInPlace(const Target& target, const std::string& text);
    // Why the newest of the pastes is no longer as it was left; none when it is.
    static std::optional<std::string> notAsLeft(const Target& target, const Paste& paste);
    // Whether the field shows `text` in place as itself, after the program's
    // own undo of the paste at `location`, waited for as a paste is.
    static bool backInPlace(const DesktopServices& desktop, const Target& target, int64_t location,
                            const std::string& text);
    // Whether the field no longer shows `paste` in its place as itself,
    // after the program's own undo of it, waited for as a paste is.
    static bool goneFromPlace(const DesktopServices& desktop, const Target& target, const Paste& paste);
    // Whether the field's whole text is no longer `before`, waited for as a paste is.
    static bool textChangedFrom(const DesktopServices& desktop, platform::accessibility::Element& element,
                                const std::string& before);
    // Whether the field reads `before` again, whole, waited for as a paste is.
    static bool readsAgain(const DesktopServices& desktop, platform::accessibility::Element& element,
                           const std::string& before);
    // Why the field does not show what the program's undo of `pastes[newest]`
    // gives (the field as it read right before that paste; where that is not
    // known, the paste before it back in place, and for the oldest the paste
    // gone from its place, or where that place is not known, `textBefore`
    // changed); none when it does.
    static std::optional<std::string> notUndoneShown(const DesktopServices& desktop, const Target& target,
                                                     const std::vector<Paste>& pastes, size_t newest,
                                                     const std::optional<std::string>& textBefore);
    // Whether the field shows the paste of `text` in place of the result.
    static bool pasteShows(const Target& target, const std::string& text, const PasteLanding& landing);
    // Right before a key: the program is still the one in front.
    static bool isFront(const DesktopServices& desktop, int32_t pid);
    // Right before a key for `action`: why it may not go out (Escape or the
    // shortcut still held after a wait, or another program in front); none
    // when it may.
    static std::optional<std::string> keyBlocked(const DesktopServices& desktop, int32_t pid, const char* action);
};

}  // namespace Parlox
