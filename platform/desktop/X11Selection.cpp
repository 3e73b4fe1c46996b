#include "platform/desktop/X11Selection.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/desktop/DesktopError.hpp"
#include "platform/desktop/X11ClientProcess.hpp"
#include "platform/desktop/X11SelectionRequests.hpp"
#include "platform/foundation/Utf8.hpp"
#include "platform/input/XlibErrors.hpp"

namespace platform::desktop {

namespace {

// The properties a reader's requests go out on, used in turn.
constexpr int kRequestProperties = 8;

const char* const kMetaTargets[] = {"TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS", "DELETE",
                                    "INSERT_SELECTION", "INSERT_PROPERTY", "INCR"};

std::string latin1(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const char32_t code = decodeUtf8(utf8, i);
        out.push_back(code < 0x100 ? static_cast<char>(code) : '?');
    }
    return out;
}

std::string fromLatin1(const std::vector<unsigned char>& bytes) {
    std::string out;
    for (unsigned char c : bytes) appendUtf8(out, c);
    return out;
}

SelectionData form(const std::string& target, const std::string& type, const std::string& bytes) {
    return SelectionData{target, type, 8, std::vector<unsigned char>(bytes.begin(), bytes.end())};
}

// Property items as Xlib hands them out (format 32 items are longs) turned into
// plain bytes: 32-bit items keep four bytes each.
std::vector<unsigned char> propertyBytes(const unsigned char* data, int format, unsigned long items) {
    std::vector<unsigned char> out;
    if (data == nullptr) return out;
    if (format == 32) {
        const long* values = reinterpret_cast<const long*>(data);
        out.resize(items * 4);
        for (unsigned long i = 0; i < items; ++i) {
            const auto v = static_cast<uint32_t>(values[i]);
            std::memcpy(out.data() + i * 4, &v, 4);
        }
    } else {
        out.assign(data, data + items * (format / 8));
    }
    return out;
}

// Whether an owner change left the selection to nobody: its owner gave it
// up, or the owner's window or program is gone.
bool ownerLost(const XEvent& event) {
    const auto& notice = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
    return notice.subtype != XFixesSetSelectionOwnerNotify || notice.owner == None;
}

std::string atomName(Display* d, Atom atom) {
    if (atom == None) return {};
    char* name = XGetAtomName(d, atom);
    std::string out = name != nullptr ? name : "";
    if (name != nullptr) XFree(name);
    return out;
}

}  // namespace

std::vector<SelectionData> textForms(const std::string& utf8) {
    return {form("UTF8_STRING", "UTF8_STRING", utf8),
            form("text/plain;charset=utf-8", "text/plain;charset=utf-8", utf8),
            form("text/plain", "text/plain", utf8),
            form("STRING", "STRING", latin1(utf8)),
            form("TEXT", "UTF8_STRING", utf8)};
}

bool isMetaTarget(const std::string& target) {
    for (const char* meta : kMetaTargets)
        if (target == meta) return true;
    return false;
}

X11SelectionReader::X11SelectionReader(const std::string& selection, std::chrono::milliseconds timeout,
                                       std::chrono::milliseconds retryTimeout)
    : timeout_(timeout), retryTimeout_(retryTimeout) {
    input::ignoreXlibErrors();
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) throw DesktopError(DesktopError::Kind::unavailable, "cannot open the X display");
    selection_ = XInternAtom(display_, selection.c_str(), False);
    incr_ = XInternAtom(display_, "INCR", False);
    std::vector<std::string> names;
    for (int i = 0; i < kRequestProperties; ++i) names.push_back("PARLOX_SELECTION_" + std::to_string(i));
    std::vector<char*> pointers;
    for (auto& name : names) pointers.push_back(name.data());
    std::vector<Atom> properties(names.size());
    XInternAtoms(display_, pointers.data(), static_cast<int>(pointers.size()), False, properties.data());
    requests_ = std::make_unique<X11SelectionRequests>(properties);
    int error = 0;
    if (!XFixesQueryExtension(display_, &fixesEvent_, &error)) fixesEvent_ = -1;
    window_ = makeWindow();
    // A loss before this reader was made counts as made now: it is waited
    // for once at most.
    lostAt_ = serverTime();
}

unsigned long X11SelectionReader::makeWindow() {
    const Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(display_, window, PropertyChangeMask);
    if (fixesEvent_ >= 0)
        XFixesSelectSelectionInput(display_, window, selection_,
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
    return window;
}

void X11SelectionReader::renewWindow() {
    // Owner changes are heard through the new window before the old one
    // goes: one made meanwhile may count twice, never not at all.
    const Window old = window_;
    window_ = makeWindow();
    requests_->forgetAll();
    XDestroyWindow(display_, old);
    XSync(display_, False);
}

X11SelectionReader::~X11SelectionReader() {
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}

unsigned long X11SelectionReader::owner() { return XGetSelectionOwner(display_, selection_); }

bool X11SelectionReader::noteOwnerChange(const XEvent& event) {
    if (fixesEvent_ < 0 || event.type != fixesEvent_ + XFixesSelectionNotify) return false;
    const auto& notice = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
    ++changes_;
    lastChangeTime_ = notice.selection_timestamp;
    // When it happened, not when its event is handled: events wait in the queue.
    if (ownerLost(event)) lostAt_ = notice.timestamp;
    return true;
}

unsigned long X11SelectionReader::serverTime() {
    XChangeProperty(display_, window_, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XSync(display_, False);
    unsigned long now = CurrentTime;
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        const XPropertyEvent& change = event.xproperty;
        if (event.type == PropertyNotify && change.window == window_ && change.atom == XA_WM_NAME)
            now = change.time;
        else
            handle(event, nullptr);
    }
    return now;
}

void X11SelectionReader::drainEvents(Pending* current) {
    XSync(display_, False);
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        handle(event, current);
    }
}

uint64_t X11SelectionReader::changeCount() {
    drainEvents(nullptr);
    return changes_;
}

std::optional<unsigned long> X11SelectionReader::lastChangeTimeIfUnchangedSince(uint64_t count) {
    drainEvents(nullptr);
    if (changes_ != count) return std::nullopt;
    return lastChangeTime_;
}

std::optional<int> X11SelectionReader::ownerProcessId() { return clientProcessId(display_, owner()); }

void X11SelectionReader::clear() { clearUnlessTakenAfter(CurrentTime); }

bool X11SelectionReader::clearUnlessTakenAfter(unsigned long since) {
    // The X server ignores an ownership request older than the selection's last change.
    XSetSelectionOwner(display_, selection_, None, since);
    return owner() == None;
}

struct X11SelectionReader::Pending {
    // gone: nobody holds the selection any more; what was asked will not come.
    enum class State { waiting, chunks, refused, done, gone };

    uint64_t id = 0;
    uint64_t save = 0;
    Atom target = None;
    Window owner = None;  // the owner asked
    State state = State::waiting;
    Atom property = None;  // chunks: the property they come on
    Atom type = None;
    int format = 8;
    std::vector<unsigned char> bytes;

    bool finished() const { return state == State::refused || state == State::done || state == State::gone; }
};

namespace {

struct PropertyValue {
    Atom type = None;
    int format = 8;
    std::vector<unsigned char> bytes;
};

// Takes the value of `property` off `window` (deleting it asks the owner of
// a transfer in chunks for the next one); none when it cannot be read.
std::optional<PropertyValue> takeProperty(Display* display, Window window, Atom property) {
    PropertyValue value;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, LONG_MAX / 4, True, AnyPropertyType, &value.type,
                           &value.format, &items, &after, &data) != Success)
        return std::nullopt;
    value.bytes = propertyBytes(data, value.format, items);
    if (data != nullptr) XFree(data);
    return value;
}

}  // namespace

bool X11SelectionReader::ask(Pending& read, unsigned long owner) {
    auto asked = requests_->ask(read.id, read.save, read.target, owner);
    if (!asked) {
        // Every property waits for an answer: answers already sent are
        // taken first, and requests to owners that are gone are forgotten.
        drainEvents(&read);
        requests_->forgetOwnersGone([&](unsigned long window) {
            XWindowAttributes attributes;
            return XGetWindowAttributes(display_, window, &attributes) == 0;
        });
        asked = requests_->ask(read.id, read.save, read.target, owner);
    }
    if (!asked) {
        // Owners that are there but will not answer (frozen, or a window
        // that took the id of one killed) hold every property: a new window
        // leaves their requests behind.
        renewWindow();
        asked = requests_->ask(read.id, read.save, read.target, owner);
    }
    if (!asked) return false;
    if (asked->send) {
        XDeleteProperty(display_, window_, asked->property);
        XConvertSelection(display_, selection_, read.target, asked->property, window_, CurrentTime);
        XFlush(display_);
    }
    return true;
}

void X11SelectionReader::await(Pending& read, std::chrono::steady_clock::time_point deadline) {
    handleEventsUntil([&] { return read.finished(); }, &read, deadline);
}

bool X11SelectionReader::handleEventsUntil(const std::function<bool()>& done, Pending* current,
                                           std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        while (!done() && XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            handle(event, current);
        }
        if (done()) return true;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(left.count()));
    }
}

void X11SelectionReader::handle(const XEvent& event, Pending* current) {
    if (noteOwnerChange(event)) {
        // The owner asked is gone: what it was asked will not come. Whoever
        // took the selection since has not been asked.
        if (current != nullptr && !current->finished() && ownerLost(event) && owner() != current->owner) {
            if (current->state == Pending::State::chunks) requests_->drain(current->property);
            current->state = Pending::State::gone;
        }
        return;
    }
    if (event.type == SelectionNotify) {
        const XSelectionEvent& notice = event.xselection;
        if (notice.requestor != window_ || notice.selection != selection_) return;
        const auto answered = requests_->answer(notice.target, notice.property, current ? current->save : 0);
        if (!answered) return;
        const bool refused = notice.property == None;
        // A second request answered after the first is late too.
        if (current != nullptr && answered->read == current->id && current->state == Pending::State::waiting)
            takeAnswer(*current, answered->property, refused);
        else
            letGo(answered->property, refused);
        return;
    }
    if (event.type != PropertyNotify) return;
    const XPropertyEvent& change = event.xproperty;
    if (change.window != window_ || change.state != PropertyNewValue) return;
    if (current != nullptr && current->state == Pending::State::chunks && change.atom == current->property) {
        takeChunk(*current);
    } else if (requests_->draining(change.atom)) {
        const auto chunk = takeProperty(display_, window_, change.atom);
        if (!chunk || chunk->bytes.empty()) requests_->release(change.atom);
    }
}

void X11SelectionReader::takeAnswer(Pending& read, unsigned long property, bool refused) {
    const auto value = refused ? std::nullopt : takeProperty(display_, window_, property);
    if (!value || value->type == None) {
        read.state = Pending::State::refused;
        requests_->release(property);
    } else if (value->type == incr_) {
        // A large answer: the owner sends chunks, each after the one before is taken.
        read.state = Pending::State::chunks;
        read.property = property;
    } else {
        read.state = Pending::State::done;
        read.type = value->type;
        read.format = value->format;
        read.bytes = value->bytes;
        requests_->release(property);
    }
}

void X11SelectionReader::takeChunk(Pending& read) {
    const auto chunk = takeProperty(display_, window_, read.property);
    if (!chunk) {
        read.state = Pending::State::refused;
        requests_->release(read.property);
        return;
    }
    if (chunk->bytes.empty()) {
        read.state = chunk->type == None ? Pending::State::refused : Pending::State::done;
        read.type = chunk->type;
        read.format = chunk->format;
        requests_->release(read.property);
        return;
    }
    read.bytes.insert(read.bytes.end(), chunk->bytes.begin(), chunk->bytes.end());
}

void X11SelectionReader::letGo(unsigned long property, bool refused) {
    const auto value = refused ? std::nullopt : takeProperty(display_, window_, property);
    // Its chunks must not reach a read that takes this property next.
    if (value && value->type == incr_)
        requests_->drain(property);
    else
        requests_->release(property);
}

X11SelectionReader::Reply X11SelectionReader::fetch(const std::string& target,
                                                    std::chrono::milliseconds& retryBudget) {
    using Clock = std::chrono::steady_clock;
    Pending read{++reads_, saves_, XInternAtom(display_, target.c_str(), False)};
    const unsigned long askedOwner = owner();
    if (askedOwner == None) return {Reply::Kind::gone, {}};
    read.owner = askedOwner;
    if (!ask(read, askedOwner)) return {};
    await(read, Clock::now() + timeout_);
    if (!read.finished() && retryBudget.count() > 0) {
        // A slow owner answers the request it has: asked again, it would make
        // that form twice and every form behind it would come later still.
        // Only an owner that took the selection since has not been asked.
        const unsigned long ownerNow = owner();
        if (read.state == Pending::State::waiting && ownerNow != askedOwner && ownerNow != None &&
            ask(read, ownerNow))
            read.owner = ownerNow;
        const auto start = Clock::now();
        await(read, start + std::min(retryTimeout_, retryBudget));
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        retryBudget = std::max(retryBudget - spent, std::chrono::milliseconds(0));
    }
    if (read.state == Pending::State::chunks) requests_->drain(read.property);
    switch (read.state) {
        case Pending::State::done:
            return {Reply::Kind::data, SelectionData{target, atomName(display_, read.type), read.format,
                                                     std::move(read.bytes)}};
        case Pending::State::refused:
            return {Reply::Kind::refused, {}};
        case Pending::State::gone:
            return {Reply::Kind::gone, {}};
        default:
            return {};
    }
}

std::optional<SelectionData> X11SelectionReader::read(const std::string& target) {
    beginSave();
    std::chrono::milliseconds noRetry(0);
    auto reply = fetch(target, noRetry);
    if (reply.kind != Reply::Kind::data) return std::nullopt;
    return std::move(reply.data);
}

namespace {

// The atoms of a TARGETS answer, by name; none when it is not a list of atoms.
std::optional<std::vector<std::string>> targetNames(Display* display, const SelectionData& data) {
    if (data.format != 32 || (data.type != "ATOM" && data.type != "TARGETS")) return std::nullopt;
    std::vector<std::string> names;
    for (size_t i = 0; i + 4 <= data.bytes.size(); i += 4) {
        uint32_t atom = 0;
        std::memcpy(&atom, data.bytes.data() + i, 4);
        const std::string name = atomName(display, atom);
        if (!name.empty()) names.push_back(name);
    }
    return names;
}

}  // namespace

std::optional<std::vector<std::string>> X11SelectionReader::targets() {
    auto data = read("TARGETS");
    if (!data) return std::nullopt;
    return targetNames(display_, *data);
}

SelectionContents X11SelectionReader::readAll() {
    auto contents = readOwner();
    // Once only: owners that come and go cannot hold the read.
    if (!contents && takenWithinHandOver()) contents = readOwner();
    return contents.value_or(SelectionContents{});
}

std::optional<SelectionContents> X11SelectionReader::readOwner() {
    beginSave();
    SelectionContents all;
    auto listRetry = retryTimeout_;
    const Reply list = fetch("TARGETS", listRetry);
    if (list.kind == Reply::Kind::gone) return std::nullopt;
    if (list.kind == Reply::Kind::late) {
        all.targetsLate = true;
        return all;
    }
    const auto names = list.kind == Reply::Kind::data ? targetNames(display_, list.data) : std::nullopt;
    if (names) {
        if (!readForms(*names, all)) return std::nullopt;
        // It holds content it would not hand over: unread, not empty.
        const bool namesContent = std::any_of(names->begin(), names->end(),
                                              [](const std::string& name) { return !isMetaTarget(name); });
        all.targetsRefused = namesContent && all.forms.empty() && all.lateTargets.empty();
        return all;
    }
    // An owner that will not list its forms is asked for its text; when
    // none comes, not a word of what it holds: unread, not empty.
    if (!readForms({"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING"}, all)) return std::nullopt;
    all.targetsRefused = all.forms.empty();
    return all;
}

bool X11SelectionReader::takenWithinHandOver() {
    if (owner() != None) return true;
    const uint64_t seen = changes_;
    const auto left = handOverLeft();
    handleEventsUntil([&] { return changes_ != seen && owner() != None; }, nullptr,
                      std::chrono::steady_clock::now() + left);
    return owner() != None;
}

std::chrono::milliseconds X11SelectionReader::handOverLeft() {
    // Server times are milliseconds that wrap around at 32 bits.
    const auto since = static_cast<uint32_t>(serverTime() - lostAt_);
    return since < handOverTime.count() ? handOverTime - std::chrono::milliseconds(since)
                                        : std::chrono::milliseconds(0);
}

bool X11SelectionReader::readForms(const std::vector<std::string>& targets, SelectionContents& all) {
    auto retry = retryTimeout_;
    for (const auto& name : targets) {
        if (isMetaTarget(name)) continue;
        bool seen = std::find(all.lateTargets.begin(), all.lateTargets.end(), name) != all.lateTargets.end();
        for (const auto& held : all.forms) seen = seen || held.target == name;
        if (seen) continue;
        Reply reply = fetch(name, retry);
        if (reply.kind == Reply::Kind::gone) return false;
        if (reply.kind == Reply::Kind::data)
            all.forms.push_back(std::move(reply.data));
        else if (reply.kind == Reply::Kind::late)
            all.lateTargets.push_back(name);
    }
    return true;
}

std::optional<std::string> X11SelectionReader::text() {
    if (owner() == None) return std::nullopt;
    for (const char* target : {"UTF8_STRING", "text/plain;charset=utf-8"}) {
        if (auto data = read(target)) return std::string(data->bytes.begin(), data->bytes.end());
    }
    if (auto data = read("STRING")) return fromLatin1(data->bytes);
    return std::nullopt;
}

}  // namespace platform::desktop

namespace platform::desktop {

std::string encodeForms(const std::vector<SelectionData>& forms) {
    std::string out;
    for (const auto& f : forms) {
        out += f.target + "\n" + f.type + "\n" + std::to_string(f.format) + "\n" + std::to_string(f.bytes.size()) + "\n";
        out.append(f.bytes.begin(), f.bytes.end());
    }
    out += "\n";
    return out;
}

namespace {

// Reads byte by byte so nothing after the list is consumed.
bool readLine(int fd, std::string& line) {
    line.clear();
    char c;
    for (;;) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n <= 0) return false;
        if (c == '\n') return true;
        line.push_back(c);
        if (line.size() > 4096) return false;
    }
}

bool readExactly(int fd, unsigned char* out, size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, out, size);
        if (n <= 0) return false;
        out += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::optional<std::vector<SelectionData>> decodeForms(int fd) {
    std::vector<SelectionData> forms;
    std::string line;
    for (;;) {
        if (!readLine(fd, line)) return std::nullopt;
        if (line.empty()) return forms;
        SelectionData f;
        f.target = line;
        std::string format, size;
        if (!readLine(fd, f.type) || !readLine(fd, format) || !readLine(fd, size)) return std::nullopt;
        try {
            f.format = std::stoi(format);
            const unsigned long long n = std::stoull(size);
            if ((f.format != 8 && f.format != 16 && f.format != 32) || n > (1ull << 30)) return std::nullopt;
            f.bytes.resize(n);
        } catch (const std::exception&) {
            return std::nullopt;
        }
        if (!readExactly(fd, f.bytes.data(), f.bytes.size())) return std::nullopt;
        forms.push_back(std::move(f));
    }
}

}  // namespace platform::desktop
