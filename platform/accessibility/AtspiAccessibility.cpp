/*
 * Answers the accessibility questions of the platform layer over AT-SPI. A focus look-up takes the
 * lock, gets the shared client, runs its search and wraps the result in an element handle; a read
 * on that handle takes the same lock and passes to the AtspiElement beneath. Some reads are
 * bracketed by a per-thread note, which tells a program's silence from an empty field. The trust
 * questions ask the session bus and the X server instead, and need neither the lock nor the
 * client.
 */
#include "platform/accessibility/AtspiAccessibility.hpp"

#include <atspi/atspi.h>

#include <mutex>
#include <type_traits>

#include "platform/accessibility/AccessibilityError.hpp"
#include "platform/accessibility/AtspiClient.hpp"
#include "platform/input/SessionType.hpp"
#include "platform/input/XTestInput.hpp"
#include "platform/log/SystemLog.hpp"

namespace platform::accessibility {

namespace {

// libatspi is not thread-safe: every call goes through this lock.
std::recursive_mutex& atspiMutex() {
    // Recursive, so that a method holding the lock may call another that takes it on the same
    // thread.
    static std::recursive_mutex mutex;
    return mutex;
}

const SystemLogger& log() {
    static const SystemLogger logger("Parlox", "accessibility");
    return logger;
}

// The client, or none and why: the session has no accessibility bus
// (logged once), or its bus did not answer in time.
AtspiClient* client(FocusLookup::Miss& miss) {
    static std::once_flag logged;
    // Preset for the ways out below that find no usable bus; only a late answer changes it. It
    // says nothing when a client is returned.
    miss = FocusLookup::Miss::unavailable;
    if (input::isWaylandSession()) {
        // This flag is shared with the log call further down, so the process logs one reason at
        // most, the first it meets.
        std::call_once(logged, [] {
            log().error("Wayland session: reading and writing other programs' fields needs X11");
        });
        return nullptr;
    }
    try {
        return &AtspiClient::shared();
    } catch (const AccessibilityError& e) {
        // Neither logged nor counted against the flag: shared() asks the bus again at the next
        // use, so this state can pass.
        if (e.kind() == AccessibilityError::Kind::noAnswer) {
            miss = FocusLookup::Miss::noAnswer;
            return nullptr;
        }
        std::call_once(logged, [&] { log().error(e.description()); });
        return nullptr;
    }
}

// What an answer of the session leaves missing: nothing for a yes,
// `missing` for a no; an answer too late leaves it unknown.
TrustGap gapFor(AtspiClient::Answer answer, TrustGap missing) {
    // A late answer must not turn into `missing`: busAvailable() answering late gives noAnswer,
    // and only its no gives noAccessibilityBus.
    switch (answer) {
        case AtspiClient::Answer::yes: return TrustGap::none;
        case AtspiClient::Answer::late: return TrustGap::noAnswer;
        case AtspiClient::Answer::no: break;
    }
    return missing;
}

// The handle callers hold: it locks, then forwards to the AtspiElement. Its two flags tell of an
// earlier read through this same handle, so ask for them right after that read, before another
// overwrites them.
class AtspiElementRef final : public Element {
public:
    explicit AtspiElementRef(std::shared_ptr<AtspiElement> element) : element_(std::move(element)) {}

    std::optional<std::string> role() override {
        std::lock_guard lock(atspiMutex());
        // Several toolkit roles share one name here: an entry and a paragraph both answer "text".
        // Only a role outside the three kinds, or one that could not be read, goes on to ask the
        // library for its own name.
        switch (element_->role()) {
            case AtspiElement::Role::passwordText: return std::string(roles::passwordText);
            case AtspiElement::Role::terminal: return std::string(roles::terminal);
            case AtspiElement::Role::text: return std::string(roles::text);
            case AtspiElement::Role::other: break;
        }
        GError* error = nullptr;
        gchar* name = atspi_accessible_get_role_name(static_cast<AtspiAccessible*>(element_->object()), &error);
        if (error != nullptr) g_error_free(error);
        if (name == nullptr) return std::nullopt;
        std::string out = name;
        g_free(name);
        return out;
    }

    std::optional<std::string> subrole() override { return std::nullopt; }

    std::optional<std::string> selectedText() override {
        std::lock_guard lock(atspiMutex());
        return noting([&]() -> std::optional<std::string> {
            if (element_->isPassword()) return std::nullopt;
            return element_->selectedText();
        });
    }

    // With nothing selected this falls back to the caret, so a caret at 5 comes as {5, 0}. A
    // selection in doubt gives none, without that fallback.
    std::optional<TextRange> selectedTextRange() override {
        std::lock_guard lock(atspiMutex());
        return noting([&]() -> std::optional<TextRange> {
            const auto range = element_->selectedRange();
            if (!range) return std::nullopt;
            return TextRange{range->first, range->second};
        });
    }

    std::optional<int64_t> caretOffset() override {
        std::lock_guard lock(atspiMutex());
        if (element_->isPassword()) return std::nullopt;
        const auto caret = element_->caret();
        if (!caret) return std::nullopt;
        return *caret;
    }

    // A negative location or length gives none, before the field is read.
    std::optional<std::string> textInRange(const TextRange& range) override {
        std::lock_guard lock(atspiMutex());
        if (element_->isPassword()) return std::nullopt;
        return element_->textIn(static_cast<long>(range.location), static_cast<long>(range.length));
    }

    // Reads the field afresh, so the answer holds for the moment of this call, not for a selection
    // read earlier.
    bool selectionInDoubt() override {
        std::lock_guard lock(atspiMutex());
        return element_->selectionInDoubt();
    }

    bool selectionAcrossTableCells() override {
        std::lock_guard lock(atspiMutex());
        return element_->selectionAcrossTableCells();
    }

    std::optional<std::string> value() override {
        std::lock_guard lock(atspiMutex());
        if (element_->isPassword()) return std::nullopt;
        // text() sets the flag before it checks that there is text, so lastValueWhole_ belongs to
        // this read even when the value is none.
        return noting([&] { return element_->text(&lastValueWhole_); });
    }

    bool setSelectedTextRange(const TextRange& range) override {
        std::lock_guard lock(atspiMutex());
        // A range the element takes is remembered, and later selection reads weigh it in until
        // forgetAskedSelection(); a refused one leaves the remembered range as it was.
        return element_->select(static_cast<long>(range.location), static_cast<long>(range.length));
    }

    std::optional<Rect> boundsForRange(const TextRange& range) override {
        std::lock_guard lock(atspiMutex());
        // A range of length 0 gives the caret's place, with the width set to 0.
        return element_->bounds(static_cast<long>(range.location), static_cast<long>(range.length));
    }

    bool lastReadUnanswered() override {
        std::lock_guard lock(atspiMutex());
        return lastReadUnanswered_;
    }

    bool lastValueWhole() override {
        std::lock_guard lock(atspiMutex());
        return lastValueWhole_;
    }

    bool holdsMoreThanText() override {
        std::lock_guard lock(atspiMutex());
        return element_->holdsMoreThanText();
    }

    bool bulletDrawnApartBefore(int64_t at) override {
        std::lock_guard lock(atspiMutex());
        return element_->bulletDrawnApartBefore(static_cast<long>(at));
    }

    bool selectionTakesADrawnBullet() override {
        std::lock_guard lock(atspiMutex());
        return element_->selectionTakesADrawnBullet();
    }

    void forgetAskedSelection() override {
        std::lock_guard lock(atspiMutex());
        element_->forgetAskedSelection();
    }

    // Compares the whole fields, not the focused objects: two paragraphs of one document can count
    // as the same element. An element of another backend never matches.
    bool isSame(const Element& other) const override {
        const auto* atspi = dynamic_cast<const AtspiElementRef*>(&other);
        if (atspi == nullptr) return false;
        std::lock_guard lock(atspiMutex());
        return element_->isSame(*atspi->element_);
    }

private:
    // Runs a read and notes whether the program left a request of it unanswered.
    template <typename Read>
    std::invoke_result_t<Read> noting(Read read) {
        // Drops a note left by earlier calls on this thread, which would otherwise be blamed on
        // this read. The note is thread-local, so both takes and the read have to run on one
        // thread.
        AtspiClient::takeUnansweredNote();
        auto value = read();
        lastReadUnanswered_ = AtspiClient::takeUnansweredNote();
        return value;
    }

    std::shared_ptr<AtspiElement> element_;
    bool lastReadUnanswered_ = false;
    // False until value() has read something.
    bool lastValueWhole_ = false;
};

}  // namespace

bool AtspiAccessibility::isProcessTrusted() { return trustGap() == TrustGap::none; }

TrustGap AtspiAccessibility::trustGap() {
    if (input::isWaylandSession()) return TrustGap::noX11Session;
    // The order matters: the switch is asked of the accessibility bus itself, so without this
    // check a missing bus would pass for a switch that is off. A late answer also ends the checks
    // here, sparing a further wait.
    if (const TrustGap gap = gapFor(AtspiClient::busAvailable(), TrustGap::noAccessibilityBus); gap != TrustGap::none)
        return gap;
    if (const TrustGap gap = gapFor(AtspiClient::accessibilityEnabled(), TrustGap::assistiveTechnologiesOff);
        gap != TrustGap::none)
        return gap;
    if (!input::XTestInput::available()) return TrustGap::noSyntheticKeys;
    return TrustGap::none;
}

bool AtspiAccessibility::requestTrust() {
    if (input::isWaylandSession()) {
        log().error("Wayland session: accessibility cannot be granted to Parlox");
        return false;
    }
    if (!AtspiClient::enableAccessibility()) log().error("The accessibility switch could not be turned on");
    // Asked anew even when the switch was set or failed to be: trust also needs the bus and the
    // synthetic keys, and the switch may have been on already.
    return isProcessTrusted();
}

void AtspiAccessibility::exposeApplication(int32_t) {
    // AT-SPI has no per-program switch: the desktop-wide one is turned on,
    // when the desktop says it is off (a bus too slow to answer is left alone).
    if (!input::isWaylandSession() && AtspiClient::accessibilityEnabled() == AtspiClient::Answer::no)
        AtspiClient::enableAccessibility();
}

ElementRef AtspiAccessibility::focusedElement(int32_t pid) { return lookUpFocus(pid).element; }

FocusLookup AtspiAccessibility::lookUpFocus(int32_t pid) {
    using Miss = FocusLookup::Miss;
    // Held for the whole search, so reads on other threads wait until it ends.
    std::lock_guard lock(atspiMutex());
    Miss miss = Miss::none;
    AtspiClient* atspi = client(miss);
    if (atspi == nullptr) return {nullptr, miss};
    auto search = atspi->findFocus(pid);
    if (search.element) return {std::make_shared<AtspiElementRef>(std::move(search.element)), Miss::none};
    // The order ranks the reasons. A program not listed was never searched, so its other flags
    // mean nothing. Silence comes before the rest because it may have hidden the focus: a search
    // with both unanswered and notAField set gives noAnswer.
    if (!search.listed) return {nullptr, Miss::notListed};
    if (search.unanswered) return {nullptr, Miss::noAnswer};
    if (search.gaveUp) return {nullptr, Miss::gaveUp};
    if (!search.notAField) return {nullptr, Miss::nothingFocused};
    ElementRef held;
    // With no document the handle itself stays null, so callers can test it; a handle around a
    // null element would crash at its first read.
    if (search.documentHeld) held = std::make_shared<AtspiElementRef>(std::move(search.documentHeld));
    return {nullptr, Miss::notAField, std::move(held)};
}

}  // namespace platform::accessibility
