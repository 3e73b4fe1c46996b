/*
 * Wires the application together, runs its launch and takes it apart again. The constructor builds
 * the indicator, updater, dictation controller and tray icon; applicationDidFinishLaunching must
 * follow to connect the hot keys, start the controller and choose the first window. Windows are
 * held by guarded pointers, so a second request raises the open one and a closed one is built
 * anew. Signals from dictation and the keep-awake switch redraw the tray icon. Callbacks that
 * might run after the delegate is gone test the shared alive_ flag before they touch it.
 */
#include "app/App/AppDelegate.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMessageBox>
#include <QScreen>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QTimer>

#include "app/Context/ScreenContext.hpp"
#include "app/Debug/OverlayDemo.hpp"
#include "app/Debug/PanelCapture.hpp"
#include "app/Interface/SettingsWindow.hpp"
#include "app/Interface/WindowParts.hpp"
#include "app/Interface/WelcomeWindow.hpp"
#include "app/Overlay/MenuBarLabel.hpp"
#include "app/Overlay/MenuBarPanel.hpp"
#include "app/Support/Log.hpp"
#include "app/System/ApplicationMenu.hpp"
#include "app/System/LoginItem.hpp"
#include "app/Support/SettingsStore.hpp"

namespace Parlox {
namespace {

constexpr const char* checkForUpdatesTitle = "Buscar actualizaciones\u2026";

// Runs `closed` when the window is closed by the user or by its own code,
// not when it goes with the application.
class CloseWatcher : public QObject {
public:
    // The watcher is a child of the window it watches, so it is destroyed with it and needs no
    // other owner.
    CloseWatcher(QWidget* window, std::function<void()> closed) : QObject(window), closed_(std::move(closed)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // A filter sees the event before the window does, so the callback runs while the window
        // still exists. Returning false then lets the close go ahead.
        if (event->type() == QEvent::Close && closed_) closed_();
        return false;
    }

private:
    std::function<void()> closed_;
};

void raise(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

void centre(QWidget* window) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // The available area leaves out the desktop's own bars. With its centre at (960, 520), a
        // 600 by 400 window goes to (660, 320). Without a primary screen the window stays where it
        // is.
        window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
}

}  // namespace

const char* AppDelegate::version() { return PARLOX_VERSION; }

// The later initialisers read services_ and not the moved-from parameter; this works because
// services_ is declared before overlay_ and updater_.
AppDelegate::AppDelegate(AppServices services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      overlay_(std::make_shared<QtOverlayController>(services_.desktop.scheduler)),
      updater_(std::make_shared<Updater>(services_.updates, services_.notifier)) {
    // Closing the last window never quits: the application lives in the tray.
    // Left on, the toolkit would also queue a second quit behind every quit,
    // which a later event loop would obey.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    controller_ = std::make_unique<DictationController>(DictationController::Services{
        services_.desktop,
        services_.screenshots,
        services_.audio,
        services_.sounds,
        services_.transcriber,
        overlay_,
        updater_,
        {},
    });
    dictation_ = std::make_unique<ControllerDictation>(*controller_);
    connections_.push_back(updater_->checkImpossible().connect([this] { answerUpdateCheck(); }));
    // Keep-awake needs both the power and the key service. Without either, keepAwake stays null,
    // which is why its users here test it first.
    if (services_.power && services_.desktop.keys) {
        keepAwake_ = std::make_unique<KeepAwake>(services_.power, services_.desktop.keys, services_.desktop.scheduler);
        keepAwake = keepAwake_.get();
    }
    // Comes after the controller and keepAwake are set, because it copies the pointer and takes
    // the address of the controller's signal.
    makeWindowServices();
    menuBar_ = std::make_unique<MenuBarExtra>([this] { return makePanel(); });
    // The tray icon does not take ownership of the menu, which stays a member of the delegate.
    menuBar_->trayIcon().setContextMenu(&trayMenu_);
    connections_.push_back(dictation_->changed().connect([this] { updateTrayIcon(); }));
    if (keepAwake) connections_.push_back(keepAwake->changed().connect([this] { updateTrayIcon(); }));
    // The signals report changes only, so the first picture is drawn by hand.
    updateTrayIcon();
}

// The flag goes down first, so that a callback already holding it does nothing from here on.
AppDelegate::~AppDelegate() {
    *alive_ = false;
    if (demo_) demo_->cancel();
    // The handlers capture this, so they are dropped while the members they use still exist.
    connections_.clear();
    // The windows go before the services they show.
    delete settingsWindow_;
    // A window that was already closed has left its guarded pointer null, and deleting null does
    // nothing.
    delete welcomeWindow_;
    delete updateAnswer_;
}

// Fills the bundle handed to the windows. It holds raw pointers and functions that refer back to
// this delegate, so it is of use only while the delegate lives; the destructor deletes the windows
// first for that reason.
void AppDelegate::makeWindowServices() {
    windowServices_.modelState = [this] { return controller_->model(); };
    windowServices_.modelChanged = &controller_->modelChanged();
    windowServices_.audio = services_.audio;
    windowServices_.accessibility = services_.desktop.accessibility;
    windowServices_.screenshots = services_.screenshots;
    windowServices_.systemSettings = services_.systemSettings;
    windowServices_.workspace = services_.desktop.workspace;
    windowServices_.loginItem = services_.loginItem;
    windowServices_.sounds = services_.sounds;
    windowServices_.scheduler = services_.desktop.scheduler;
    windowServices_.updater = updater_.get();
    windowServices_.keepAwake = keepAwake;
    windowServices_.hasTray = [this] { return hasTray(); };
    if (services_.writerChecker) windowServices_.writerChecker = services_.writerChecker;
}

bool AppDelegate::hasTray() const {
    // A function supplied with the services decides when there is one; otherwise the toolkit is
    // asked.
    return services_.trayAvailable ? services_.trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
}

// The window is also the timer's context, so the call is dropped if the window is destroyed before
// the loop turns.
void AppDelegate::bringForward(QWidget* window) {
    // After the window is up, on the next turn of the loop.
    QTimer::singleShot(0, window, [window] { raise(window); });
}

void AppDelegate::applicationDidFinishLaunching(const std::vector<std::string>& arguments, bool launchedAtLogin) {
    Log::info(std::string("Parlox arranca \u00B7 ") + version());

    // The order matters: the key service is in place before the manager is made, and the
    // controller has its hot keys by the time start() runs.
    GlobalKeyBindings::install(services_.hotKeys);
    hotkeys_ = std::make_shared<HotkeyManager>();
    controller_->attachHotkeys(hotkeys_);

    // Clears window pictures that a run ending without quit() may have left, before the controller
    // starts.
    ScreenContext::discardAll();
    controller_->start();
    if (services_.loginItem) LoginItem::enableOnFirstRun(*services_.loginItem);
    if (services_.menuEntry) ApplicationMenu::install(*services_.menuEntry);

    notifications_ = std::make_unique<NotificationRouter>(updater_, [] {});
    if (services_.notifier) notifications_->install(*services_.notifier);

    std::weak_ptr<bool> alive = alive_;
    // The updater is shared and may outlive the delegate. The flag is false from the start of the
    // destructor, and the weak pointer expires once the flag itself is gone; either way the answer
    // is not busy.
    updater_->isBusy = [this, alive] {
        const auto living = alive.lock();
        return living && *living && controller_->phase().isBusy();
    };

    addUpdatesToAppMenu();
    // Repeated whenever the application becomes active; the call adds nothing while the entry is
    // present.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) addUpdatesToAppMenu();
    });

    // The tray icon is there while the setting says so, and follows it live.
    menuBar_->setPresent(SettingsStore::showsMenuBarIcon());
    iconSetting_ = platform::UserDefaults::standard().observe("showsMenuBarIcon", [this, alive](const std::string&) {
        // The setting is read again when the posted step runs, so several quick changes settle on
        // the last value.
        services_.desktop.scheduler->post([this, alive] {
            if (auto living = alive.lock(); living && *living) menuBar_->setPresent(SettingsStore::showsMenuBarIcon());
        });
    });

    // Without a tray the icon cannot show, whatever the setting says.
    const LaunchAction action = LaunchAction::decide(
        arguments, {platform::UserDefaults::standard().boolean("hasFinishedSetup", false),
                    SettingsStore::showsMenuBarIcon() && hasTray(), launchedAtLogin});
    switch (action.kind) {
        case LaunchAction::Kind::panelCapture: {
            // The capture gets the switch as two functions, so it also works without one: it then
            // reads as off, and setting it does nothing.
            PanelCapture::KeepAwakeSwitch flip{[this] { return keepAwake && keepAwake->isOn(); },
                                               [this](bool on) {
                                                   if (keepAwake) keepAwake->set(on);
                                               }};
            PanelCapture::run(action.capturePath, *menuBar_, flip, services_.desktop.scheduler);
            break;
        }
        case LaunchAction::Kind::demoOverlay:
            // Kept in a member so that the destructor can cancel a demo still running.
            demo_ = OverlayDemo::run(*overlay_, services_.desktop.scheduler);
            break;
        case LaunchAction::Kind::showWelcome:
            showWelcomeWindow();
            break;
        case LaunchAction::Kind::showSettings:
            showSettings(action.tab);
            break;
        case LaunchAction::Kind::nothing:
            break;
    }
}

void AppDelegate::showSettings(const std::optional<std::string>& tab) {
    if (tab) {
        // An unknown name keeps the tab chosen before. This comes ahead of the early return below,
        // so the choice also changes when the window is already open.
        if (const auto known = SettingsTab::fromRawValue(*tab)) settingsTabs_.setTab(*known);
    }
    Log::info("Ajustes abiertos");
    if (settingsWindow_) {
        raise(settingsWindow_);
        return;
    }
    // keepAwake is a public member and may have been changed since the bundle was filled, so it is
    // copied again for each new window.
    windowServices_.keepAwake = keepAwake;
    settingsWindow_ = SettingsWindow::makeWindow(windowServices_, settingsTabs_, settingsToolbar_);
    // Closing deletes the window and clears the guarded pointer, so the next request builds a new
    // one.
    settingsWindow_->setAttribute(Qt::WA_DeleteOnClose);
    quitsWithCtrlQ(settingsWindow_);
    settingsWindow_->show();
    bringForward(settingsWindow_);
}

void AppDelegate::showWelcomeWindow() {
    if (welcomeWindow_) {
        raise(welcomeWindow_);
        return;
    }
    windowServices_.keepAwake = keepAwake;
    std::weak_ptr<bool> alive = alive_;
    // The window's own finish only closes it. The setup is marked finished by the close watcher
    // below, so both ways of closing pass through one place.
    auto* window = new WelcomeWindow(windowServices_, [this, alive] {
        if (auto living = alive.lock(); living && *living && welcomeWindow_) welcomeWindow_->close();
    });
    window->setAttribute(Qt::WA_DeleteOnClose);
    // The size must be fixed before centre(), which computes the position from the width and
    // height.
    window->setFixedSize(WelcomeWindow::width, WelcomeWindow::height);
    quitsWithCtrlQ(window);
    // Quitting closes the windows too, which finishes nothing.
    new CloseWatcher(window, [this, alive] {
        if (auto living = alive.lock(); living && *living && !quitting_)
            platform::UserDefaults::standard().set("hasFinishedSetup", true);
    });
    welcomeWindow_ = window;
    centre(window);
    window->show();
    bringForward(window);
}

void AppDelegate::applicationShouldHandleReopen() { showSettings(); }

void AppDelegate::addUpdatesToAppMenu() {
    for (QAction* action : trayMenu_.actions()) {
        // The entry is recognised by its text, so the check and the added action must use the same
        // title; otherwise each activation would add another.
        if (action->text() == QString::fromUtf8(checkForUpdatesTitle)) return;
    }
    trayMenu_.addAction(QString::fromUtf8(checkForUpdatesTitle), this, [this] { checkForUpdatesFromMenu(); });
}

void AppDelegate::checkForUpdatesFromMenu() { updater_->checkForUpdates(); }

void AppDelegate::answerUpdateCheck() {
    // One answer at a time: asking again while the box is open raises it.
    if (updateAnswer_) {
        raise(updateAnswer_);
        return;
    }
    QMessageBox* answer = makeUpdateAnswer();
    answer->setAttribute(Qt::WA_DeleteOnClose);
    updateAnswer_ = answer;
    answer->show();
    bringForward(answer);
}

QMessageBox* AppDelegate::makeUpdateAnswer() {
    // Made without a parent, so the caller owns it, and without a standard button; the accept
    // button is added below.
    auto* answer = new QMessageBox(QMessageBox::Information, QStringLiteral("Actualizaciones"),
                                   QStringLiteral("Parlox no se actualiza sola"), QMessageBox::NoButton);
    answer->setInformativeText(QStringLiteral("Esta es la versión %1. Para tener una más nueva, instálala como "
                                              "instalaste esta.")
                                   .arg(QString::fromUtf8(version())));
    WindowParts::addAcceptButton(*answer);
    return answer;
}

void AppDelegate::quitsWithCtrlQ(QWidget* window) {
    // With the tray icon hidden, the windows are the only way out.
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), window);
    connect(shortcut, &QShortcut::activated, this, [this] { quit(); });
}

void AppDelegate::quit() {
    // Set before anything closes, so that the welcome window's watcher does not take quitting for
    // a finished setup.
    quitting_ = true;
    // No window picture outlives the application, not even one a request was
    // sending: that request ends with it.
    ScreenContext::discardAll();
    QCoreApplication::quit();
}

QWidget* AppDelegate::makePanel() {
    // The clock function holds its own copy of the scheduler handle and does not reach through the
    // delegate. The actions do capture this.
    MenuBarPanel::Sources sources{dictation_.get(), keepAwake, updater_.get(), services_.audio,
                                  services_.desktop.accessibility, [s = services_.desktop.scheduler] { return s->now(); }};
    MenuBarPanel::Actions actions{
        [this] { showSettings(); },
        [this] { menuBar_->closePanel(); },
        [this] { quit(); },
        {},
    };
    return new MenuBarPanel(sources, actions, Theme::current());
}

void AppDelegate::updateTrayIcon() {
    // Without a keep-awake switch the icon is drawn as locked and off.
    const bool unlocked = keepAwake && keepAwake->isUnlocked();
    const bool on = keepAwake && keepAwake->isOn();
    const MenuBarLabel::Look look = MenuBarLabel::look(controller_->phase(), controller_->model(), unlocked, on);
    // The ink is read from the palette at each update, so a changed colour scheme shows from the
    // next redraw.
    const QColor ink = QGuiApplication::palette().color(QPalette::WindowText);
    menuBar_->setIcon(MenuBarLabel::icon(look, ink, Theme::current()), MenuBarLabel::description(look));
}

}  // namespace Parlox
