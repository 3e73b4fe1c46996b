/*
 * Launches the application's delegate on fake services and checks what a user would notice: the
 * windows that open, the tray icon and its menu, message boxes, stored settings and log lines. A
 * test first seeds the in-memory defaults and adjusts the fakes, then calls the fixture's launch,
 * which builds the delegate, starts it and drains pending work so that assertions see a settled
 * state. The defaults and the fakes kept as fields outlive a delegate, so a second launch in one
 * test behaves like starting the program again. Tests of quitting run the real Qt event loop and
 * queue the quit beforehand, because it must arrive while that loop is running.
 */
#include <gtest/gtest.h>

#include "app/App/AppDelegate.hpp"

#include <filesystem>
#include <functional>

#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include "app/Context/ScreenContext.hpp"
#include "app/Support/ScreenContextConsent.hpp"
#include "app/Transcription/fake/FakeTranscriber.hpp"
#include "platform/audio/fake/FakeAudioSystem.hpp"
#include "platform/audio/fake/FakeSystemSounds.hpp"
#include "platform/desktop/NoUpdateService.hpp"
#include "platform/desktop/fake/FakeApplicationMenuEntry.hpp"
#include "platform/desktop/fake/FakeLoginItem.hpp"
#include "platform/desktop/fake/FakeNotifier.hpp"
#include "platform/desktop/fake/FakePowerAssertion.hpp"
#include "platform/desktop/fake/FakeSystemSettings.hpp"
#include "platform/desktop/fake/FakeUpdateService.hpp"
#include "platform/desktop/fake/FakeWindowScreenshot.hpp"
#include "platform/foundation/fake/InMemoryUserDefaults.hpp"
#include "platform/input/fake/FakeHotKeyService.hpp"
#include "platform/input/fake/FixedUSKeyLayout.hpp"
#include "tests/app/AppTestSupport.hpp"
#include "tests/app/Dictation/DictationFixture.hpp"
#include "tests/app/Interface/InterfaceTestSupport.hpp"
#include "tests/app/Interface/WindowTestSupport.hpp"
#include "tests/app/ui/QtTestSupport.hpp"

namespace Parlox {
namespace {

using dictation_test::FakeDesktop;
using dictation_test::kOption;
using dictation_test::kSpace;
using dictation_test::LogCapture;

// Owns the fakes and at most one running delegate. Anything a launch should find, such as
// settings, tray or update service, has to be set on the fixture before launch is called.
class AppDelegateTest : public ::testing::Test {
protected:
    AppDelegateTest() {
        // The standard defaults are shared by the whole process, so the ones found here are kept
        // in previous and put back by the destructor; otherwise later tests would read this test's
        // settings.
        ui_test::application();
        previous = platform::UserDefaults::setStandard(defaults);
    }
    ~AppDelegateTest() override {
        // The delegate goes first, while the key bindings and the in-memory defaults it ran with
        // are still in place. Only then are those process-wide pieces taken down.
        delegate.reset();
        GlobalKeyBindings::uninstall();
        platform::UserDefaults::setStandard(previous);
    }

    // Starts the application as a new process would, with the given command line. The returned
    // reference is good only until the next launch, which destroys that delegate.
    AppDelegate& launch(const std::vector<std::string>& arguments, bool atLogin = false) {
        // Without this the new delegate would be built while the old one was still alive, since
        // assigning to the pointer destroys the old object last.
        delegate.reset();
        delegate = std::make_unique<AppDelegate>(services());
        delegate->applicationDidFinishLaunching(arguments, atLogin);
        // Runs the work queued on the fake scheduler and then the pending Qt events, so callers
        // can check windows and log right away.
        desktop.scheduler->settle();
        QCoreApplication::processEvents();
        return *delegate;
    }

    // The windows the application shows.
    std::vector<std::string> openWindows() {
        std::vector<std::string> open;
        if (delegate->welcomeWindow() && delegate->welcomeWindow()->isVisible()) open.push_back("welcome");
        // The selected tab is part of the entry, as in "settings voice", so one comparison covers
        // both which window is open and what it shows.
        if (delegate->settingsWindow() && delegate->settingsWindow()->isVisible())
            open.push_back("settings " + delegate->settingsTabs().tab().rawValue());
        return open;
    }

    // Builds the bundle a delegate is made from. The values are positional and must keep the order
    // AppServices declares. Fakes held as fields are shared by successive launches and can be
    // inspected by the tests; those created in place here are new for each delegate.
    AppServices services() {
        return {desktop.services(),
                std::make_shared<platform::desktop::FakeWindowScreenshot>(),
                std::make_shared<platform::audio::FakeAudioSystem>(),
                std::make_shared<platform::audio::FakeSystemSounds>(),
                transcriber,
                updateService ? updateService : updates,
                std::make_shared<platform::desktop::FakeNotifier>(),
                loginItem,
                power,
                std::make_shared<platform::desktop::FakeSystemSettings>(),
                {defaults, hotKeys, std::make_shared<platform::input::FixedUSKeyLayout>(), nullptr},
                std::make_shared<interface_test::FakeWriterChecker>(),
                menuEntry,
                [this] { return trayAvailable; }};
    }

    // Runs the event loop until the application quits, or 10 s pass (then false).
    bool quitsWithin10Seconds() {
        // Tells the cap's exit apart from the application's own. The flag and the timer are
        // locals, so the timer is gone on return and cannot end a later loop.
        bool timedOut = false;
        QTimer cap;
        cap.setSingleShot(true);
        QObject::connect(&cap, &QTimer::timeout, [&timedOut] {
            timedOut = true;
            QCoreApplication::exit(1);
        });
        // Without the cap, a quit that never comes would hang the whole test run instead of
        // failing one test.
        cap.start(10000);
        const int status = QApplication::exec();
        return !timedOut && status == 0;
    }

    // The visible top-level windows that are message boxes, by their text
    // and, after " · ", their buttons.
    static std::vector<std::string> messages(bool withButtons = false) {
        // With buttons an entry reads "text / informative text · button", and without them it
        // stops before the first dot. Hidden boxes are skipped, so the size of the result is the
        // number of messages on screen.
        std::vector<std::string> texts;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                std::string text = box->text().toStdString() + " / " + box->informativeText().toStdString();
                if (withButtons)
                    for (QAbstractButton* button : box->buttons()) text += " · " + button->text().toStdString();
                texts.push_back(text);
            }
        return texts;
    }

    app_test::Sandbox box;
    // Installed as the process's standard defaults and also handed to the delegate's services, so
    // a test and the application read and write the same store.
    std::shared_ptr<platform::InMemoryUserDefaults> defaults = std::make_shared<platform::InMemoryUserDefaults>();
    std::shared_ptr<platform::UserDefaults> previous;
    FakeDesktop desktop;
    std::shared_ptr<FakeTranscriber> transcriber = std::make_shared<FakeTranscriber>();
    // Held by its concrete type so that tests can read how many checks were asked for.
    std::shared_ptr<platform::desktop::FakeUpdateService> updates =
        std::make_shared<platform::desktop::FakeUpdateService>();
    std::shared_ptr<platform::input::FakeHotKeyService> hotKeys = std::make_shared<platform::input::FakeHotKeyService>();
    std::shared_ptr<platform::desktop::FakeLoginItem> loginItem = std::make_shared<platform::desktop::FakeLoginItem>();
    std::shared_ptr<platform::desktop::FakePowerAssertion> power =
        std::make_shared<platform::desktop::FakePowerAssertion>();
    // Read when services() runs, so it takes effect only if set before launch.
    std::shared_ptr<platform::desktop::UpdateService> updateService;  // `updates` when none
    std::shared_ptr<platform::desktop::FakeApplicationMenuEntry> menuEntry =
        std::make_shared<platform::desktop::FakeApplicationMenuEntry>();
    // The delegate asks for this through a lambda that captures the fixture, so it sees the value
    // at the time of asking, not a copy made at launch.
    bool trayAvailable = true;
    LogCapture log;
    // Declared last, so it would be destroyed before the other fields in any case; the destructor
    // still resets it explicitly because its next steps need it gone.
    std::unique_ptr<AppDelegate> delegate;
};

// Runs a table of launches, each with its own settings, arguments and tray, and compares the full
// list of open windows, so an extra window fails as surely as a missing one.
TEST_F(AppDelegateTest, LaunchOpensTheWindowTheSituationAsksFor) {
    struct LaunchCase {
        const char* name;
        std::vector<std::string> arguments;
        nlohmann::json settings;
        bool atLogin;
        std::vector<std::string> opened;
        bool tray = true;
    };
    // A hidden icon opens the settings only when the user starts the program by hand; at login
    // nothing pops up. An unknown tab name falls back to the general tab, and the demo suppresses
    // even the first run's welcome window.
    const LaunchCase cases[] = {
        {"first run", {}, nlohmann::json::object(), false, {"welcome"}},
        {"set up", {}, {{"hasFinishedSetup", true}}, false, {}},
        {"icon hidden, by hand", {}, {{"hasFinishedSetup", true}, {"showsMenuBarIcon", false}}, false,
         {"settings general"}},
        {"icon hidden, at login", {}, {{"hasFinishedSetup", true}, {"showsMenuBarIcon", false}}, true, {}},
        // Without a tray the icon cannot show: as if it were hidden.
        {"no tray, by hand", {}, {{"hasFinishedSetup", true}}, false, {"settings general"}, false},
        {"no tray, at login", {}, {{"hasFinishedSetup", true}}, true, {}, false},
        {"settings on a tab", {"--show-settings", "voice"}, {{"hasFinishedSetup", true}}, false, {"settings voice"}},
        {"a word that is no tab", {"--show-settings", "sonido"}, {{"hasFinishedSetup", true}}, false,
         {"settings general"}},
        {"welcome again", {"--show-welcome"}, {{"hasFinishedSetup", true}}, false, {"welcome"}},
        {"demo opens no window", {"--demo-overlay"}, nlohmann::json::object(), false, {}},
    };
    for (const LaunchCase& c : cases) {
        // The cases share one store, and a launch writes keys of its own, such as
        // hasAskedForLoginItem. Clearing the store keeps one case from leaking into the next; the
        // keys are walked in a separate copy while they are removed.
        const nlohmann::json stored = defaults->dictionaryRepresentation();
        for (const auto& [key, value] : stored.items()) defaults->remove(key);
        for (const auto& [key, value] : c.settings.items()) defaults->set(key, value);
        trayAvailable = c.tray;
        launch(c.arguments, c.atLogin);
        EXPECT_EQ(openWindows(), c.opened) << c.name;
    }
}

// Follows an ordinary launch after setup: the version is logged, the transcriber is prepared once,
// one hot key is taken and the tray icon appears.
TEST_F(AppDelegateTest, LaunchSequenceLogsLoadsTheModelAndTakesTheHotKey) {
    defaults->set("hasFinishedSetup", true);
    AppDelegate& app = launch({});
    EXPECT_TRUE(log.contains(std::string("Parlox arranca \u00B7 ") + AppDelegate::version()));
    EXPECT_EQ(transcriber->prepares(), 1);
    // Only the dictation shortcut (Alt+Space here) is taken at rest.
    EXPECT_EQ(hotKeys->registeredCount(), 1u);
    EXPECT_TRUE(hotKeys->isRegistered(kSpace, kOption));
    EXPECT_FALSE(app.updater().isBusy());
    EXPECT_TRUE(app.menuBar().isPresent());

    // The tray icon follows the setting live.
    defaults->set("showsMenuBarIcon", false);
    // The scheduler is drained after the setting changes and before the icon is checked, so the
    // test does not depend on the change taking effect inside set.
    desktop.scheduler->settle();
    EXPECT_FALSE(app.menuBar().isPresent());
    defaults->set("showsMenuBarIcon", true);
    desktop.scheduler->settle();
    EXPECT_TRUE(app.menuBar().isPresent());
}

// Checks that asking for the settings twice reuses one window and that adding the update item
// repeatedly leaves a single entry.
TEST_F(AppDelegateTest, ReopenShowsTheSettingsAndTheUpdateItemIsAddedOnce) {
    defaults->set("hasFinishedSetup", true);
    AppDelegate& app = launch({});
    app.applicationShouldHandleReopen();
    QCoreApplication::processEvents();
    EXPECT_EQ(openWindows(), std::vector<std::string>{"settings general"});
    EXPECT_TRUE(log.contains("Ajustes abiertos"));
    // Opened again, the same window comes forward.
    QMainWindow* window = app.settingsWindow();
    // Changes the tab of the window already open. The pointer comparison shows that it was not
    // closed and built anew.
    app.showSettings("voice");
    EXPECT_EQ(app.settingsWindow(), window);
    EXPECT_EQ(openWindows(), std::vector<std::string>{"settings voice"});

    app.addUpdatesToAppMenu();
    app.addUpdatesToAppMenu();
    ASSERT_EQ(app.trayMenu().actions().size(), 1);
    EXPECT_EQ(app.trayMenu().actions()[0]->text(), "Buscar actualizaciones\u2026");
    // One trigger must give exactly one check, so a repeated addUpdatesToAppMenu may not connect
    // the action a second time either.
    app.trayMenu().actions()[0]->trigger();
    EXPECT_EQ(updates->checks, 1);
}

// Closing the window counts as finishing the setup, and the second launch, on the same defaults,
// proves that the answer was stored.
TEST_F(AppDelegateTest, ClosingTheWelcomeWindowFinishesTheSetup) {
    AppDelegate& app = launch({});
    ASSERT_EQ(openWindows(), std::vector<std::string>{"welcome"});
    EXPECT_FALSE(defaults->boolean("hasFinishedSetup"));
    app.welcomeWindow()->close();
    // The pending events are handled before the test expects the delegate to have let go of the
    // window.
    QCoreApplication::processEvents();
    EXPECT_TRUE(defaults->boolean("hasFinishedSetup"));
    EXPECT_EQ(app.welcomeWindow(), nullptr);
    // The next launch opens nothing while the icon is shown.
    launch({});
    EXPECT_TRUE(openWindows().empty());
}

// The counterpart of the test above: here the welcome window is closed by the quit, so the flag
// must stay false and the next launch must welcome the user again.
TEST_F(AppDelegateTest, QuittingDuringTheFirstRunLeavesTheSetupUnfinished) {
    AppDelegate& app = launch({});
    ASSERT_EQ(openWindows(), std::vector<std::string>{"welcome"});
    // "Salir de Parlox" while the welcome window is open: the event loop
    // closes the windows as it ends, which is no answer of the user's.
    QTimer::singleShot(0, &app, [&app] { app.quit(); });
    QApplication::exec();
    EXPECT_FALSE(defaults->boolean("hasFinishedSetup"));
    launch({});
    EXPECT_EQ(openWindows(), std::vector<std::string>{"welcome"});
}

// With the tray icon hidden the windows are the way out, and the settings say how.
TEST_F(AppDelegateTest, CtrlQQuitsFromTheWelcomeAndTheSettingsWindow) {
    // Pairs a window's name with the arguments that open it. The name picks the pointer to test
    // and labels failures.
    const std::pair<const char*, std::vector<std::string>> windows[] = {{"welcome", {"--show-welcome"}},
                                                                        {"settings", {"--show-settings"}}};
    defaults->set("showsMenuBarIcon", false);
    for (const auto& [name, arguments] : windows) {
        AppDelegate& app = launch(arguments);
        // Fetched after each launch, since the previous delegate and its windows no longer exist.
        QWidget* window = std::string(name) == "welcome" ? app.welcomeWindow() : app.settingsWindow();
        ASSERT_NE(window, nullptr) << name;
        if (window == app.settingsWindow()) {
            const QStringList texts = interface_test::textsIn(*window);
            EXPECT_FALSE(texts.filter("Para salir, Ctrl+Q con esta ventana delante.").isEmpty())
                << texts.join('\n').toStdString();
        }
        // Sent from inside the loop, as a real key press would be. The window is the timer's
        // context, so the key is dropped if the window is destroyed first.
        QTimer::singleShot(0, window, [window] { QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier); });
        EXPECT_TRUE(quitsWithin10Seconds()) << name;
    }
}

// A quit ends the loop that runs and leaves nothing behind: no request to
// quit waits for a later loop (a message box's, another test's) to obey.
TEST_F(AppDelegateTest, AQuitEndsOnlyTheLoopThatWasRunning) {
    AppDelegate& app = launch({"--show-settings"});
    ASSERT_NE(app.settingsWindow(), nullptr);
    QTimer::singleShot(0, &app, [&app] { app.quit(); });
    ASSERT_EQ(QApplication::exec(), 0);
    // Gives a quit request left in the queue the chance to be delivered here, before the next loop
    // starts.
    QCoreApplication::processEvents();
    QEventLoop later;
    QTimer::singleShot(0, &later, [&later] { later.exit(7); });
    // The loop ends itself with 7, a code that a leftover quit would not produce. Any other result
    // means that something else ended it.
    EXPECT_EQ(later.exec(), 7);
}

// No window picture outlives the application, not even one that a request
// still holds: "Salir de Parlox" and Ctrl+Q both remove them.
TEST_F(AppDelegateTest, QuittingRemovesTheWindowPictures) {
    // The two ways out, written as functions so that both go through the same steps. The settings
    // window is looked up when the key is sent, not when the table is built.
    const std::pair<const char*, std::function<void(AppDelegate&)>> quits[] = {
        {"Salir de Parlox", [](AppDelegate& app) { app.quit(); }},
        {"Ctrl+Q", [](AppDelegate& app) { QTest::keyClick(app.settingsWindow(), Qt::Key_Q, Qt::ControlModifier); }},
    };
    defaults->set("hasFinishedSetup", true);
    ScreenContextConsent::give();
    auto screenshots = std::make_shared<platform::desktop::FakeWindowScreenshot>();
    screenshots->setWindows({{900, platform::Rect{0, 0, 800, 600}, 1}});
    // Window 900 exists in both fakes, with the same frame, and its workspace entry carries the 42
    // that capture is asked for below.
    desktop.workspace->setWindows({{900, 42, 0, platform::Rect{0, 0, 800, 600}}});
    for (const auto& [name, quit] : quits) {
        SCOPED_TRACE(name);
        AppDelegate& app = launch({"--show-settings"});
        ASSERT_NE(app.settingsWindow(), nullptr);
        // Taken through a ScreenContext of the test's own, with a screenshot fake the delegate
        // never receives. Holding the result keeps the picture in use during the quit, so its file
        // cannot disappear merely because the last owner let go.
        const SharedWindowPicture held = ScreenContext(desktop.workspace, screenshots).capture(42);
        ASSERT_TRUE(held);
        ASSERT_TRUE(std::filesystem::exists(held->file()));
        // The function is copied into the capture by name because, before C++20, a lambda cannot
        // capture a structured binding directly.
        QTimer::singleShot(0, &app, [&app, quit = quit] { quit(app); });
        EXPECT_TRUE(quitsWithin10Seconds());
        EXPECT_FALSE(std::filesystem::exists(held->file()));
    }
}

// The entry is written again at the second launch, not just at the first. When writing fails, the
// launch still completes and the reason reaches the log.
TEST_F(AppDelegateTest, EveryLaunchPutsParloxInTheApplicationMenu) {
    defaults->set("hasFinishedSetup", true);
    launch({});
    EXPECT_EQ(menuEntry->installs, 1);
    launch({});
    EXPECT_EQ(menuEntry->installs, 2);
    menuEntry->refuse = true;
    launch({});
    EXPECT_TRUE(log.contains("No he podido poner Parlox en el menú de aplicaciones: "
                             "could not write the file: the menu entry cannot be written"));
}

// Without an update service nothing is looked for, and each way of asking says so.
TEST_F(AppDelegateTest, WithoutAnUpdateServiceTheCheckSaysSoAndNothingClaimsIt) {
    updateService = std::make_shared<platform::desktop::NoUpdateService>();
    defaults->set("hasFinishedSetup", true);
    AppDelegate& app = launch({"--show-settings"});
    // Put together in the format of messages(): the box's text, a slash, then its informative
    // text.
    const std::string answer = std::string("Parlox no se actualiza sola / Esta es la versión ") +
                               AppDelegate::version() + ". Para tener una más nueva, instálala como instalaste esta.";

    ASSERT_EQ(app.trayMenu().actions().size(), 1);
    app.trayMenu().actions()[0]->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(messages(true), std::vector<std::string>{answer + " · Aceptar"});

    QPushButton* check = nullptr;
    // The button is found by its visible label, so renaming it makes the assertion below fail
    // before anything is clicked.
    for (QPushButton* button : app.settingsWindow()->findChildren<QPushButton*>())
        if (button->text() == "Buscar actualizaciones") check = button;
    ASSERT_NE(check, nullptr);
    check->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(messages(), std::vector<std::string>{answer});  // the same answer, once

    const QStringList texts = interface_test::textsIn(*app.settingsWindow());
    EXPECT_TRUE(texts.contains("Parlox no se actualiza sola: para tener una versión nueva, instálala como instalaste "
                               "esta."));
    // The settings must not promise a check every few hours when no service exists to make it.
    for (const QString& text : texts) EXPECT_FALSE(text.contains("cada pocas horas")) << text.toStdString();
    EXPECT_TRUE(log.contains(
        "Actualizaciones: no hay servicio de actualizaciones, no se ha buscado ninguna versión nueva"));
    // "No newer version" would mean that a search took place, so that line must be absent.
    EXPECT_FALSE(log.contains("Actualizaciones: no hay ninguna versión nueva"));
}

// Registration happens once and is remembered in hasAskedForLoginItem, so a user who switches it
// off is not overruled at the next start.
TEST_F(AppDelegateTest, FirstLaunchRegistersTheLoginItemOnlyOnce) {
    defaults->set("hasFinishedSetup", true);
    launch({});
    EXPECT_TRUE(loginItem->enabled);
    EXPECT_TRUE(defaults->boolean("hasAskedForLoginItem"));
    // The user turned it off; the next launch leaves it off.
    loginItem->enabled = false;
    launch({});
    EXPECT_FALSE(loginItem->enabled);
    // Still the single change made by the first launch; the second did not touch the login item.
    EXPECT_EQ(loginItem->changes, 1);
}

// Covers the order the feature relies on: unlock, then switch on. The unlocked state is stored in
// the defaults, and locking also turns the feature off.
TEST_F(AppDelegateTest, KeepAwakeIsThereLockedAndOffUntilUnlocked) {
    defaults->set("hasFinishedSetup", true);
    AppDelegate& app = launch({});
    ASSERT_NE(app.keepAwake, nullptr);
    EXPECT_FALSE(app.keepAwake->isUnlocked());
    EXPECT_FALSE(app.keepAwake->isOn());
    app.keepAwake->setUnlocked(true);
    app.keepAwake->set(true);
    EXPECT_TRUE(app.keepAwake->isOn());
    EXPECT_TRUE(defaults->boolean("keepAwakeUnlocked"));
    EXPECT_TRUE(log.contains("Mantener despierto: activado"));
    // Locking it again switches it off.
    app.keepAwake->setUnlocked(false);
    EXPECT_FALSE(app.keepAwake->isOn());
}

// Launching with the demo argument leaves the overlay at its recording state. The fake scheduler
// then jumps ahead, so the walk to hidden takes no real time.
TEST_F(AppDelegateTest, DemoWalksTheApplicationsOwnIndicator) {
    AppDelegate& app = launch({"--demo-overlay"});
    EXPECT_TRUE(app.overlay().isOnScreen());
    EXPECT_EQ(app.overlay().model().state(), OverlayModel::State::recording());
    desktop.scheduler->advance(30);
    EXPECT_EQ(app.overlay().model().state(), OverlayModel::State::hidden());
    EXPECT_FALSE(app.overlay().isOnScreen());
    EXPECT_TRUE(log.contains("Demo del indicador terminada"));
}

}  // namespace
}  // namespace Parlox
