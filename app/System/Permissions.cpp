/*
 * Works out the state of the microphone, accessibility and window picture permissions, and asks
 * for them. Each reader looks at the debug table first, except that the window picture needs the
 * user's consent before the table counts. What remains is answered by the desktop, for
 * accessibility together with a stored "asked" flag that tells a refusal from a question not yet
 * put. The table is shared by the readers and guarded by a mutex.
 */
#include "app/System/Permissions.hpp"

#include <mutex>

#include "app/Support/ScreenContextConsent.hpp"
#include "platform/foundation/UserDefaults.hpp"

namespace Parlox {
namespace {

// Guards the contents of the table. The static's own initialisation is already thread-safe, but
// reload replaces the map later, so storedTable is called with this lock held.
std::mutex tableMutex;

FakePermissions::Table& storedTable() {
    static FakePermissions::Table table =
        FakePermissions::table(platform::UserDefaults::standard().dictionary("fakePermissions"));
    return table;
}

// A plain yes or no cannot tell "refused" from "never asked", so the stored flag decides. Not
// allowed with no flag gives notAsked; the same with the flag set gives denied.
PermissionState askedOr(bool allowed, std::string_view askedKey) {
    if (allowed) return PermissionState::granted;
    return platform::UserDefaults::standard().boolean(askedKey, false) ? PermissionState::denied
                                                                        : PermissionState::notAsked;
}

}  // namespace

std::string PermissionState::rawValue() const {
    switch (value_) {
        case granted:
            return "concedido";
        case denied:
            return "denegado";
        case notAsked:
            return "sin preguntar";
        case unknown:
            return "desconocido";
    }
    return {};
}

// Searches by way of rawValue, so the texts are kept in one place. The match is exact: "denegado"
// gives denied, "Denegado" gives nothing.
std::optional<PermissionState> PermissionState::fromRawValue(std::string_view raw) {
    for (Value value : allCases())
        if (PermissionState(value).rawValue() == raw) return PermissionState(value);
    return std::nullopt;
}

FakePermissions::Table FakePermissions::table(const std::optional<nlohmann::json>& stored) {
    Table table;
    if (!stored || !stored->is_object()) return table;
    // Checks the types in a pass of its own, before an entry is taken. With "microphone" as
    // "granted" and "accessibility" as the number 1 the result is empty; with "accessibility" as
    // the text "maybe" the microphone entry stays.
    for (const auto& [name, value] : stored->items())
        if (!value.is_string()) return {};
    for (const auto& [name, value] : stored->items()) {
        const auto& text = value.get_ref<const std::string&>();
        if (text == "granted")
            table.emplace(name, PermissionState::granted);
        else if (text == "denied")
            table.emplace(name, PermissionState::denied);
        else if (text == "notAsked")
            table.emplace(name, PermissionState::notAsked);
    }
    return table;
}

std::optional<PermissionState> FakePermissions::state(std::string_view name) {
    std::lock_guard lock(tableMutex);
    const Table& table = storedTable();
    auto it = table.find(std::string(name));
    if (it == table.end()) return std::nullopt;
    // Returns a copy, so the caller holds nothing that a reload could invalidate.
    return it->second;
}

void FakePermissions::reload() {
    std::lock_guard lock(tableMutex);
    storedTable() = table(platform::UserDefaults::standard().dictionary("fakePermissions"));
}

PermissionState MicrophonePermission::state(platform::audio::AudioSystem& audio) {
    if (auto fake = FakePermissions::state("microphone")) return *fake;
    using platform::audio::RecordPermission;
    switch (audio.recordPermission()) {
        case RecordPermission::granted:
            return PermissionState::granted;
        case RecordPermission::undetermined:
            return PermissionState::notAsked;
        // A restriction is shown as a refusal, since PermissionState has no value of its own for
        // it.
        case RecordPermission::denied:
        case RecordPermission::restricted:
            return PermissionState::denied;
    }
    return PermissionState::unknown;
}

void MicrophonePermission::request(std::shared_ptr<platform::audio::AudioSystem> audio,
                                   std::shared_ptr<platform::Scheduler> scheduler,
                                   std::function<void(bool)> completion) {
    // The desktop may keep the question open for as long as the user takes.
    auto job = [audio, scheduler, completion = std::move(completion)] {
        const bool granted = audio->requestRecordPermission();
        scheduler->post([completion, granted] {
            if (completion) completion(granted);
        });
    };
    // The request can block, so it runs off the main thread and only the answer is posted back.
    // The job owns the audio system and the scheduler through shared pointers, which keeps both
    // alive until then.
    scheduler->background(std::move(job));
}

PermissionState AccessibilityPermission::state(platform::accessibility::Accessibility& accessibility) {
    // Comes before the accessibility object is touched, so an override needs no answer from the
    // desktop.
    if (auto fake = FakePermissions::state("accessibility")) return *fake;
    return state(accessibility.lastKnownTrustGap());
}

PermissionState AccessibilityPermission::state(platform::accessibility::TrustGap gap) {
    using platform::accessibility::TrustGap;
    // Checked here as well because callers can hand in a trust gap directly.
    if (auto fake = FakePermissions::state("accessibility")) return *fake;
    // Must come before askedOr, which would turn a missing answer into denied or notAsked.
    if (gap == TrustGap::noAnswer) return PermissionState::unknown;
    return askedOr(gap == TrustGap::none, "askedForAccessibility");
}

void AccessibilityPermission::request(platform::accessibility::Accessibility& accessibility) {
    // Set before asking, so a state read while the question is still open no longer says notAsked.
    platform::UserDefaults::standard().set("askedForAccessibility", true);
    accessibility.requestTrust();
}

std::optional<PermissionState> ScreenRecordingPermission::knownWithoutDesktop() {
    // A withdrawn yes can be given again: the row asks again, as the first time.
    // Only the user says yes: the debug override can refuse, never stand in for it.
    if (!ScreenContextConsent::given()) return PermissionState::notAsked;
    if (auto fake = FakePermissions::state("screenRecording")) return *fake;
    return std::nullopt;
}

bool ScreenRecordingPermission::refused() {
    const auto known = knownWithoutDesktop();
    // An empty result means that only the desktop can tell, which does not count as a refusal;
    // notAsked and denied do.
    return known && *known != PermissionState::granted;
}

PermissionState ScreenRecordingPermission::state(platform::desktop::WindowScreenshot& screenshots) {
    if (auto known = knownWithoutDesktop()) return *known;
    return screenshots.isCaptureAllowed() ? PermissionState::granted : PermissionState::denied;
}

void ScreenRecordingPermission::request(platform::desktop::WindowScreenshot& screenshots) {
    platform::UserDefaults::standard().set("askedForScreenRecording", true);
    // Until consent is given, state answers notAsked without looking at the desktop.
    ScreenContextConsent::give();
    screenshots.requestCaptureAccess();
}

bool openPrivacySettings(platform::desktop::SystemSettings& settings, const std::string& anchor) {
    return settings.openPrivacySettings(anchor);
}

}  // namespace Parlox
