#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility/FieldText.hpp"
#include "platform/foundation/Geometry.hpp"

namespace platform::accessibility {

// A text field of another program, held by reference: the object that has
// the keyboard focus and the editable whole around it (the rich-text editor
// whose paragraph it is, the document whose paragraph it is), whose text is
// read as a user sees it (FieldText). Every text position it takes or returns
// counts UTF-16 units of that text, whatever the program counts in. Every
// failed or timed-out call reads as an absent value.
class AtspiElement {
public:
    enum class Role { text, passwordText, terminal, other };

    ~AtspiElement();
    AtspiElement(const AtspiElement&) = delete;
    AtspiElement& operator=(const AtspiElement&) = delete;

    // Of the object that has the focus.
    Role role() const;
    bool isPassword() const { return role() == Role::passwordText; }
    int pid() const;
    // Name and toolkit of the program the element belongs to.
    std::string applicationName() const;
    std::string toolkitName() const;

    // The field's whole text; none when it gives no text. `whole`, where
    // given: whether no part of the field lay unread.
    std::optional<std::string> text(bool* whole = nullptr) const;
    // The selection as (location, length); none when nothing is selected, or
    // when the program's offsets for it are in doubt.
    std::optional<std::pair<long, long>> selection() const;
    // Whether the program's offsets for its selection disagree with its text.
    bool selectionInDoubt() const;
    // Whether the selection spans cells of a table.
    bool selectionAcrossTableCells() const;
    // Whether the selection begins before a list item's bullet drawn in an element of its own.
    bool selectionTakesADrawnBullet() const;
    // The selected text: "" when nothing is selected; none when the field
    // gives no text or its selection is in doubt.
    std::optional<std::string> selectedText() const;
    std::optional<long> caret() const;
    // The selection when there is one, else the caret with length 0; none
    // when the selection is in doubt.
    std::optional<std::pair<long, long>> selectedRange() const;
    // The text of a range; none when the range lies outside the text.
    std::optional<std::string> textIn(long location, long length) const;
    // Screen bounds of a range (X11 screen coordinates, top-left origin) (for length 0, of nothing); none when the toolkit has none.
    std::optional<Rect> bounds(long location, long length) const;
    // Selects the range; false when no object of the field can take it or the program refuses.
    bool select(long location, long length) const;
    // Whether `other` is the same field of the same program.
    bool isSame(const AtspiElement& other) const;
    // Whether the field holds more than plain text (a document, a rich-text
    // editor); also when its role cannot be read.
    bool holdsMoreThanText() const;
    // Whether a list item's bullet drawn in an element of its own, not in the text, stands right before `at`.
    bool bulletDrawnApartBefore(long at) const;
    // The next reads no longer take the range last selected through this element into account.
    void forgetAskedSelection() const { asked_.reset(); }

    // The object that has the focus.
    void* object() const { return focused_; }

private:
    friend class AtspiClient;
    // Takes over one reference to each.
    AtspiElement(void* focused, void* field, void* application);
    FieldText read() const;
    // The field's selection, the range this element last selected taken into account.
    FieldText::Selection selectionOf(const FieldText& field) const;

    void* focused_;
    void* field_;
    void* application_;
    // The range last selected through this element: its read-back needs no
    // count the program may disagree on for its start.
    mutable std::optional<TextRange> asked_;
};

// The AT-SPI client of this process. Only one thread may use it at a time,
// and no thread may run GLib's default main context meanwhile: the library
// hooks the connections it opens to programs into that context, and a loop
// running it takes the replies a call waits for (the call then gives up
// after its whole time-out, though the program answered).
class AtspiClient {
public:
    // What the session bus said to a question: late when it gave no answer
    // in time, which says nothing either way.
    enum class Answer { yes, no, late };

    // Whether a session bus is there and offers the accessibility bus, asked
    // without touching libatspi (which ends the process when it has no bus).
    static Answer busAvailable();
    // Whether the desktop's accessibility switch (org.a11y.Status IsEnabled) is on.
    static Answer accessibilityEnabled();
    // Turns the switch on, so programs started from now on expose their widgets.
    static bool enableAccessibility();

    // The client, connected on first use. Throws AccessibilityError when
    // there is no session bus or no accessibility bus, and (kind noAnswer,
    // asked again at the next call) when the session bus did not answer in time.
    static AtspiClient& shared();

    // A search for a program's focused element.
    struct FocusSearch {
        std::shared_ptr<AtspiElement> element;
        bool listed = false;      // the program is on the bus
        bool unanswered = false;  // a request to it went unanswered on the way
        bool gaveUp = false;      // a limit of the search kept it from looking everywhere
        bool notAField = false;   // what has the focus holds no text (a container)
        // notAField: the document that container holds, a few levels down; none where it holds none.
        std::shared_ptr<AtspiElement> documentHeld;
    };
    // The focused element of the program `pid`, in its active window; none
    // for this process's own programs (they would answer on the thread that
    // asks), when nothing is focused, when what is holds no text, or when
    // the search gave up.
    FocusSearch findFocus(int pid);
    std::shared_ptr<AtspiElement> focusedElement(int pid) { return findFocus(pid).element; }
    // Whether a request made on this thread went unanswered (it timed out or
    // its connection failed) since the last call; clears the note.
    static bool takeUnansweredNote();
    // The pids of the programs on the accessibility bus, except this one.
    std::vector<int> applications();

private:
    AtspiClient();
};

}  // namespace platform::accessibility
