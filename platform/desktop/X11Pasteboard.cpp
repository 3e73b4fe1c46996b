/*
 * Reads the CLIPBOARD and PRIMARY selections through readers opened on first use, and writes them
 * by handing forms to helper processes. The public calls lock the mutex and then use the private
 * ones, which expect it held and must not lock it again, since std::mutex is not recursive. For a
 * write, own() passes the forms to a waiting helper or a new one, then retires the previous owner.
 * A give-back first gets the server time of the last known change from the reader and uses it as
 * the limit for taking the selection.
 */
#include "platform/desktop/X11Pasteboard.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <set>

#include "platform/desktop/ClipboardOwnerProcess.hpp"
#include "platform/desktop/DesktopError.hpp"
#include "platform/desktop/X11Selection.hpp"
#include "platform/input/SessionType.hpp"
#include "platform/log/SystemLog.hpp"

namespace platform::desktop {

namespace {

const SystemLogger& log() {
    static const SystemLogger logger("Parlox", "pasteboard");
    return logger;
}

// The X property type a form is written with: the text names carry their
// classic types, any other target its own name.
std::string typeFor(const std::string& target) {
    if (target == "UTF8_STRING" || target == "TEXT" || target == "COMPOUND_TEXT") return "UTF8_STRING";
    if (target == "STRING") return "STRING";
    return target;
}

// The items as one selection's forms: their types merged, the first data
// winning for a type offered twice.
std::vector<SelectionData> formsOf(const std::vector<PasteboardItem>& items) {
    std::vector<SelectionData> forms;
    std::set<std::string> seen;
    for (const auto& item : items)
        for (const auto& [type, data] : item.representations) {
            // insert() reports false for a type already seen, so later data is dropped: items
            // {text/plain: a} and {text/plain: b, text/html: c} give text/plain a and text/html c.
            if (isMetaTarget(type) || !seen.insert(type).second) continue;
            forms.push_back(SelectionData{type, typeFor(type), 8, std::vector<unsigned char>(data.begin(), data.end())});
        }
    return forms;
}

PasteboardSnapshot snapshotOf(const SelectionContents& contents) {
    PasteboardSnapshot snapshot{{}, contents.targetsLate || contents.targetsRefused, contents.lateTargets,
                                contents.targetsRefused};
    // Without forms there is no item at all, rather than one empty item, while the late and
    // refused marks set above still reach the caller.
    if (contents.forms.empty()) return snapshot;
    PasteboardItem item;
    for (const auto& form : contents.forms)
        item.representations.emplace_back(form.target, std::string(form.bytes.begin(), form.bytes.end()));
    snapshot.items.push_back(std::move(item));
    return snapshot;
}

}  // namespace

X11Pasteboard::X11Pasteboard() = default;

X11Pasteboard::~X11Pasteboard() = default;

X11SelectionReader* X11Pasteboard::reader() {
    // A failure is remembered in failed_, so later calls return null without trying again and the
    // reason is logged once.
    if (reader_ || failed_) return reader_.get();
    if (input::isWaylandSession()) {
        failed_ = true;
        log().error("Wayland session: the clipboard is driven through X11 only; it stays empty");
        return nullptr;
    }
    try {
        reader_ = std::make_unique<X11SelectionReader>("CLIPBOARD");
    } catch (const DesktopError& e) {
        failed_ = true;
        log().error("Clipboard unavailable: " + e.description());
    }
    return reader_.get();
}

X11SelectionReader* X11Pasteboard::primaryReader() {
    if (primary_) return primary_.get();
    // Going through reader() first lets its Wayland check and remembered failure cover PRIMARY
    // too. A failure to open PRIMARY itself is not remembered, so the next call tries again.
    if (reader() == nullptr) return nullptr;
    try {
        primary_ = std::make_unique<X11SelectionReader>("PRIMARY");
    } catch (const DesktopError&) {
        return nullptr;
    }
    return primary_.get();
}

PasteboardSnapshot X11Pasteboard::snapshot() {
    std::lock_guard lock(mutex_);
    X11SelectionReader* r = reader();
    return r == nullptr ? PasteboardSnapshot{} : snapshotOf(r->readAll());
}

void X11Pasteboard::clearContents() {
    std::lock_guard lock(mutex_);
    giveUp(reader(), owner_);
}

bool X11Pasteboard::giveUp(X11SelectionReader* selection, std::unique_ptr<ClipboardOwnerProcess>& owner) {
    if (selection == nullptr) return false;
    // takenBy() and markPasteKey() go by this pointer, so it must be dropped along with the
    // helper, or they would go on asking one that has quit.
    if (owner) {
        owner->quit();
        owner.reset();
    }
    selection->clear();
    return true;
}

GiveBack X11Pasteboard::own(const std::string& selection, const std::vector<SelectionData>& forms,
                            std::unique_ptr<ClipboardOwnerProcess>& owner, unsigned long notTakenAfter) {
    // The clipboard reader is checked even for a PRIMARY write: it shows whether X11 can be used
    // here before any process is started.
    if (reader() == nullptr) return GiveBack::failed;
    try {
        auto next = takeReady(selection, notTakenAfter);
        if (next) {
            try {
                next->own(forms);
            } catch (const DesktopError& e) {
                // Refused means someone took the selection after notTakenAfter, so a new helper
                // would be turned away too and the error goes to the outer catch. After any other
                // failure a newly started helper gets one try.
                if (e.kind() == DesktopError::Kind::refused) throw;
                // It ended meanwhile: one started now takes its place.
                next.reset();
            }
        }
        if (!next) next = ClipboardOwnerProcess::start(forms, selection, notTakenAfter);
        // The helper before has just lost the selection to the new one.
        if (owner) owner->quit();
        owner = std::move(next);
        return GiveBack::done;
    } catch (const DesktopError& e) {
        const bool taken = e.kind() == DesktopError::Kind::refused;
        // Losing a give-back to a newer owner is an expected outcome and is not logged.
        // CurrentTime is 0, the default of notTakenAfter, and means that no limit was set, so a
        // refusal then is logged.
        if (!taken || notTakenAfter == CurrentTime) log().error(selection + " not written: " + e.description());
        return taken ? GiveBack::takenMeanwhile : GiveBack::failed;
    }
}

GiveBack X11Pasteboard::giveBack(X11SelectionReader* reader, const std::string& selection,
                                 const std::vector<PasteboardItem>& items, int64_t since,
                                 std::unique_ptr<ClipboardOwnerProcess>& owner) {
    if (reader == nullptr) return GiveBack::failed;
    // `since` is an earlier result of the change count for this selection. If the owner has
    // changed after it, there is no value and the new contents stay. Otherwise the time returned
    // is the limit for the steps below, which covers a change of owner between this check and the
    // takeover.
    const auto lastChange = reader->lastChangeTimeIfUnchangedSince(static_cast<uint64_t>(since));
    if (!lastChange) return GiveBack::takenMeanwhile;
    const auto forms = formsOf(items);
    if (!forms.empty()) return own(selection, forms, owner, *lastChange);
    // With nothing to put back, the selection is left without an owner, under the same time limit.
    // Our helper is let go only if that succeeded.
    if (!reader->clearUnlessTakenAfter(*lastChange)) return GiveBack::takenMeanwhile;
    if (owner) owner->quit();
    owner.reset();
    return GiveBack::done;
}

bool X11Pasteboard::writeItems(const std::vector<PasteboardItem>& items) {
    std::lock_guard lock(mutex_);
    const auto forms = formsOf(items);
    // Items without a usable form, an empty list included, empty the clipboard instead of starting
    // a helper with nothing to serve.
    return forms.empty() ? giveUp(reader(), owner_) : own("CLIPBOARD", forms, owner_) == GiveBack::done;
}

bool X11Pasteboard::setString(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (own("CLIPBOARD", textForms(text), owner_) != GiveBack::done) return false;
    // This must follow a successful own(), because the give-back helper is launched with the
    // server time of that very write.
    readyGiveBack();
    return true;
}

void X11Pasteboard::prepare() {
    std::lock_guard lock(mutex_);
    // A helper already waiting is kept, so repeated calls do not pile up processes.
    if (reader() == nullptr || writeReady_.helper) return;
    try {
        // CurrentTime equals the default limit of own(), which is how takeReady() matches this
        // helper to an ordinary write and not to a give-back.
        writeReady_ = ReadyHelper{"CLIPBOARD", CurrentTime, ClipboardOwnerProcess::launch("CLIPBOARD")};
    } catch (const DesktopError& e) {
        // The write starts its own.
        log().error("CLIPBOARD helper not started ahead: " + e.description());
    }
}

void X11Pasteboard::readyGiveBack() {
    // A helper left from an earlier write carries that write's time and would not match the next
    // give-back, so it goes first.
    giveBackReady_.helper.reset();
    X11SelectionReader* r = reader();
    // The reader cannot be null here: setString() comes this far only after own() has found one.
    const auto written = r->lastChangeTimeIfUnchangedSince(r->changeCount());
    // CurrentTime would mean no limit, and takeReady() could then hand this helper to an ordinary
    // write.
    if (!written || *written == CurrentTime) return;
    try {
        giveBackReady_ = ReadyHelper{"CLIPBOARD", *written, ClipboardOwnerProcess::launch("CLIPBOARD", *written)};
    } catch (const DesktopError& e) {
        log().error("CLIPBOARD give-back helper not started ahead: " + e.description());
    }
}

std::unique_ptr<ClipboardOwnerProcess> X11Pasteboard::takeReady(const std::string& selection,
                                                                unsigned long notTakenAfter) {
    // Selection and time must both agree: a helper launched with time 5000 fits only a give-back
    // limited to 5000, and a write with limit 0 passes it by. Moving the pointer out empties the
    // slot, so a helper is handed out once.
    for (ReadyHelper* ready : {&writeReady_, &giveBackReady_})
        if (ready->helper && ready->selection == selection && ready->notTakenAfter == notTakenAfter)
            return std::move(ready->helper);
    return nullptr;
}

GiveBack X11Pasteboard::giveBackItems(const std::vector<PasteboardItem>& items, int64_t since) {
    std::lock_guard lock(mutex_);
    return giveBack(reader(), "CLIPBOARD", items, since, owner_);
}

std::optional<std::string> X11Pasteboard::string() {
    std::lock_guard lock(mutex_);
    X11SelectionReader* r = reader();
    return r == nullptr ? std::nullopt : r->text();
}

int64_t X11Pasteboard::changeCount() {
    std::lock_guard lock(mutex_);
    X11SelectionReader* r = reader();
    return r == nullptr ? 0 : static_cast<int64_t>(r->changeCount());
}

bool X11Pasteboard::takenBy(int32_t pid) {
    std::lock_guard lock(mutex_);
    // Only our own helper can answer this; without one the result is false, whoever owns the
    // clipboard.
    return owner_ && owner_->takenBy(pid);
}

void X11Pasteboard::markPasteKey() {
    std::lock_guard lock(mutex_);
    for (auto* owner : {owner_.get(), primaryOwner_.get()})
        if (owner != nullptr) owner->markPasteKey();
}

std::optional<PrimarySelection> X11Pasteboard::primarySelection() {
    std::lock_guard lock(mutex_);
    X11SelectionReader* r = primaryReader();
    if (r == nullptr) return std::nullopt;
    auto text = r->text();
    if (!text) return std::nullopt;
    PrimarySelection out{*text, std::nullopt};
    // The text counts even when the server cannot name the owner's process; the id then stays
    // empty.
    if (const auto pid = r->ownerProcessId()) out.ownerProcessId = *pid;
    return out;
}

PasteboardSnapshot X11Pasteboard::primarySnapshot() {
    std::lock_guard lock(mutex_);
    X11SelectionReader* r = primaryReader();
    return r == nullptr ? PasteboardSnapshot{} : snapshotOf(r->readAll());
}

bool X11Pasteboard::writePrimaryItems(const std::vector<PasteboardItem>& items) {
    std::lock_guard lock(mutex_);
    const auto forms = formsOf(items);
    return forms.empty() ? giveUp(primaryReader(), primaryOwner_)
                         : own("PRIMARY", forms, primaryOwner_) == GiveBack::done;
}

bool X11Pasteboard::setPrimaryString(const std::string& text) {
    std::lock_guard lock(mutex_);
    // Both ready slots are filled for CLIPBOARD only, so a PRIMARY write starts its helper on the
    // spot.
    return own("PRIMARY", textForms(text), primaryOwner_) == GiveBack::done;
}

int64_t X11Pasteboard::primaryChangeCount() {
    std::lock_guard lock(mutex_);
    X11SelectionReader* r = primaryReader();
    // 0 also stands for a selection that cannot be read, so it does not prove that nothing has
    // changed.
    return r == nullptr ? 0 : static_cast<int64_t>(r->changeCount());
}

GiveBack X11Pasteboard::giveBackPrimaryItems(const std::vector<PasteboardItem>& items, int64_t since) {
    std::lock_guard lock(mutex_);
    return giveBack(primaryReader(), "PRIMARY", items, since, primaryOwner_);
}

bool X11Pasteboard::primaryTakenBy(int32_t pid) {
    std::lock_guard lock(mutex_);
    return primaryOwner_ && primaryOwner_->takenBy(pid);
}

}  // namespace platform::desktop
