/*
 * Builds the app's windows, menu panel, overlay pill, message box and command-line texts under
 * simulated desktop conditions, and checks their wording. Strings are gathered from a widget tree
 * into one list, and a shared set of rules then judges that list against the shortcut in force.
 * The tests cross the tables of shortcuts and desktop states. They set the state first and then
 * build the window, except where an open window must follow a change. Exact sentences are compared
 * where the patterns alone cannot tell whether the text is right.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSet>

#include "app/App/AppDelegate.hpp"
#include "app/App/CommandLineTool.hpp"
#include "app/Debug/OverlaySnapshots.hpp"
#include "app/Debug/WindowRenderer.hpp"
#include "app/Insertion/TextInserter.hpp"
#include "app/Insertion/TextReplacement.hpp"
#include "app/Interface/GeneralSettings.hpp"
#include "app/Interface/Recorder.hpp"
#include "app/Interface/SettingsWindow.hpp"
#include "app/Interface/WelcomeWindow.hpp"
#include "app/Interface/WriterCheckViews.hpp"
#include "app/Interface/WritingSettings.hpp"
#include "app/Overlay/MenuBarLabel.hpp"
#include "app/Overlay/MenuBarPanel.hpp"
#include "app/Overlay/OverlayView.hpp"
#include "tests/app/Interface/WindowTestSupport.hpp"
#include "tests/app/ui/MenuBarTestSupport.hpp"
#include "writing/ClaudeCodeProvider.hpp"
#include "writing/CodexProvider.hpp"

namespace Parlox {
namespace {

using Phase = DictationController::Phase;
using Model = Transcriber::State;
using platform::accessibility::TrustGap;
using platform::audio::RecordPermission;

// Every text a window builds, shown now or not: labels, buttons, fields,
// choices, actions, tool tips and what assistive technology announces.
QStringList everyText(const QWidget& root) {
    // The root's own texts go in by hand, because findChildren returns descendants only.
    QStringList texts{root.windowTitle(), root.toolTip(), root.accessibleName(), root.accessibleDescription()};
    // The search is recursive and takes no account of visibility, so hidden rows and pages are
    // read too.
    for (const QWidget* widget : root.findChildren<QWidget*>()) {
        texts << widget->windowTitle() << widget->toolTip() << widget->accessibleName()
              << widget->accessibleDescription();
        // A label gives its text as it was set, so any markup in it is matched along with the
        // words.
        if (auto* label = qobject_cast<const QLabel*>(widget)) texts << label->text();
        if (auto* button = qobject_cast<const QAbstractButton*>(widget)) texts << button->text();
        if (auto* field = qobject_cast<const QLineEdit*>(widget)) texts << field->text() << field->placeholderText();
        if (auto* choice = qobject_cast<const QComboBox*>(widget))
            for (int i = 0; i < choice->count(); ++i) texts << choice->itemText(i);
    }
    // Actions are not widgets, so the loop above does not meet them. An action without a tool tip
    // of its own answers with its text, which at worst puts the same string in the list twice.
    for (const QAction* action : root.findChildren<QAction*>()) texts << action->text() << action->toolTip();
    // Null and empty strings compare equal in Qt, so this drops both. A window that builds no text
    // at all then yields an empty list, which expectThisDesktopsWords fails.
    texts.removeAll(QString());
    return texts;
}

// The other desktop's modifier glyphs, places, programs and privacy
// permissions, none of which this one has.
const QRegularExpression& otherDesktop() {
    // Compiled once, on the first call. Matching is case-sensitive and the short names stand
    // between word boundaries, so a longer word that merely starts with "Mac" passes; that is also
    // why "macOS" needs its own alternative.
    static const QRegularExpression pattern(
        QStringLiteral("[⌘⌥⌃⇧]|\\bFinder\\b|\\bSpotlight\\b|\\bMac\\b|\\bmacOS\\b|\\bDock\\b|barra de menús|"
                       "desde Aplicaciones|Ajustes del Sistema|Preferencias del Sistema|app de ChatGPT|ChatGPT usa|"
                       "\\b[Pp]ermisos?\\b|Concedido|Denegado|Permitir|Grabación de pantalla|\\b[Ll]a [Tt]erminal\\b|"
                       "app de Claude|Uso: Parlox"));
    return pattern;
}

// Words that said what is not so: a yes nobody asked for, a field that is
// not there, the toolkit's English button, and Parlox in the masculine (the
// texts treat it as "la aplicación": "sola", "abierta").
const QRegularExpression& untrue() {
    // The anchors limit "OK" to a text that is nothing else, such as a button; a sentence that
    // contains it passes.
    static const QRegularExpression pattern(QStringLiteral("si le dejas|indica la ruta|^OK$|\\bse actualiza solo\\b"));
    return pattern;
}

// A promise that Escape gives the original back.
const QRegularExpression& escapeGivesBack() {
    // The [^.]* parts cannot cross a full stop, so the key, the verb and "original" must share a
    // sentence, in that order. "Esc devuelve el original" matches; "Esc cancela. Deshacer devuelve
    // el original" does not.
    static const QRegularExpression pattern(QStringLiteral("\\bEsc\\b[^.]*\\b(devuelve|vuelve)\\b[^.]*\\boriginal\\b"));
    return pattern;
}

// A promise that nothing but the text leaves the computer.
const QRegularExpression& onlyTheTextGoes() {
    static const QRegularExpression pattern(QStringLiteral("\\b[Ss]olo el texto va\\b"));
    return pattern;
}

// Where the texts of one page send the user to choose a shortcut.
QSet<QString> placesToChooseAShortcut(const QStringList& texts) {
    static const QRegularExpression pointer(QStringLiteral("elige uno (aquí|en Ajustes)"));
    // A set, so the same place named twice counts once. Two texts with "elige uno aquí" give one
    // entry; one more with "elige uno en Ajustes" makes it two, which breaks the limit in
    // expectThisDesktopsWords.
    QSet<QString> places;
    for (const QString& text : texts)
        for (auto match = pointer.globalMatch(text); match.hasNext();) places.insert(match.next().captured(1));
    return places;
}

// The dictation shortcut the user has: the default, another, or none.
struct ShortcutCase {
    // Not only a label for failures: isDefault compares it, so renaming the "default" row changes
    // which rules apply to it.
    const char* name;
    std::optional<GlobalKeyBindings::Shortcut> shortcut;
    // Wrapped in a string because comparing two const char pointers would compare addresses, not
    // letters.
    bool isDefault() const { return std::string(name) == "default"; }
};

// The tests pick rows by position as well: 0 is the default, 1 another shortcut, 2 none. Keep this
// order and add new rows at the end.
const ShortcutCase shortcutCases[] = {
    {"default", GlobalKeyBindings::Shortcut(GlobalKeyBindings::Key::space, GlobalKeyBindings::ModifierFlags::option)},
    {"another", GlobalKeyBindings::Shortcut(GlobalKeyBindings::Key::k, GlobalKeyBindings::ModifierFlags::control |
                                                                            GlobalKeyBindings::ModifierFlags::option)},
    {"none", std::nullopt},
};

// The rules shared by the texts of one page or message. Its checks do not stop the test, so one
// run reports every offending text. Callers that leave out the shortcut are judged as if the
// default were in force, which lets "Alt+Espacio" through.
void expectThisDesktopsWords(const QStringList& texts, const std::string& where,
                             const ShortcutCase& shortcut = shortcutCases[0]) {
    SCOPED_TRACE(where + ", shortcut " + shortcut.name);
    // With no texts the loop below would check nothing and pass, so an empty list is a failure in
    // itself.
    EXPECT_FALSE(texts.isEmpty());
    for (const QString& text : texts) {
        EXPECT_FALSE(otherDesktop().match(text).hasMatch()) << text.toStdString();
        EXPECT_FALSE(untrue().match(text).hasMatch()) << text.toStdString();
        // Escape gives nothing back in a terminal: a promise says so.
        if (escapeGivesBack().match(text).hasMatch()) {
            // The exception must stand in the same string as the promise; a note in another label
            // of the page does not count.
            EXPECT_TRUE(text.contains("terminal")) << text.toStdString();
        }
        // The window picture goes too once the user allows it: a promise says so.
        if (onlyTheTextGoes().match(text).hasMatch()) {
            EXPECT_TRUE(text.contains("imagen de la ventana")) << text.toStdString();
        }
        // A key that does nothing is never named.
        if (!shortcut.isDefault()) {
            // This holds for another shortcut as well as for none, while the next rule applies
            // only when there is none.
            EXPECT_FALSE(text.contains("Alt+Espacio")) << text.toStdString();
        }
        // Nor is a shortcut that is not there counted on.
        if (!shortcut.shortcut) {
            EXPECT_FALSE(text.contains("funcionando con el atajo")) << text.toStdString();
        }
    }
    // One page sends the user to one place to choose a shortcut.
    EXPECT_LE(placesToChooseAShortcut(texts).size(), 1) << texts.join(" | ").toStdString();
}

// Gives one entry per recorder found, so comparing the result with a one-element list also proves
// that the page has exactly one recorder.
QStringList recorderTexts(const QWidget& root) {
    QStringList texts;
    for (GlobalKeyBindings::Recorder* recorder : root.findChildren<GlobalKeyBindings::Recorder*>())
        texts << recorder->field().text();
    return texts;
}

using interface_test::DesktopState;

// Rows are filled by position, so a row must spell out the values before the last one it changes,
// and the rest take the defaults of DesktopState. An empty sixth or seventh brace stands where
// other rows list the privacy anchors. The first row is also used by index as the plain desktop,
// so it must stay first.
const DesktopState desktopStates[] = {
    {"everything there"},
    {"no microphone", RecordPermission::denied},
    {"no microphone, no sound settings", RecordPermission::denied, true, TrustGap::none, false, true, {}},
    {"assistive technologies off", RecordPermission::granted, false},
    {"still off after asking", RecordPermission::granted, false, TrustGap::assistiveTechnologiesOff, true},
    {"still off, no accessibility settings", RecordPermission::granted, false, TrustGap::assistiveTechnologiesOff,
     true, true, {}},
    {"no accessibility bus", RecordPermission::granted, false, TrustGap::noAccessibilityBus, true},
    {"no synthetic keys", RecordPermission::granted, false, TrustGap::noSyntheticKeys},
    {"no X11 session", RecordPermission::denied, false, TrustGap::noX11Session, false, false},
    {"no answer about the accessibility", RecordPermission::granted, false, TrustGap::noAnswer},
    {"no tray", RecordPermission::granted, true, TrustGap::none, false, true,
     {"Privacy_Microphone", "Privacy_Accessibility"}, false},
    {"no sound server", RecordPermission::denied, true, TrustGap::none, false, true,
     {"Privacy_Microphone", "Privacy_Accessibility"}, true, false, false},
    {"window picture allowed", RecordPermission::granted, true, TrustGap::none, false, true,
     {"Privacy_Microphone", "Privacy_Accessibility"}, true, true},
    {"window picture allowed, no X11 session", RecordPermission::denied, false, TrustGap::noX11Session, false,
     false, {"Privacy_Microphone", "Privacy_Accessibility"}, true, true},
};

// A microphone row that tells no sound server from no microphone.
void expectTheMicrophoneLineFits(const QStringList& texts, const DesktopState& state) {
    // Both sentences are compared as whole texts, and each must be absent when it does not fit. In
    // "no sound server" the microphone is denied and soundServer is false, so only the sentence
    // about the server may appear. With the microphone granted, neither may.
    SCOPED_TRACE(state.name);
    const bool noMicrophone = texts.contains("El servidor de sonido no tiene micrófono: conecta uno o actívalo.");
    const bool noServer = texts.contains("No contesta ningún servidor de sonido: arranca PulseAudio o PipeWire.");
    const bool missing = state.microphone != RecordPermission::granted;
    EXPECT_EQ(noMicrophone, missing && state.soundServer);
    EXPECT_EQ(noServer, missing && !state.soundServer);
}

class DesktopWordingTest : public interface_test::WindowFixture {
protected:
    void SetUp() override {
        // The base set-up runs first, so nothing it puts in services can replace the fake assigned
        // next.
        WindowFixture::SetUp();
        // Services points at a member of the fixture, which outlives the windows built inside a
        // test body.
        services.keepAwake = &keepAwake;
    }
    // An empty optional takes the shortcut away. The binding is not held by a window, so it stays
    // in force until the next call, also for windows that are already open.
    static void use(const ShortcutCase& shortcut) {
        GlobalKeyBindings::setShortcut(shortcut.shortcut, HotkeyManager::toggleRecording());
    }
    interface_test::StoredFakeKeepAwake keepAwake;
};

// The conditions are varied in two groups to keep the number of windows down: 5 model states by 4
// pages, then 14 desktop states by 3 shortcuts by 4 pages, which makes 20 + 168 instead of 840.
TEST_F(DesktopWordingTest, TheWelcomeWindowSpeaksOfThisDesktop) {
    const Model models[] = {Model::idle(), Model::loading(), Model::downloading(0.42), Model::ready(),
                            Model::failed("sin red")};
    for (const Model& model : models) {
        setModel(model);
        for (int page = 0; page < 4; ++page) {
            WelcomeWindow window(services, {}, WelcomeWindow::Snapshot{page, Theme::light(), {}, {}});
            expectThisDesktopsWords(everyText(window), "page " + std::to_string(page));
        }
    }
    // The loop above ends on a failed model, so it is set back before the desktop states are
    // tried.
    setModel(Model::ready());
    for (const DesktopState& state : desktopStates) {
        arrange(state);
        for (const ShortcutCase& shortcut : shortcutCases) {
            // The shortcut is set before the window is built, so its texts start out with it.
            use(shortcut);
            for (int page = 0; page < 4; ++page) {
                WelcomeWindow window(services, {}, WelcomeWindow::Snapshot{page, Theme::light(), {}, {}});
                expectThisDesktopsWords(everyText(window), state.name + std::string(", page ") + std::to_string(page),
                                        shortcut);
                // Page 1 is the one held to the microphone sentences; on the other pages only the
                // shared rules apply.
                if (page == 1) expectTheMicrophoneLineFits(everyText(window), state);
            }
        }
    }
    for (const WindowRenderer::Situation& situation : WindowRenderer::situations()) {
        // Page 2 gets its checks and connected values from the situation, where the loops above
        // pass empty ones.
        WelcomeWindow window(services, {},
                             WelcomeWindow::Snapshot{2, Theme::light(), situation.checks, situation.connected});
        expectThisDesktopsWords(everyText(window), "plan " + situation.name);
    }

    // The default shortcut reads as this desktop writes it; another is named instead.
    use(shortcutCases[0]);
    WelcomeWindow first(services, {}, WelcomeWindow::Snapshot{0, Theme::light(), {}, {}});
    // The list is searched for a whole text, so a sentence that only contains these words would
    // not do.
    EXPECT_TRUE(everyText(first).contains("Alt+Espacio, hablas, Alt+Espacio"));
    WelcomeWindow last(services, {}, WelcomeWindow::Snapshot{3, Theme::light(), {}, {}});
    EXPECT_EQ(recorderTexts(last), QStringList{"Alt+Espacio"});
    EXPECT_TRUE(everyText(last).contains("Listo · Alt+Espacio para dictar"));
    // Neither window is built again: the next two checks prove that open windows rewrite their
    // texts when the shortcut changes.
    use(shortcutCases[1]);
    EXPECT_TRUE(everyText(first).contains("Ctrl+Alt+K, hablas, Ctrl+Alt+K"));
    EXPECT_TRUE(everyText(last).contains("Listo · Ctrl+Alt+K para dictar"));
}

TEST_F(DesktopWordingTest, TheSettingsSpeakOfThisDesktopInEveryVariant) {
    struct Variant {
        const char* name;
        bool showsIcon;
        bool keepAwakeUnlocked;
        const char* provider;
    };
    // Two rows give both switches both their values and use both providers, without going through
    // all eight combinations.
    const Variant variants[] = {{"as first opened", true, false, "chatgpt"},
                                {"icon hidden, keep-awake shown, Claude", false, true, "claude"}};
    for (const DesktopState& state : desktopStates) {
        arrange(state);
        for (const ShortcutCase& shortcut : shortcutCases) {
            use(shortcut);
            for (const Variant& variant : variants) {
                // The stored settings are written before makeWindow, so the window is built from
                // the variant under test.
                settings->set("showsMenuBarIcon", variant.showsIcon);
                settings->set("keepAwakeUnlocked", variant.keepAwakeUnlocked);
                settings->set("provider", std::string(variant.provider));
                for (SettingsTab tab : SettingsTab::allCases()) {
                    // Declared before the window so that they are destroyed after it, as locals go
                    // in reverse order.
                    SettingsTabs tabs;
                    tabs.setTab(tab);
                    SettingsToolbar toolbar;
                    std::unique_ptr<QMainWindow> window(
                        SettingsWindow::makeWindow(services, tabs, toolbar, Theme::light()));
                    expectThisDesktopsWords(everyText(*window),
                                            state.name + std::string(", ") + variant.name + ", " + tab.rawValue(),
                                            shortcut);
                    // The other tabs are not held to the microphone sentences.
                    if (tab == SettingsTab::permissions) expectTheMicrophoneLineFits(everyText(*window), state);
                }
            }
        }
    }
    // These lines are asked for directly, without a window, for each listed result with each
    // provider.
    for (const WriterCheck& check : {WriterCheck::idle(), WriterCheck::running(), WriterCheck::ok(2.5),
                                     WriterCheck::failed("Sin cuota"), WriterCheck::needsInstall(),
                                     WriterCheck::needsLogin(), WriterCheck::needsPlan()})
        for (WriterProvider provider : WriterProvider::allCases())
            expectThisDesktopsWords({WriterCheckLine::text(check, provider)}, "writing-tool check");

    // The loops leave the last desktop state and no shortcut in force. The exact texts below need
    // the default shortcut and the plain desktop, so both are set again.
    use(shortcutCases[0]);
    arrange(desktopStates[0]);
    // The sentence checked below is about a hidden icon, so the icon is switched off before the
    // page is built.
    settings->set("showsMenuBarIcon", false);
    GeneralSettings general(services, Theme::light());
    EXPECT_EQ(recorderTexts(general), QStringList{"Alt+Espacio"});
    EXPECT_TRUE(everyText(general).contains(
        "Sin icono, Parlox sigue funcionando con el atajo. Para volver aquí, abre Parlox desde el menú de "
        "aplicaciones. Para salir, Ctrl+Q con esta ventana delante."));
}

// The answer to "Buscar actualizaciones".
TEST_F(DesktopWordingTest, TheUpdateBoxSpeaksOfThisDesktop) {
    // The box is built but not shown, so nothing waits for a click; the test owns it and deletes
    // it.
    std::unique_ptr<QMessageBox> box(AppDelegate::makeUpdateAnswer());
    QStringList texts = everyText(*box);
    // The box's own texts are read from it directly, so the check does not depend on how Qt lays
    // them out in child labels. The buttons matter for the rule that rejects a bare "OK".
    texts << box->text() << box->informativeText();
    for (QAbstractButton* button : box->buttons()) texts << button->text();
    expectThisDesktopsWords(texts, "update box");
}

// Where the desktop cannot open its settings, a box says what to do.
TEST_F(DesktopWordingTest, WhatToDoSpeaksOfThisDesktop) {
    // The anchor is also the trace, so a failure tells which advice was wrong.
    for (const char* anchor : {WindowPermissions::microphoneAnchor, WindowPermissions::accessibilityAnchor})
        expectThisDesktopsWords({WindowPermissions::whatToDo(anchor)}, anchor);
}

TEST_F(DesktopWordingTest, BothRecordersShowTheUsersShortcut) {
    struct Row {
        GlobalKeyBindings::Shortcut shortcut;
        const char* shown;
    };
    using GlobalKeyBindings::Key;
    using GlobalKeyBindings::ModifierFlags;
    // The rows cover the names that differ from the key's own: option reads Alt, command reads
    // Super, shift reads Mayús and space reads Espacio. The last row has no modifiers, so it must
    // show the bare key with no plus sign.
    const Row rows[] = {
        {{Key::k, ModifierFlags::control | ModifierFlags::option}, "Ctrl+Alt+K"},
        {{Key::k, ModifierFlags::command}, "Super+K"},
        {{Key::space, ModifierFlags::control | ModifierFlags::shift}, "Ctrl+Mayús+Espacio"},
        {{Key::f5, ModifierFlags()}, "F5"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shown);
        GlobalKeyBindings::setShortcut(row.shortcut, HotkeyManager::toggleRecording());
        // Both windows are built afresh for each row, after the shortcut is set; the welcome
        // window shows its recorder on page 3.
        WelcomeWindow welcome(services, {}, WelcomeWindow::Snapshot{3, Theme::light(), {}, {}});
        EXPECT_EQ(recorderTexts(welcome), QStringList{row.shown});
        GeneralSettings general(services, Theme::light());
        EXPECT_EQ(recorderTexts(general), QStringList{row.shown});
    }
}

// The panel reads phase and model from the fake dictation, not from the fixture's model. 14
// desktop states, 5 phases and 4 models make 280 panels.
TEST_F(DesktopWordingTest, TheMenuPanelAndItsIconSpeakOfThisDesktop) {
    ui_test::FakeDictation dictation;
    ui_test::FakeKeepAwake panelKeepAwake;
    panelKeepAwake.unlocked = true;
    const Phase phases[] = {Phase::idle(), Phase::recording(), Phase::paused(), Phase::writing(),
                            Phase::failed("Sin respuesta")};
    const Model models[] = {Model::idle(), Model::downloading(0.5), Model::ready(), Model::failed("sin red")};
    for (const DesktopState& state : desktopStates) {
        arrange(state);
        for (const Phase& phase : phases) {
            for (const Model& model : models) {
                // Both values are set before the panel is constructed, so its first texts already
                // show them.
                dictation.phaseValue = phase;
                dictation.modelValue = model;
                MenuBarPanel::Sources sources{&dictation, &panelKeepAwake, nullptr, audio, accessibility, {}};
                MenuBarPanel panel(sources, {}, Theme::light(), false);
                expectThisDesktopsWords(everyText(panel), state.name + std::string(", panel"));
                for (bool unlocked : {false, true})
                    for (bool on : {false, true}) {
                        // All four pairs are tried, also keep-awake on while it is not unlocked.
                        const auto look = MenuBarLabel::look(phase, model, unlocked, on);
                        expectThisDesktopsWords({MenuBarLabel::description(look)}, "tray icon");
                    }
            }
        }
    }
}

TEST_F(DesktopWordingTest, TheOverlaySpeaksOfThisDesktop) {
    // The reasons a dictation or an undo gives when it cannot type.
    const std::vector<OverlayModel::State> reasons = {
        OverlayModel::State::done(TextInserter::noPermissionMessage),
        OverlayModel::State::done(TextReplacement::noPermission),
    };
    for (const ShortcutCase& shortcut : shortcutCases) {
        use(shortcut);
        // Filled again for each shortcut, after use, so a sample is never carried over from the
        // previous one.
        std::vector<std::pair<std::string, OverlayModel::State>> states;
        // The samples come from the snapshot tool's own list, so one added there is checked here
        // without a change to this test.
        for (const OverlaySnapshots::Sample& sample : OverlaySnapshots::samples())
            states.emplace_back(sample.name, sample.state);
        for (const OverlayModel::State& reason : reasons) states.emplace_back("reason", reason);
        for (const auto& [name, state] : states) {
            OverlayModel model;
            // The state is set before the view exists, so the view starts out in it.
            model.setState(state);
            OverlayView view(model, true);
            const OverlayPresentation& shown = view.presentation();
            QStringList texts = everyText(view);
            // These come from the presentation and the layout, so that texts no child widget holds
            // are judged too.
            texts << QString::fromStdString(shown.accessibilityLabel) << view.layoutRow(shown).shownText;
            for (const auto& button : shown.buttons) texts << QString::fromStdString(button.help);
            expectThisDesktopsWords(texts, name, shortcut);
        }
    }
    OverlayModel model;
    model.setState(OverlayModel::State::recording());
    OverlayView view(model, true);
    // The loop above left no shortcut in force, so even this first text has to reach a view that
    // is already open.
    use(shortcutCases[0]);
    EXPECT_TRUE(everyText(view).contains("Terminar y redactar (Intro o Alt+Espacio) \u00B7 Esc cancela"));
    // The open pill follows a change of shortcut.
    use(shortcutCases[1]);
    EXPECT_TRUE(everyText(view).contains("Terminar y redactar (Intro o Ctrl+Alt+K) \u00B7 Esc cancela"));
    // Without a shortcut the brackets keep only the Intro key, with no "o" left hanging after it.
    use(shortcutCases[2]);
    EXPECT_TRUE(everyText(view).contains("Terminar y redactar (Intro) \u00B7 Esc cancela"));
}

TEST_F(DesktopWordingTest, TheCommandLineSpeaksOfThisDesktop) {
    QStringList texts;
    for (const std::string& line : CommandLineTool::usageLines()) texts << QString::fromStdString(line);
    // The parameters are generic because the two providers have error types of their own. Within
    // one call all six must share a type, or the braced list in the loop does not compile.
    const auto each = [&texts](auto notInstalled, auto timedOut, auto failed, auto notLoggedIn, auto quota,
                               auto empty) {
        for (const auto& error : {notInstalled, timedOut, failed, notLoggedIn, quota, empty})
            texts << QString::fromStdString(error.localizedDescription());
    };
    using Claude = ParloxCore::ClaudeCodeProvider::ClaudeError;
    using Codex = ParloxCore::CodexProvider::CodexError;
    // The sample arguments may end up in the messages, so they must not break a wording rule
    // themselves.
    each(Claude::notInstalled("el PATH"), Claude::timedOut(45), Claude::failed("x"), Claude::notLoggedIn(),
         Claude::quotaExceeded(), Claude::emptyResponse());
    each(Codex::notInstalled("el PATH"), Codex::timedOut(45), Codex::failed("x"), Codex::notLoggedIn(),
         Codex::quotaExceeded(), Codex::emptyResponse());
    // All lines share one trace, so the text printed by the failure is what tells which message it
    // was.
    expectThisDesktopsWords(texts, "command line");
}

}  // namespace
}  // namespace Parlox
