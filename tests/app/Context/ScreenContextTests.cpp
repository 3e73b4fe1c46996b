/*
 * Checks which window of a process is pictured, at what size, under which conditions, and what is
 * left on disk. Two plain tests call the sizing and window choice directly with literal values.
 * The fixture's tests go through `capture(42)`, which needs a yes in the user defaults, a
 * permission, a window in the fake workspace and the same window in the fake screenshot source.
 * The defaults are swapped for the whole process, so the fixture puts the earlier ones back after
 * each test.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/Context/ScreenContext.hpp"
#include "app/Support/ScreenContextConsent.hpp"
#include "app/System/Permissions.hpp"
#include "platform/desktop/fake/FakeWindowScreenshot.hpp"
#include "platform/desktop/fake/FakeWorkspace.hpp"
#include "platform/foundation/fake/InMemoryUserDefaults.hpp"
#include "tests/app/Dictation/DictationFixture.hpp"

namespace {

using Parlox::ScreenContext;
using platform::Rect;
using platform::desktop::CapturableWindow;
using platform::desktop::FakeWindowScreenshot;
using platform::desktop::WindowInfo;

TEST(ScreenContextSize, LongerSideAtMostSixteenHundredPixels) {
    struct Case {
        CapturableWindow window;
        std::pair<int, int> size;
    };
    // 3200 x 2000 is halved to 1600 x 1000, while 1200 x 800 already fits and is not enlarged. The
    // third value multiplies the size first: 1000 x 500 at 2 is 2000 x 1000 pixels, brought down
    // to 1600 x 800. In the tall window the height is the limit: 1000 * 1600 / 3333 gives 480.
    for (const Case& c : {Case{{1, Rect{0, 0, 3200, 2000}, 1}, {1600, 1000}},
                          Case{{1, Rect{0, 0, 1200, 800}, 1}, {1200, 800}},
                          Case{{1, Rect{0, 0, 1000, 500}, 2}, {1600, 800}},
                          Case{{1, Rect{0, 0, 1000, 3333}, 1}, {480, 1600}}})
        EXPECT_EQ(ScreenContext::pictureSize(c.window), c.size);
}

TEST(ScreenContextFrontWindow, FirstOrdinaryWindowOfTheProcess) {
    // Window 10 belongs to 42 but is passed over for its 3, and 11 is another process's. Both 12
    // and 13 qualify, so the list's order decides.
    const std::vector<WindowInfo> windows{{10, 42, 3, {}}, {11, 43, 0, {}}, {12, 42, 0, {}}, {13, 42, 0, {}}};
    EXPECT_EQ(ScreenContext::frontWindow(windows, 42), 12u);
    EXPECT_EQ(ScreenContext::frontWindow(windows, 44), std::nullopt);
    EXPECT_EQ(ScreenContext::frontWindow({{10, 42, 8, {}}}, 42), std::nullopt);
}

class ScreenContextTest : public ::testing::Test {
public:
    void SetUp() override {
        app_test::useSandbox();
        // The swap and the yes come before the reload, so that the permissions are read from this
        // test's defaults.
        previous = platform::UserDefaults::setStandard(defaults);
        defaults->set(Parlox::ScreenContextConsent::key, true);
        Parlox::FakePermissions::reload();
        arrangeDesktop();
        ScreenContext::discardAll();
    }
    // Also run before each failure case: a new screenshot fake drops the failure switches set on
    // the last one, and `screen` is rebuilt because it would still hold the old fake. Both lists
    // must name window 900 for a capture to succeed.
    void arrangeDesktop() {
        screenshots = std::make_shared<FakeWindowScreenshot>();
        screen = ScreenContext(workspace, screenshots);
        workspace->setWindows({{900, 42, 0, Rect{0, 0, 3200, 2000}}});
        screenshots->setWindows({{900, Rect{0, 0, 3200, 2000}, 1}});
    }
    void TearDown() override {
        ScreenContext::discardAll();
        platform::UserDefaults::setStandard(previous);
        // Reloaded after the earlier defaults are back, so that an override set by a test does not
        // reach the next one.
        Parlox::FakePermissions::reload();
    }

    std::shared_ptr<platform::InMemoryUserDefaults> defaults = std::make_shared<platform::InMemoryUserDefaults>();
    std::shared_ptr<platform::UserDefaults> previous;
    std::shared_ptr<platform::desktop::FakeWorkspace> workspace = std::make_shared<platform::desktop::FakeWorkspace>();
    std::shared_ptr<FakeWindowScreenshot> screenshots = std::make_shared<FakeWindowScreenshot>();
    // Built from the two members above, so it must stay declared after them.
    ScreenContext screen{workspace, screenshots};
    dictation_test::LogCapture log;
};

TEST_F(ScreenContextTest, StoresAPrivateScaledJpegPerCapture) {
    const auto first = screen.capture(42);
    const auto second = screen.capture(42);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->file(), second->file());
    EXPECT_EQ(first->file().parent_path(), ScreenContext::folder());
    EXPECT_EQ(first->file().extension(), ".jpg");
    EXPECT_EQ(FakeWindowScreenshot::storedSize(first->file()), std::make_pair(1600, 1000));
    struct stat info {};
    ASSERT_EQ(::stat(first->file().c_str(), &info), 0);
    // The mask leaves only the permission bits: the owner alone reads and writes the file, and
    // alone enters the folder.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(ScreenContext::folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // The folder goes even while `first` and `second` are still held.
    ScreenContext::discardAll();
    EXPECT_FALSE(std::filesystem::exists(ScreenContext::folder()));
    ScreenContext::discardAll();  // nothing left: still fine
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(ScreenContextTest, NothingWithoutPermissionAndNoLine) {
    screenshots->allowed = false;
    EXPECT_EQ(screen.capture(42), nullptr);
    EXPECT_TRUE(screenshots->captures().empty());
    // A missing permission must not make a capture ask for it.
    EXPECT_EQ(screenshots->accessRequests(), 0);
    EXPECT_TRUE(log.lines().empty());
}

// The window can be photographed, but the user has not said yes: nothing is
// taken, nothing asked, nothing logged.
TEST_F(ScreenContextTest, NothingWithoutTheUsersYes) {
    struct Case {
        const char* name;
        nlohmann::json stored;
    };
    const Case cases[] = {
        {"a profile that never answered", nlohmann::json::object()},
        {"the switch on from before anyone asked", {{"screenContext", true}}},
        {"the yes withdrawn", {{"screenContextAllowed", false}, {"screenContext", false}}},
        {"a yes with the switch off by hand", {{"screenContextAllowed", true}, {"screenContext", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // `SetUp` stored a yes, which would otherwise hold in the first two cases.
        defaults->remove(Parlox::ScreenContextConsent::key);
        for (const auto& [key, value] : c.stored.items()) defaults->set(key, value);
        EXPECT_EQ(screen.capture(42), nullptr);
        EXPECT_TRUE(screenshots->captures().empty());
        EXPECT_EQ(screenshots->accessRequests(), 0);
        EXPECT_TRUE(log.lines().empty());
        // The last case leaves the switch off; kept, it would also block the capture after the
        // loop.
        defaults->remove("screenContext");
    }
    // The same desktop now gives a picture, so the refusals above came from the stored answers.
    defaults->set(Parlox::ScreenContextConsent::key, true);
    EXPECT_NE(screen.capture(42), nullptr);
}

TEST_F(ScreenContextTest, TheOverrideDecidesBeforeTheDesktop) {
    screenshots->allowed = false;
    defaults->set("fakePermissions", {{"screenRecording", "granted"}});
    Parlox::FakePermissions::reload();
    EXPECT_NE(screen.capture(42), nullptr);
}

TEST_F(ScreenContextTest, FailuresEndWithoutAPicture) {
    struct Case {
        const char* name;
        std::function<void(ScreenContextTest&)> arrange;
        // Without a value the log is not checked, which does not mean that nothing is logged.
        std::optional<std::string> logLine;
    };
    const std::vector<Case> cases{
        {"only a panel", [](ScreenContextTest& t) { t.workspace->setWindows({{900, 42, 8, {}}}); },
         "Captura: la app no tiene ventana visible"},
        {"not listed for capture", [](ScreenContextTest& t) { t.screenshots->setWindows({}); }, std::nullopt},
        {"listing fails", [](ScreenContextTest& t) { t.screenshots->failList = true; },
         "Captura fallida: desktop service unavailable: the windows cannot be listed"},
        {"capture fails", [](ScreenContextTest& t) { t.screenshots->failCapture = true; },
         "Captura fallida: desktop operation failed: the window cannot be captured"},
        {"write fails", [](ScreenContextTest& t) { t.screenshots->failWrite = true; }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        arrangeDesktop();
        // A capture of its own per case, so that lines from earlier cases are not counted.
        dictation_test::LogCapture lines;
        // Must follow `arrangeDesktop`, which would undo it.
        c.arrange(*this);
        EXPECT_EQ(screen.capture(42), nullptr);
        if (c.logLine) {
            EXPECT_EQ(lines.lines(), (std::vector<std::string>{*c.logLine}));
        }
    }
}

}  // namespace
