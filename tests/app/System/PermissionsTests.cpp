/*
 * Checks how the state of a permission is worked out from what the desktop says, what the defaults
 * remember of earlier questions, and a debug override stored under fakePermissions. For
 * accessibility the override comes first and the desktop after it. For the window picture the
 * user's own yes comes before both. The override table is kept once read, so a test that stores a
 * new one must reload it for it to count.
 */
#include <gtest/gtest.h>

#include "app/Support/ScreenContextConsent.hpp"
#include "app/System/Permissions.hpp"
#include "platform/accessibility/fake/FakeAccessibility.hpp"
#include "platform/audio/fake/FakeAudioSystem.hpp"
#include "platform/concurrency/fake/ManualScheduler.hpp"
#include "platform/desktop/fake/FakeSystemSettings.hpp"
#include "platform/desktop/fake/FakeWindowScreenshot.hpp"
#include "platform/foundation/fake/InMemoryUserDefaults.hpp"

namespace {

using Parlox::FakePermissions;
using Parlox::PermissionState;
using Json = nlohmann::json;

class PermissionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous = platform::UserDefaults::setStandard(defaults);
        // The table read from the earlier store is still held; it has to be read again after the
        // swap, both here and in TearDown, or one test's overrides would answer in the next.
        FakePermissions::reload();
    }
    void TearDown() override {
        platform::UserDefaults::setStandard(previous);
        FakePermissions::reload();
    }
    void fake(const Json& value) {
        defaults->set("fakePermissions", value);
        FakePermissions::reload();
    }

    std::shared_ptr<platform::InMemoryUserDefaults> defaults = std::make_shared<platform::InMemoryUserDefaults>();
    std::shared_ptr<platform::UserDefaults> previous;
    platform::audio::FakeAudioSystem audio;
    platform::accessibility::FakeAccessibility accessibility;
    platform::desktop::FakeWindowScreenshot screenshots;
};

TEST(PermissionStateRaw, ExactlyTheFourSpanishTexts) {
    for (auto value : PermissionState::allCases())
        EXPECT_EQ(PermissionState::fromRawValue(PermissionState(value).rawValue()), PermissionState(value));
    EXPECT_EQ(PermissionState(PermissionState::notAsked).rawValue(), "sin preguntar");
    // The texts are compared exactly: a capital letter is enough to fail, and "granted" is a word
    // of the override table, not a raw value.
    EXPECT_FALSE(PermissionState::fromRawValue("Concedido"));
    EXPECT_FALSE(PermissionState::fromRawValue("granted"));
}

TEST(FakePermissionsTable, BuiltFromTheStoredDictionary) {
    using Table = FakePermissions::Table;
    EXPECT_EQ(FakePermissions::table(std::nullopt), Table{});
    EXPECT_EQ(FakePermissions::table(Json("granted")), Table{});
    // The table uses the English case names. Keys are not checked, so "x" is kept like the known
    // ones.
    EXPECT_EQ(FakePermissions::table(Json{{"microphone", "granted"}, {"accessibility", "notAsked"}, {"x", "denied"}}),
              (Table{{"microphone", PermissionState::granted},
                     {"accessibility", PermissionState::notAsked},
                     {"x", PermissionState::denied}}));
    // Unknown texts drop their entry; one value that is not text drops everything.
    EXPECT_EQ(FakePermissions::table(Json{{"microphone", "unknown"}, {"accessibility", "concedido"}}), Table{});
    EXPECT_EQ(FakePermissions::table(Json{{"microphone", "granted"}, {"accessibility", true}}), Table{});
}

TEST_F(PermissionsTest, TheOverrideWinsAndIsReadOncePerProcess) {
    accessibility.trusted = false;
    fake({{"accessibility", "granted"}});
    EXPECT_EQ(Parlox::AccessibilityPermission::state(accessibility), PermissionState::granted);
    // The table has no microphone entry, so the fake audio system answers, and its status starts
    // as granted.
    EXPECT_EQ(Parlox::MicrophonePermission::state(audio), PermissionState::granted);  // from the system
    defaults->set("fakePermissions", Json{{"accessibility", "denied"}});  // not reloaded: no effect
    EXPECT_EQ(Parlox::AccessibilityPermission::state(accessibility), PermissionState::granted);
}

TEST_F(PermissionsTest, MicrophoneFollowsTheSystem) {
    using platform::audio::RecordPermission;
    struct Case {
        RecordPermission system;
        PermissionState::Value state;
    };
    for (const Case& c : {Case{RecordPermission::granted, PermissionState::granted},
                          Case{RecordPermission::undetermined, PermissionState::notAsked},
                          Case{RecordPermission::restricted, PermissionState::denied},
                          Case{RecordPermission::denied, PermissionState::denied}}) {
        audio.permissionStatus = c.system;
        EXPECT_EQ(Parlox::MicrophonePermission::state(audio), c.state);
    }
}

TEST_F(PermissionsTest, AskedFlagsTellDeniedFromNotAsked) {
    accessibility.trusted = false;
    // Untrusted alone does not say whether the user was ever asked. Without the stored flag the
    // state is notAsked, with it denied; once trusted, the flag no longer matters.
    EXPECT_EQ(Parlox::AccessibilityPermission::state(accessibility), PermissionState::notAsked);
    Parlox::AccessibilityPermission::request(accessibility);
    EXPECT_EQ(accessibility.trustRequests(), 1);
    EXPECT_EQ(defaults->optionalBool("askedForAccessibility"), true);
    EXPECT_EQ(Parlox::AccessibilityPermission::state(accessibility), PermissionState::denied);
    accessibility.trusted = true;
    EXPECT_EQ(Parlox::AccessibilityPermission::state(accessibility), PermissionState::granted);

    screenshots.allowed = false;
    EXPECT_EQ(Parlox::ScreenRecordingPermission::state(screenshots), PermissionState::notAsked);
    // request also records the user's yes, without which the state would still be notAsked; with
    // it, the desktop's refusal shows as denied.
    Parlox::ScreenRecordingPermission::request(screenshots);
    EXPECT_EQ(Parlox::ScreenRecordingPermission::state(screenshots), PermissionState::denied);
}

// A desktop too busy to answer a look in time says nothing: the state stays
// what it last answered, unknown before its first answer.
TEST_F(PermissionsTest, ALookLeftUnansweredKeepsTheLastAnswer) {
    using platform::accessibility::TrustGap;
    // Sets what the next look finds and takes it. The calls below build on each other, since the
    // last real answer is carried from one to the next; their order must stay.
    const auto look = [this](bool trusted, TrustGap gap) {
        accessibility.trusted = trusted;
        accessibility.untrustedBecause = gap;
        return Parlox::AccessibilityPermission::state(accessibility);
    };
    EXPECT_EQ(look(false, TrustGap::noAnswer), PermissionState::unknown);
    EXPECT_EQ(look(true, TrustGap::none), PermissionState::granted);
    EXPECT_EQ(look(false, TrustGap::noAnswer), PermissionState::granted);
    // Switched-off assistive technologies are a real answer: it replaces the remembered granted,
    // and the next unanswered look repeats notAsked.
    EXPECT_EQ(look(false, TrustGap::assistiveTechnologiesOff), PermissionState::notAsked);
    EXPECT_EQ(look(false, TrustGap::noAnswer), PermissionState::notAsked);
    // This form is given the gap alone and does not fall back on the notAsked of the look before.
    EXPECT_EQ(Parlox::AccessibilityPermission::state(TrustGap::noAnswer), PermissionState::unknown);
}

// The window picture has no question of the desktop's: the user's yes is it.
TEST_F(PermissionsTest, TheWindowPictureIsNotAskedUntilTheUserSaysYes) {
    using Parlox::ScreenRecordingPermission;
    screenshots.allowed = true;
    EXPECT_EQ(ScreenRecordingPermission::state(screenshots), PermissionState::notAsked);
    EXPECT_TRUE(ScreenRecordingPermission::refused());
    // screenContext is the setting, not the yes; the yes is stored under screenContextAllowed, so
    // this alone moves nothing.
    defaults->set("screenContext", true);  // stored before anyone asked
    EXPECT_EQ(ScreenRecordingPermission::state(screenshots), PermissionState::notAsked);

    // One request does it all: it asks the desktop, stores the yes, switches the setting on and
    // marks the question as asked.
    ScreenRecordingPermission::request(screenshots);
    EXPECT_EQ(screenshots.accessRequests(), 1);
    EXPECT_EQ(defaults->optionalBool("screenContextAllowed"), true);
    EXPECT_EQ(defaults->optionalBool("screenContext"), true);
    EXPECT_EQ(defaults->optionalBool("askedForScreenRecording"), true);
    EXPECT_EQ(ScreenRecordingPermission::state(screenshots), PermissionState::granted);
    EXPECT_FALSE(ScreenRecordingPermission::refused());

    Parlox::ScreenContextConsent::withdraw();
    EXPECT_EQ(ScreenRecordingPermission::state(screenshots), PermissionState::notAsked);
    EXPECT_TRUE(ScreenRecordingPermission::refused());
}

// The debug override answers for the desktop, never for the user: without
// the yes nothing goes, whatever it says; after the yes it decides.
TEST_F(PermissionsTest, TheOverrideNeverStandsInForTheUsersYes) {
    using Parlox::ScreenRecordingPermission;
    struct Case {
        const char* name;
        bool yes;
        const char* override;
        bool desktopAllows;
        PermissionState::Value state;
    };
    // The first three rows lack the yes and end at notAsked whatever the other columns hold. In
    // the fourth and fifth the desktop says the opposite of the override, which wins.
    const Case cases[] = {
        {"no yes, override granted", false, "granted", true, PermissionState::notAsked},
        {"no yes, override granted, desktop refuses", false, "granted", false, PermissionState::notAsked},
        {"no yes, override denied", false, "denied", true, PermissionState::notAsked},
        {"yes, override granted, desktop refuses", true, "granted", false, PermissionState::granted},
        {"yes, override denied, desktop allows", true, "denied", true, PermissionState::denied},
        {"yes, override notAsked, desktop allows", true, "notAsked", true, PermissionState::notAsked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The defaults live through all the cases, so the yes is given or taken back each time and
        // no row depends on the one before.
        if (c.yes)
            Parlox::ScreenContextConsent::give();
        else
            Parlox::ScreenContextConsent::withdraw();
        fake({{"screenRecording", c.override}});
        screenshots.allowed = c.desktopAllows;
        EXPECT_EQ(ScreenRecordingPermission::state(screenshots), c.state);
        // This one takes no screenshots object: the yes and the override settle it, and each row
        // has an override.
        EXPECT_EQ(ScreenRecordingPermission::knownWithoutDesktop(), PermissionState(c.state));
        EXPECT_EQ(ScreenRecordingPermission::refused(), c.state != PermissionState::granted);
    }
}

TEST_F(PermissionsTest, TheMicrophoneAnswerArrivesOnTheMainThreadAndSettingsOpenByAnchor) {
    auto scheduler = std::make_shared<platform::ManualScheduler>();
    auto system = std::make_shared<platform::audio::FakeAudioSystem>();
    std::optional<bool> answer;
    // The callback writes to answer by reference and runs only when the scheduler does: answer is
    // empty before settle and filled by it.
    Parlox::MicrophonePermission::request(system, scheduler, [&](bool granted) { answer = granted; });
    EXPECT_FALSE(answer);
    scheduler->settle();
    EXPECT_EQ(answer, true);

    platform::desktop::FakeSystemSettings settings;
    EXPECT_TRUE(Parlox::openPrivacySettings(settings, "Privacy_Microphone"));
    EXPECT_EQ(settings.opened, (std::vector<std::string>{"Privacy_Microphone"}));
}

}  // namespace
