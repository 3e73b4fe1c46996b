#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/Context/CapturedContext.hpp"
#include "app/Insertion/PasteLanding.hpp"
#include "app/Insertion/SelectionEdges.hpp"
#include "app/Insertion/PointOfNoReturn.hpp"
#include "app/Support/DesktopServices.hpp"
#include "platform/input/KeySynth.hpp"

namespace Parlox {

class Clipboard;

// Puts a finished text where the user was working: pastes it into the
// focused field of the application that was in front at the hot key and
// selects it, or, when it cannot paste safely, leaves it on the pasteboard
// and says so. A terminal takes it at its cursor, unselected; a text of
// several lines goes to the pasteboard instead (a shell would run every
// line but the last), also for a program that may be a terminal unless its
// focus is a text field read over accessibility. The paste key waits for
// Escape and the dictation shortcut to be let go, and goes only while the
// program is still in front. Blocks about half a second (more for a
// program slow to take the paste): call it off the main thread.
class TextInserter {
public:
    struct Outcome {
        // failed: neither pasted nor on the pasteboard (it did not take it).
        // calledOff: the insertion was called off before its key or copy:
        // nothing happened.
        enum class Kind { inserted, copied, failed, calledOff };

        Kind kind = Kind::inserted;
        std::optional<int64_t> at;  // inserted: UTF-16 location of the pasted text, when known
        bool selected = false;      // inserted: the pasted text is now selected
        std::string message;        // copied, failed: what to tell the user
        // inserted: the field's whole text right before the paste key, and
        // once the text had landed (and was selected); none where the field
        // gave none.
        std::optional<std::string> fieldBefore, fieldLeft;
        // inserted: no part of the field lay unread before the paste key, and as the insertion left it.
        bool fieldBeforeWhole = false, fieldLeftWhole = false;
        // inserted: the layout at the selection's edges (white space, a
        // list's labels) stayed in the field; the answer took the place of
        // what lay between, `replaced`.
        bool edgesKept = false;
        std::string replaced;
        // inserted: the answer as it went in, where not as given: into the
        // items of a list whose labels the program draws, without its own,
        // read as the field shows it, after the program's.
        std::optional<std::string> putIn;

        static Outcome inserted(std::optional<int64_t> at, bool selected) { return {Kind::inserted, at, selected, {}}; }
        static Outcome copied(std::string message) { return {Kind::copied, std::nullopt, false, std::move(message)}; }
        static Outcome failed(std::string message) { return {Kind::failed, std::nullopt, false, std::move(message)}; }
        static Outcome calledOff() { return {Kind::calledOff, std::nullopt, false, {}}; }
        // Alike by what became of the text: the field's reads are the field's own.
        friend bool operator==(const Outcome& a, const Outcome& b) {
            return a.kind == b.kind && a.at == b.at && a.selected == b.selected && a.message == b.message;
        }
    };

    // What a paste became in the field, read back after its key.
    enum class Landed {
        nowhere,     // the field does not show it, and did not change
        changed,     // the field changed, in a form that cannot be matched
        unselected,  // shown; the program did not let the text be selected
        selected,    // shown and selected
    };

    static constexpr double selectDelay = 0.06;
    static constexpr const char* noPermissionMessage = "Sin Accesibilidad: copiado al portapapeles";
    static constexpr const char* switchedAppMessage = "Cambiaste de app: copiado al portapapeles";
    // The field did not take the paste (read-only, or it ignores the key).
    static constexpr const char* notPastedMessage = "No se pudo pegar: copiado al portapapeles";
    // The pasteboard did not take the text either.
    static constexpr const char* notCopiedMessage = "No se pudo copiar al portapapeles";
    // A terminal would run the lines as they arrive.
    static constexpr const char* severalLinesMessage = "Varias líneas en un terminal: copiado al portapapeles";
    // A word processor pastes into each cell of a selection across a table's cells.
    static constexpr const char* tableCellsMessage = "Varias celdas de una tabla: copiado al portapapeles";
    // Escape or the dictation shortcut stayed down: its grab would have taken the paste key.
    static constexpr const char* keyHeldMessage = "Esc o el atajo sin soltar: copiado al portapapeles";
    // The program's paste changed more than the selection (joined the next
    // paragraph to the answer, pasted it twice): it was taken back.
    static constexpr const char* changedMoreMessage = "La app cambiaría más que la selección: copiado al portapapeles";
    // So, and it could not be taken back: the field shows the program's change.
    static constexpr const char* changedMoreLeftMessage =
        "La app cambió más que la selección y no se pudo deshacer: copiado al portapapeles";

    // Passes `point`, when given, right before the key or the copy, and
    // does nothing at all when it was called off before (not even write the
    // pasteboard). Past a point into a program taken as a terminal, no undo
    // is to follow.
    static Outcome insert(const std::string& text, const CapturedContext& context, const DesktopServices& desktop,
                          PointOfNoReturn* point = nullptr);

    // Selects (location, `length` UTF-16 units); true when the element took it.
    static bool select(const platform::accessibility::ElementRef& element, int64_t location, int64_t length);
    // After a paste at `location` (`landing` read the field before it): waits
    // for `shows` (the field shows the paste; by default as `landing` tells),
    // or for the field to change for good in a form that cannot be matched,
    // then selects the text as shown there and reads it back, each as
    // PasteLanding waits. A selection the program refuses (the text spans
    // objects that cannot be selected together) is not waited for.
    static Landed selectOnceShown(const DesktopServices& desktop, const platform::accessibility::ElementRef& element,
                                  int64_t location, const std::string& text, PasteLanding& landing,
                                  const std::function<bool()>& shows = {});
    // Where a terminal shows `text`: just before its cursor, once the cursor
    // has moved past `cursorBefore`; none when it does not show it so now.
    static std::optional<int64_t> shownAtCursor(const platform::accessibility::ElementRef& element,
                                                int64_t cursorBefore, const std::string& text);
    // The same, waited for (PasteLanding::readBackLimit); none when it does not settle so.
    static std::optional<int64_t> landedAtCursor(const platform::accessibility::ElementRef& element,
                                                 int64_t cursorBefore, const std::string& text,
                                                 platform::Scheduler& scheduler);

private:
    // Selects `shown`, where the field shows `text`, and reads it back as selectOnceShown does.
    static Landed selectShown(const DesktopServices& desktop, const platform::accessibility::ElementRef& element,
                              const platform::accessibility::TextRange& shown, const std::string& text);
    // Waits as selectOnceShown does for the paste to show; unselected where it shows.
    static Landed awaitShown(const DesktopServices& desktop, PasteLanding& landing,
                             const std::function<bool()>& shows = {});
    // After a paste of the answer with the white space of its selection's
    // edges around it (the field did not let that be kept out of the
    // selection): the answer in the field, unselected, where it shows.
    static Outcome answerWithItsEdges(const DesktopServices& desktop, std::optional<PasteLanding>& landing,
                                      std::optional<int64_t> location, const SelectionEdges& edges,
                                      Clipboard& clipboard, const std::string& text, PointOfNoReturn* point);
    static Outcome insertAtCursor(const std::string& text, const CapturedContext& context,
                                  const DesktopServices& desktop, PointOfNoReturn* point);
    // A browser counts the place before a paragraph it embeds as that
    // paragraph's start: asked to select an answer that ends where such a
    // paragraph begins, it selects on over the line's break. Where the field
    // tells such a selection from the answer's start, and the answer begins
    // its line and ends it, the answer is selected by keys as the user would
    // (the left arrow to its start, then SelectionWalk to its end, every line
    // it takes), and read back. It is selected whole or not at all: where
    // not, nothing is left selected, the caret after it.
    static bool selectedByKeys(const DesktopServices& desktop, platform::accessibility::Element& element,
                               int64_t location, const std::string& text, int32_t pid);
    // Nothing selected, the caret right after the answer that ends at `end`, seen so.
    static void caretAfter(const DesktopServices& desktop, platform::accessibility::Element& element, int64_t end);
    // The same for `text` where the field shows it at `location`.
    static void caretAfterTheAnswer(const DesktopServices& desktop, platform::accessibility::Element& element,
                                    int64_t location, const std::string& text);
    // The field's whole text, read once; `whole`: no part of it lay unread.
    struct FieldRead {
        std::optional<std::string> text;
        bool whole = false;
        static FieldRead of(platform::accessibility::Element* element);
    };
    // One paste into an ordinary field, from the selection narrowed on.
    struct Road {
        std::string text;  // the answer as it goes in
        const CapturedContext& context;
        const DesktopServices& desktop;
        PointOfNoReturn* point;
        Clipboard& clipboard;
        platform::input::KeyTarget keys;
        bool asTerminal;
        std::optional<int64_t> location;  // where the pasted text lands
        // What the paste key puts in: the answer, with its edges' white space
        // where that goes in again, or without the labels a program draws;
        // `text` is then the answer as the field shows it.
        std::string pasted;
        bool edgesGoInAgain;
        SelectionEdges edges;
        std::optional<platform::accessibility::TextRange> replaced;  // what the answer takes the place of
        bool edgesKept;
        std::optional<std::string> fieldBefore;  // the field's text right before the key, once read
    };
    // Where the paste lands in a list whose labels the program draws
    // (DrawnItemLabels), the answer's lines go in without their own.
    static void intoDrawnItems(Road& road, const std::optional<platform::accessibility::TextRange>& selection,
                               bool labelDrawn);
    // `outcome` told with the answer as it went in, where not as `written`;
    // where it was copied instead, the clipboard gets it as written.
    static Outcome asWritten(Outcome outcome, const Road& road, const std::string& written);
    // Pastes, reads the field back, selects the answer and judges what the paste changed.
    static Outcome pastedOnto(Road& road);
    // Whether the field reads as right before the paste key (or was not read then).
    static bool fieldAsBefore(const Road& road);
    // `outcome` with the field as read `before` the paste and as the insertion leaves it.
    static Outcome withFieldReads(Outcome outcome, const FieldRead& before, platform::accessibility::Element& element);
    // What the answer takes the place of, where the selection is known: the
    // selection without the layout kept at its edges, in the field's own text.
    static std::optional<platform::accessibility::TextRange> placeReplaced(
        const CapturedContext& context, const std::optional<platform::accessibility::TextRange>& selection,
        const SelectionEdges& edges);
    // Whether the field, read whole `before` the paste, then reads
    // otherwise, the same twice in a row (PasteLanding::within).
    static bool changedFrom(const DesktopServices& desktop, platform::accessibility::Element& element,
                            const FieldRead& before);
    // Whether the field, read whole `before` the paste and `now` (right
    // before this call), reads as before with `text` put in place of what it
    // replaces (at `place` where known, else where `replaced`, its text,
    // stands), and nothing else changed; none where it cannot tell.
    static std::optional<bool> onlyReplaced(const CapturedContext& context, const FieldRead& before,
                                            const std::optional<std::string>& now,
                                            const std::optional<platform::accessibility::TextRange>& place,
                                            const std::string& replaced, const std::string& text);
    // Where the field shows `text`, read now, where it shows it at one place
    // alone, which the paste made (it showed it nowhere before), and reads
    // as only it replaced what it replaces; none elsewise.
    static std::optional<platform::accessibility::TextRange> placeAlone(
        const CapturedContext& context, const FieldRead& before,
        const std::optional<platform::accessibility::TextRange>& place, const std::string& replaced,
        const std::string& text);
    // Where the answer ends in the field read now, which reads as only it
    // replaced what it replaces at `place`; none where either is not known.
    static std::optional<int64_t> endWhereOnlyReplaced(const CapturedContext& context, const FieldRead& before,
                                                       const std::optional<platform::accessibility::TextRange>& place,
                                                       const std::string& replaced, const std::string& text);
    // Right after the paste of `text`: where the field, read whole before
    // it and now, changed otherwise than by `text` put in place of what it
    // replaces (at `place` where known, else where `replaced`, its text,
    // stands), the paste is taken back and `text` copied; none where it
    // did not, or the field cannot be read well enough to tell.
    static std::optional<Outcome> takenBackWhereItSpread(const DesktopServices& desktop,
                                                         const CapturedContext& context, const FieldRead& before,
                                                         const std::optional<platform::accessibility::TextRange>& place,
                                                         const std::string& replaced, const std::string& text,
                                                         Clipboard& clipboard, PointOfNoReturn* point);
};

}  // namespace Parlox
