#include "platform/accessibility/AtspiClient.hpp"

#include <atspi/atspi.h>
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/accessibility/AccessibilityError.hpp"
#include "platform/accessibility/AtspiCalls.hpp"
#include "platform/accessibility/AtspiFocusSearch.hpp"
#include "platform/accessibility/AtspiTextNode.hpp"
#include "platform/foundation/Unicode.hpp"

namespace platform::accessibility {

namespace {

using atspi::failed;
using atspi::hasState;
using atspi::take;
using atspi::TextIface;

// The session bus's address without starting one (GLib and libdbus would
// launch a bus of their own when none is set).
std::string sessionBusAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0')
        return address;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
        const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
        std::error_code ec;
        if (std::filesystem::exists(socket, ec)) return "unix:path=" + socket.string();
    }
    return {};
}

// Whether a failed call got no answer in time (the bus, or the program
// behind it, is busy), rather than an answer that it failed.
bool unanswered(const GError* error) {
    return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT);
}

// The connection to the session bus for the desktop's questions, opened at
// the first and kept: a connection per question costs a handshake with the
// bus each time, which a busy machine may not finish in time. Opened again
// when the bus closed it or the session's address changed; none when it
// cannot be opened.
GDBusConnection* sessionBus() {
    static std::mutex mutex;
    static GDBusConnection* bus = nullptr;
    static std::string busAddress;
    const std::string address = sessionBusAddress();
    if (address.empty()) return nullptr;
    std::lock_guard lock(mutex);
    if (bus != nullptr && (address != busAddress || g_dbus_connection_is_closed(bus))) {
        g_object_unref(bus);
        bus = nullptr;
    }
    if (bus == nullptr) {
        GError* error = nullptr;
        bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (error != nullptr) g_error_free(error);
        if (bus == nullptr) return nullptr;
        busAddress = address;
    }
    return G_DBUS_CONNECTION(g_object_ref(bus));
}

// The reply to one call on the session bus: none when there is no bus or
// the call failed, and `late` when it got no answer in time.
struct BusReply {
    GVariant* value = nullptr;
    bool late = false;
};

BusReply sessionCall(const char* destination, const char* path, const char* interface, const char* method,
                     GVariant* parameters) {
    GDBusConnection* bus = sessionBus();
    if (bus == nullptr) {
        if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
        return {};
    }
    GError* error = nullptr;
    BusReply reply;
    reply.value = g_dbus_connection_call_sync(bus, destination, path, interface, method, parameters, nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    if (error != nullptr) {
        reply.late = unanswered(error);
        g_error_free(error);
    }
    g_object_unref(bus);
    return reply;
}

// Parents looked at for the editable whole around a focused object.
constexpr int kMaxFieldDepth = 16;

bool isDocument(AtspiAccessible* object) {
    GError* error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(object, &error);
    if (failed(error)) return false;
    return role == ATSPI_ROLE_DOCUMENT_TEXT || role == ATSPI_ROLE_DOCUMENT_FRAME || role == ATSPI_ROLE_DOCUMENT_WEB;
}

// Whether a field's text can be read from `field`: it has text of its own,
// or is a document whose paragraphs have.
bool holdsText(AtspiAccessible* field) { return TextIface(field) || isDocument(field); }

// The editable whole that `focused` is part of: its editable ancestors with
// text of their own (a web editor around its paragraph), or a document
// (whose paragraphs are its children); `focused` itself when it is no part
// of one. A new reference.
AtspiAccessible* fieldOf(AtspiAccessible* focused) {
    AtspiAccessible* field = static_cast<AtspiAccessible*>(g_object_ref(focused));
    GError* error = nullptr;
    for (int depth = 0; depth < kMaxFieldDepth; ++depth) {
        AtspiAccessible* parent = atspi_accessible_get_parent(field, &error);
        if (failed(error) || parent == nullptr) break;
        TextIface text(parent);
        if (!hasState(parent, ATSPI_STATE_EDITABLE) || !(text || isDocument(parent))) {
            g_object_unref(parent);
            break;
        }
        g_object_unref(field);
        field = parent;
    }
    return field;
}

// How far down, and among how many children at each level, a container
// that has the focus is looked into for the document it holds.
constexpr int kMaxHeldDepth = 3;
constexpr int kMaxHeldChildren = 8;

// The document `container` holds (its frame, its scrolled area), a few
// levels down; none where there is none. A new reference.
AtspiAccessible* documentHeldBy(AtspiAccessible* container, int depth = 0) {
    GError* error = nullptr;
    const int count = atspi_accessible_get_child_count(container, &error);
    if (failed(error) || depth >= kMaxHeldDepth) return nullptr;
    AtspiAccessible* found = nullptr;
    for (int i = 0; i < std::min(count, kMaxHeldChildren) && found == nullptr; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(container, i, &error);
        if (failed(error) || child == nullptr) continue;
        if (isDocument(child) && hasState(child, ATSPI_STATE_EDITABLE)) return child;
        found = documentHeldBy(child, depth + 1);
        g_object_unref(child);
    }
    return found;
}

}  // namespace

// --- AtspiElement -------------------------------------------------------------------------------

AtspiElement::AtspiElement(void* focused, void* field, void* application)
    : focused_(focused), field_(field), application_(application) {}

AtspiElement::~AtspiElement() {
    g_object_unref(static_cast<AtspiAccessible*>(focused_));
    g_object_unref(static_cast<AtspiAccessible*>(field_));
    if (application_ != nullptr) g_object_unref(static_cast<AtspiAccessible*>(application_));
}

AtspiElement::Role AtspiElement::role() const {
    GError* error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(static_cast<AtspiAccessible*>(focused_), &error);
    if (failed(error)) return Role::other;
    switch (role) {
        case ATSPI_ROLE_PASSWORD_TEXT: return Role::passwordText;
        case ATSPI_ROLE_TERMINAL: return Role::terminal;
        case ATSPI_ROLE_TEXT:
        case ATSPI_ROLE_ENTRY:
        case ATSPI_ROLE_DOCUMENT_TEXT:
        case ATSPI_ROLE_PARAGRAPH: return Role::text;
        default: return Role::other;
    }
}

int AtspiElement::pid() const {
    GError* error = nullptr;
    const guint pid = atspi_accessible_get_process_id(static_cast<AtspiAccessible*>(focused_), &error);
    return failed(error) ? 0 : static_cast<int>(pid);
}

std::string AtspiElement::applicationName() const {
    if (application_ == nullptr) return {};
    GError* error = nullptr;
    std::string name = take(atspi_accessible_get_name(static_cast<AtspiAccessible*>(application_), &error));
    return failed(error) ? std::string() : name;
}

std::string AtspiElement::toolkitName() const {
    if (application_ == nullptr) return {};
    GError* error = nullptr;
    std::string name = take(atspi_accessible_get_toolkit_name(static_cast<AtspiAccessible*>(application_), &error));
    return failed(error) ? std::string() : name;
}

FieldText AtspiElement::read() const {
    return FieldText(std::make_shared<AtspiTextNode>(g_object_ref(static_cast<AtspiAccessible*>(field_))),
                     hasState(static_cast<AtspiAccessible*>(field_), ATSPI_STATE_EDITABLE));
}

std::optional<std::string> AtspiElement::text(bool* whole) const {
    const FieldText field = read();
    if (whole) *whole = field.readWhole();
    if (!field.hasText()) return std::nullopt;
    return field.text();
}

std::optional<std::pair<long, long>> AtspiElement::selection() const {
    const auto selection = selectionOf(read());
    if (!selection.range || selection.inDoubt) return std::nullopt;
    return std::make_pair(static_cast<long>(selection.range->location), static_cast<long>(selection.range->length));
}

bool AtspiElement::selectionInDoubt() const { return selectionOf(read()).inDoubt; }

bool AtspiElement::selectionAcrossTableCells() const { return selectionOf(read()).acrossTableCells; }

bool AtspiElement::selectionTakesADrawnBullet() const { return selectionOf(read()).takesADrawnBullet; }

FieldText::Selection AtspiElement::selectionOf(const FieldText& field) const { return field.selection(asked_); }

std::optional<std::string> AtspiElement::selectedText() const {
    const FieldText field = read();
    if (!field.hasText()) return std::nullopt;
    const auto selection = selectionOf(field);
    if (selection.inDoubt) return std::nullopt;
    if (!selection.range) return std::string();
    return substringUtf16(field.text(), static_cast<size_t>(selection.range->location),
                          static_cast<size_t>(selection.range->length));
}

std::optional<long> AtspiElement::caret() const {
    const auto caret = read().caret();
    if (!caret) return std::nullopt;
    return static_cast<long>(*caret);
}

std::optional<std::pair<long, long>> AtspiElement::selectedRange() const {
    const FieldText field = read();
    const auto selection = selectionOf(field);
    if (selection.inDoubt) return std::nullopt;
    if (selection.range)
        return std::make_pair(static_cast<long>(selection.range->location),
                              static_cast<long>(selection.range->length));
    if (const auto caret = field.caret()) return std::make_pair(static_cast<long>(*caret), 0L);
    return std::nullopt;
}

std::optional<std::string> AtspiElement::textIn(long location, long length) const {
    if (location < 0 || length < 0) return std::nullopt;
    const FieldText field = read();
    if (!field.hasText()) return std::nullopt;
    return substringUtf16(field.text(), static_cast<size_t>(location), static_cast<size_t>(length));
}

std::optional<Rect> AtspiElement::bounds(long location, long length) const {
    auto rect = read().bounds({location, length});
    // With length 0 only the position counts: a caret has no width.
    if (rect && length == 0) rect->width = 0;
    return rect;
}

bool AtspiElement::bulletDrawnApartBefore(long at) const { return read().bulletDrawnApartBefore(at); }

bool AtspiElement::select(long location, long length) const {
    if (!read().select({location, length})) return false;
    asked_ = TextRange{location, length};
    return true;
}

bool AtspiElement::isSame(const AtspiElement& other) const {
    if (field_ == other.field_) return true;
    // An object is known by the program's bus name and its path there.
    const auto* mine = reinterpret_cast<const AtspiObject*>(field_);
    const auto* theirs = reinterpret_cast<const AtspiObject*>(other.field_);
    if (mine->app == nullptr || theirs->app == nullptr) return false;
    return g_strcmp0(mine->app->bus_name, theirs->app->bus_name) == 0 && g_strcmp0(mine->path, theirs->path) == 0;
}

bool AtspiElement::holdsMoreThanText() const {
    auto* field = static_cast<AtspiAccessible*>(field_);
    GError* error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(field, &error);
    if (failed(error)) return true;
    switch (role) {
        case ATSPI_ROLE_ENTRY:
        case ATSPI_ROLE_TEXT:
        case ATSPI_ROLE_PASSWORD_TEXT:
        case ATSPI_ROLE_TERMINAL:
        case ATSPI_ROLE_EDITBAR:
        case ATSPI_ROLE_SPIN_BUTTON: break;
        // A document, or a page's paragraph or section made editable.
        default: return true;
    }
    // An element of a web page made editable may call itself a text box: its
    // tag tells it from the page's own text fields.
    if (const auto tag = atspi::attribute(field, "tag")) return *tag != "input" && *tag != "textarea";
    // Text that embeds objects (a link, a picture) is more than text.
    const auto text = AtspiTextNode(g_object_ref(field)).text();
    return text && text->find("\xEF\xBF\xBC") != std::string::npos;
}

// --- AtspiClient --------------------------------------------------------------------------------

AtspiClient::Answer AtspiClient::busAvailable() {
    const BusReply owned = sessionCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                       "NameHasOwner", g_variant_new("(s)", "org.a11y.Bus"));
    if (owned.value == nullptr) return owned.late ? Answer::late : Answer::no;
    gboolean has = FALSE;
    g_variant_get(owned.value, "(b)", &has);
    g_variant_unref(owned.value);
    if (has) return Answer::yes;
    const BusReply names = sessionCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                       "ListActivatableNames", nullptr);
    if (names.value == nullptr) return names.late ? Answer::late : Answer::no;
    GVariantIter* iter = nullptr;
    const gchar* name = nullptr;
    bool found = false;
    g_variant_get(names.value, "(as)", &iter);
    while (g_variant_iter_loop(iter, "&s", &name)) found = found || g_strcmp0(name, "org.a11y.Bus") == 0;
    g_variant_iter_free(iter);
    g_variant_unref(names.value);
    return found ? Answer::yes : Answer::no;
}

AtspiClient::Answer AtspiClient::accessibilityEnabled() {
    const BusReply reply = sessionCall("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
                                       g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"));
    if (reply.value == nullptr) return reply.late ? Answer::late : Answer::no;
    GVariant* value = nullptr;
    g_variant_get(reply.value, "(v)", &value);
    const bool enabled = value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) &&
                         g_variant_get_boolean(value);
    if (value != nullptr) g_variant_unref(value);
    g_variant_unref(reply.value);
    return enabled ? Answer::yes : Answer::no;
}

bool AtspiClient::enableAccessibility() {
    const BusReply reply =
        sessionCall("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                    g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)));
    if (reply.value == nullptr) return false;
    g_variant_unref(reply.value);
    return true;
}

AtspiClient::AtspiClient() {
    atspi_set_timeout(atspi::kCallTimeoutMs, atspi::kStartupTimeoutMs);
}

AtspiClient& AtspiClient::shared() {
    using Kind = AccessibilityError::Kind;
    static std::mutex mutex;
    static AtspiClient* client = nullptr;
    // Why there is none, once the session answered so.
    static std::optional<AccessibilityError> absent;
    std::lock_guard lock(mutex);
    if (client != nullptr) return *client;
    if (absent) throw *absent;
    if (sessionBusAddress().empty()) {
        absent.emplace(Kind::noSessionBus, "no session bus address");
        throw *absent;
    }
    switch (busAvailable()) {
        case Answer::yes: break;
        // Asked again at the next use: a busy bus is no missing one.
        case Answer::late: throw AccessibilityError(Kind::noAnswer, "the session bus, asked for org.a11y.Bus");
        case Answer::no:
            absent.emplace(Kind::noAccessibilityBus, "org.a11y.Bus is not on the session bus");
            throw *absent;
    }
    const int rc = atspi_init();
    if (rc != 0 && rc != 1) {
        absent.emplace(Kind::noAccessibilityBus, "atspi_init failed");
        throw *absent;
    }
    client = new AtspiClient();
    return *client;
}

std::vector<int> AtspiClient::applications() {
    std::vector<int> pids;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (desktop == nullptr) return pids;
    GError* error = nullptr;
    const int count = atspi_accessible_get_child_count(desktop, &error);
    for (int i = 0; !failed(error) && i < count; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &error);
        if (failed(error) || app == nullptr) continue;
        const guint pid = atspi_accessible_get_process_id(app, &error);
        if (!failed(error) && static_cast<int>(pid) != getpid()) pids.push_back(static_cast<int>(pid));
        g_object_unref(app);
    }
    g_object_unref(desktop);
    return pids;
}

bool AtspiClient::takeUnansweredNote() { return atspi::takeUnansweredNote(); }

AtspiClient::FocusSearch AtspiClient::findFocus(int pid) {
    FocusSearch search;
    if (pid <= 0 || pid == getpid()) return search;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (desktop == nullptr) return search;
    takeUnansweredNote();
    GError* error = nullptr;
    const int count = atspi_accessible_get_child_count(desktop, &error);
    std::shared_ptr<AtspiElement>& result = search.element;
    for (int i = 0; !failed(error) && i < count && !result; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &error);
        if (failed(error) || app == nullptr) continue;
        // The bus daemon answers this one, never the program itself.
        const guint appPid = atspi_accessible_get_process_id(app, &error);
        if (failed(error) || static_cast<int>(appPid) != pid) {
            g_object_unref(app);
            continue;
        }
        search.listed = true;
        // What went unanswered before (the bus daemon's part) is not the program's.
        takeUnansweredNote();
        // Only the window in front: another window's focused object is
        // none the user is working in.
        const int windows = atspi_accessible_get_child_count(app, &error);
        for (int w = 0; w < windows && !result && !search.gaveUp && !failed(error); ++w) {
            AtspiAccessible* window = atspi_accessible_get_child_at_index(app, w, &error);
            if (failed(error) || window == nullptr) continue;
            if (atspi::hasState(window, ATSPI_STATE_ACTIVE)) {
                const atspi::FocusFound found = atspi::findFocusIn(window);
                search.gaveUp = found.gaveUp;
                if (found.object != nullptr) {
                    AtspiAccessible* field = fieldOf(found.object);
                    if (holdsText(field)) {
                        result.reset(new AtspiElement(found.object, field, g_object_ref(app)));
                    } else {
                        // A container that keeps the focus while no field of it does.
                        search.notAField = true;
                        if (AtspiAccessible* document = documentHeldBy(found.object))
                            search.documentHeld.reset(
                                new AtspiElement(g_object_ref(found.object), document, g_object_ref(app)));
                        g_object_unref(field);
                        g_object_unref(found.object);
                    }
                }
            }
            g_object_unref(window);
        }
        search.unanswered = search.unanswered || takeUnansweredNote();
        g_object_unref(app);
    }
    g_object_unref(desktop);
    return search;
}

}  // namespace platform::accessibility
