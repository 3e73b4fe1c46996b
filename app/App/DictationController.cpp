/*
 * Holds the rules by which a dictation changes state and ends, and connects the hot keys, the
 * indicator, the recorder and the speech model to them. Phase changes pass through `setPhase`,
 * which also drops a stale retry, switches the Escape and Return keys and, once idle, lets a
 * postponed install run. Background work carries a number, and `isCurrent` turns away the results
 * of work that was dropped or stopped. `reset` and `fail` both begin with `clearSession`, which
 * releases what the dictation held but leaves the phase and the retry to its caller. Model states
 * are posted to the main thread, and callbacks check `alive_` before they touch the controller.
 */
#include "app/App/DictationController.hpp"

#include "app/Insertion/ClipboardLosses.hpp"
#include "app/Support/Log.hpp"
#include "app/Support/ScreenContextConsent.hpp"
#include "app/System/Permissions.hpp"
#include "platform/concurrency/MainQueue.hpp"
#include "writing/ClaudeCodeProvider.hpp"
#include "writing/CodexProvider.hpp"

namespace Parlox {

using OverlayState = OverlayModel::State;

namespace {

// One template serves both tools because their `Kind` enums are separate types with the same case
// names. A quota error reads "Sin cuota" for either tool; a missing one names it, as in "Sin
// Codex".
template <class ToolError>
std::string toolShortMessage(const ToolError& error, const std::string& tool) {
    using Kind = typename ToolError::Kind;
    switch (error.kind()) {
        case Kind::notInstalled:
            return "Sin " + tool;
        case Kind::timedOut:
            return "Sin respuesta";
        case Kind::failed:
            return tool + " falló";
        case Kind::notLoggedIn:
            return "Sin sesión";
        case Kind::quotaExceeded:
            return "Sin cuota";
        case Kind::emptyResponse:
            return "Respuesta vacía";
    }
    // Reached only by a value outside the listed kinds.
    return "Error";
}

}  // namespace

// A failed dictation is not busy: it holds no work, a new recording may begin over it, and a
// clipboard notice may be shown.
bool DictationController::Phase::isBusy() const {
    return kind == Kind::capturing || kind == Kind::recording || kind == Kind::paused ||
           kind == Kind::transcribing || kind == Kind::writing;
}

std::string DictationController::Phase::caseName() const {
    switch (kind) {
        case Kind::idle:
            return "idle";
        case Kind::capturing:
            return "capturing";
        case Kind::recording:
            return "recording";
        case Kind::paused:
            return "paused";
        case Kind::transcribing:
            return "transcribing";
        case Kind::writing:
            return "writing";
        case Kind::failed:
            return "failed";
    }
    return {};
}

// The members are initialised in their declared order, so `desktop_` is ready when the recorder
// takes its scheduler. It must be read from `desktop_`, since `services.desktop` has been moved
// from by then.
DictationController::DictationController(Services services)
    : desktop_(std::move(services.desktop)),
      screenshots_(std::move(services.screenshots)),
      transcriber_(std::move(services.transcriber)),
      overlay_(std::move(services.overlay)),
      updater_(std::move(services.updater)),
      writers_(services.writers ? std::move(services.writers) : WriterFactory(&WriterProvider::current)),
      sounds_(std::move(services.sounds)),
      recorder_(std::make_shared<AudioRecorder>(std::move(services.audio), desktop_.scheduler)) {
    std::weak_ptr<int> alive = alive_;
    auto scheduler = desktop_.scheduler;
    // States may come from any thread; they are stored on the main thread.
    modelConnection_ = transcriber_->stateChanged().connect([this, alive, scheduler](const Transcriber::State& state) {
        // The check sits inside the posted job, not before the post: the controller may be
        // destroyed while the job waits in the queue.
        scheduler->post([this, alive, state] {
            if (alive.lock()) setModel(state);
        });
    });
    recorder_->setOnLevel([this, alive](float level) {
        if (!alive.lock()) return;
        setLevel(level);
        overlay_->model().setLevel(level);
    });
    OverlayModel& model = overlay_->model();
    // Turns a member function into a callback that does nothing once the controller is gone, so
    // the indicator's model may outlive it.
    auto weakly = [this, alive](void (DictationController::*action)()) {
        return [this, alive, action] {
            if (alive.lock()) (this->*action)();
        };
    };
    model.setOnStop(weakly(&DictationController::finishRecording));
    model.setOnPause(weakly(&DictationController::pause));
    model.setOnResume(weakly(&DictationController::resume));
    model.setOnCancel(weakly(&DictationController::cancel));
    model.setOnRetry(weakly(&DictationController::retry));
    model.setOnDismiss([this, alive] {
        if (!alive.lock()) return;
        // Only a failure has a phase to leave, and going idle also drops its retry. Dismissing
        // another message hides it and leaves the phase alone.
        if (phase_.kind == Phase::Kind::failed) setPhase(Phase::idle());
        showOverlay(OverlayState::hidden());
    });
    // A record supplied by the caller is kept. One must exist from here on, because
    // `tellClipboardLosses` uses it without a test.
    if (!desktop_.clipboardLosses) desktop_.clipboardLosses = std::make_shared<ClipboardLosses>();
    // Looked at once whatever hid the indicator has finished its own changes.
    overlayConnection_ = model.stateChanged().connect([this, alive, scheduler] {
        if (overlay_->model().state().kind != OverlayState::Kind::hidden) return;
        scheduler->post([this, alive] {
            if (alive.lock()) tellClipboardLosses();
        });
    });
    // The switch turned off in the settings comes on this thread and acts at
    // once; a change announced on another thread is handed over to this one.
    consentObservations_ = ScreenContextConsent::whenWithdrawn([this, alive, scheduler] {
        auto drop = [this, alive] {
            if (alive.lock()) dropPicturesAfterWithdrawal();
        };
        if (platform::MainQueue::isMainThread())
            drop();
        else
            scheduler->post(drop);
    });
}

DictationController::~DictationController() {
    consentObservations_.clear();
    // A picture still being taken goes as it arrives: no main loop will see it.
    letGoOfPendingPicture();
    // `alive_` is released only after this body, so callbacks would still pass their check here;
    // the connections are therefore cut by hand.
    modelConnection_.disconnect();
    shortcutKeysConnection_.disconnect();
    overlayConnection_.disconnect();
    recorder_->setOnLevel(nullptr);
    maxTimer_.cancel();
    undoTimer_.cancel();
    // Stopped and not merely dropped as in `clearSession`: nobody is left to take the result.
    if (work_) work_->stop.request_stop();
    microphoneClaim_.request_stop();
}

// Returns without waiting for the model; its progress comes back through the connection made in
// the constructor.
void DictationController::start() {
    platform::MainQueue::assertMainThread("DictationController");
    transcriber_->prepare();
}

// ---- State rules -------------------------------------------------------------------------------

void DictationController::setPhase(Phase phase) {
    // Compared before the assignment overwrites the old phase. The message counts too, so a
    // failure with a different text is a change.
    const bool changed = phase != phase_;
    phase_ = std::move(phase);
    // A failed request can be retried only while its failure stands; with it goes its picture.
    if (phase_.kind != Phase::Kind::failed) setRetryable(std::nullopt);
    // Emitted after the phase is stored and a stale retry dropped, so listeners read matching
    // values from `phase()` and `canRetry()`.
    if (changed) phaseChanged_.emit();
    // Runs after every assignment, also of the same phase.
    updateEscape();
    // A failed phase does not start the install, as its retry would be lost with it.
    if (phase_.kind == Phase::Kind::idle && updater_) updater_->runPostponedInstall();
}

void DictationController::setLevel(float level) {
    if (level == level_) return;
    level_ = level;
    levelChanged_.emit();
}

void DictationController::setModel(const Transcriber::State& state) {
    if (state == model_) return;
    model_ = state;
    modelChanged_.emit();
}

void DictationController::setRetryable(std::optional<std::pair<CapturedContext, Transcriber::Result>> retryable) {
    // The retry sends the same request, its picture only while the user still allows it.
    if (retryable && ScreenRecordingPermission::refused()) retryable->first.screenshot.reset();
    // Going from none to none is silent. Replacing one request by another does emit, as their
    // contents are not compared.
    const bool changed = retryable.has_value() || retryable_.has_value();
    retryable_ = std::move(retryable);
    if (changed) retryableChanged_.emit();
}

void DictationController::updateEscape() {
    // A terminal that gets the paste key has Escape back first: its text has no undo.
    const bool terminalsOwn = insertion_ && insertion_->point->passedIntoTerminal();
    if (hotkeys_) {
        // Escape is ours during a busy phase until a terminal has been sent the paste, and at rest
        // while an undo is armed. Recording gives true; idle with nothing to undo gives false.
        const bool wanted = (phase_.isBusy() && !terminalsOwn) || undoable_.has_value();
        if (wanted != hotkeys_->cancelEnabled()) hotkeys_->setCancelEnabled(wanted);
        hotkeys_->setAcceptEnabled(phase_.kind == Phase::Kind::recording || phase_.kind == Phase::Kind::paused);
    }
    // Comes last, after the switch above has let go of Escape.
    if (terminalsOwn) insertion_->point->handOverEscape();
}

void DictationController::showOverlay(OverlayState state) { overlay_->model().setState(std::move(state)); }

// A caller that wants to offer a retry must call `setRetryable` first: neither `clearSession` nor
// the failed phase drops it, and the indicator shows its retry according to what is stored by
// then. The message leaves after 8 seconds, but nothing here takes the phase back to idle.
void DictationController::fail(const std::string& message, std::optional<platform::Rect> near) {
    clearSession();
    setPhase(Phase::failed(message));
    sounds_.play(Sounds::Cue::failure);
    showOverlay(OverlayState::error(message, retryable_.has_value()));
    overlay_->show(near);
    overlay_->hide(8);
}

void DictationController::tellClipboardLosses() {
    // Tested again although the caller saw the indicator hidden, since the call was posted and a
    // new dictation may have begun. The notice is taken only after this test, so one that cannot
    // be shown now waits for the next hiding.
    if (phase_.isBusy() || overlay_->model().state().kind != OverlayState::Kind::hidden) return;
    const auto notice = desktop_.clipboardLosses->take();
    if (!notice) return;
    showOverlay(OverlayState::done(*notice));
    overlay_->show(std::nullopt);
    overlay_->hide(clipboardNoticeSeconds);
}

// Can be called at whatever stage a dictation ends, as its steps tolerate a missing picture, work
// or insertion. The armed undo and the history stay as they are.
void DictationController::clearSession() {
    letGoOfPendingPicture();
    microphoneClaim_.request_stop();
    maxTimer_.cancel();
    maxTimer_ = {};
    // The job may run on, but `isCurrent` is false for its number from here. A caller that wants
    // it ended must request the stop before this call, as `cancel` does.
    work_.reset();  // dropped, not cancelled
    insertion_.reset();
    context_.reset();
    setLevel(0);
    overlay_->model().setLevel(0);
}

void DictationController::letGoOfPendingPicture() {
    // The picture is told before the pointer goes: it is shared, so dropping this hold alone would
    // not tell another holder.
    if (screenshot_) screenshot_->letGo();
    screenshot_.reset();
}

void DictationController::dropPicturesAfterWithdrawal() {
    letGoOfPendingPicture();
    // Only the picture goes. The transcript stays, so the retry remains possible and no change is
    // signalled.
    if (retryable_) retryable_->first.screenshot.reset();
}

// Ends a dictation without a message. The phase is idle before the notice check that the hiding
// posts gets its turn, so a waiting clipboard notice can appear.
void DictationController::reset() {
    clearSession();
    setRetryable(std::nullopt);
    setPhase(Phase::idle());
    showOverlay(OverlayState::hidden());
}

// Newest first: with ten rows stored, an eleventh enters at the front and the oldest leaves at the
// back.
void DictationController::addHistory(Entry entry) {
    history_.insert(history_.begin(), std::move(entry));
    if (history_.size() > historyLimit) history_.pop_back();
    historyChanged_.emit();
}

// ---- Work --------------------------------------------------------------------------------------

uint64_t DictationController::startWork() {
    // The number is raised before use, so the first work is 1 and 0 is never current. Replacing a
    // work does not stop it.
    work_ = Work{++lastWork_, {}};
    return work_->id;
}

// False without work, for another number or after a stop. If work 4 was dropped and 5 begun, a
// late result of 4 is turned away.
bool DictationController::isCurrent(uint64_t work) const {
    return work_ && work_->id == work && !work_->stop.stop_requested();
}

// With no work the token is an empty one, which never reports a stop.
std::stop_token DictationController::workToken() const { return work_ ? work_->stop.get_token() : std::stop_token(); }

// ---- Hot keys, cancel and retry ----------------------------------------------------------------

void DictationController::attachHotkeys(std::shared_ptr<HotkeyManager> hotkeys) {
    platform::MainQueue::assertMainThread("DictationController");
    hotkeys_ = std::move(hotkeys);
    if (!hotkeys_) return;
    std::weak_ptr<int> alive = alive_;
    // The jobs that send keys take these with their copy of the desktop.
    shortcutKeysConnection_ = HotkeyManager::followShortcutKeys([this, alive](std::vector<int> keys) {
        if (alive.lock()) desktop_.shortcutKeys = std::move(keys);
    });
    // In a failed phase the key begins a new recording, not the retry. While capturing,
    // transcribing or writing it does nothing.
    hotkeys_->onToggle = [this, alive] {
        if (!alive.lock()) return;
        switch (phase_.kind) {
            case Phase::Kind::idle:
            case Phase::Kind::failed:
                beginRecording();
                break;
            case Phase::Kind::recording:
            case Phase::Kind::paused:
                finishRecording();
                break;
            default:
                break;
        }
    };
    hotkeys_->onCancel = [this, alive] {
        if (alive.lock()) cancel();
    };
    hotkeys_->onAccept = [this, alive] {
        if (!alive.lock()) return;
        // The phase is checked again here, so a press that arrives after it has moved on finishes
        // nothing.
        if (phase_.kind != Phase::Kind::recording && phase_.kind != Phase::Kind::paused) return;
        Log::info("Intro: se termina la grabación");
        finishRecording();
    };
    // The manager may be attached in the middle of a dictation, so its keys are matched to the
    // present phase at once.
    updateEscape();
}

void DictationController::cancel() {
    platform::MainQueue::assertMainThread("DictationController");
    switch (phase_.kind) {
        case Phase::Kind::writing:
            // The answer's paste key is out: Escape is the undo, once it is in.
            if (insertion_ && !insertion_->point->callOff()) {
                insertion_->undoWanted = true;
                break;
            }
            [[fallthrough]];
        case Phase::Kind::capturing:
        case Phase::Kind::transcribing:
            // Requested before `reset`, which drops the work and with it the means to stop it. The
            // log line also comes first, while the phase still has its name.
            if (work_) work_->stop.request_stop();
            Log::info("Cancelado (" + phase_.caseName() + ")");
            reset();
            break;
        case Phase::Kind::recording:
        case Phase::Kind::paused:
            // The recording is stopped and its audio left unused; no transcription follows.
            recorder_->stop();
            Log::info("Grabación cancelada");
            reset();
            break;
        case Phase::Kind::idle:
        case Phase::Kind::failed:
            if (undoable_) {
                // Copied out so that the id outlives the disarming. Disarming first means that a
                // second Escape does not ask for the same undo.
                const platform::UUID id = *undoable_;
                disarmUndo();
                Log::info("Esc tras pegar: se deshace");
                // The `true` says that the undo is asked for while it is still armed for this
                // session.
                undo(id, true);
            }
            break;
    }
}

void DictationController::retry() {
    platform::MainQueue::assertMainThread("DictationController");
    if (phase_.kind != Phase::Kind::failed || !retryable_) return;
    // Moving the pair out leaves the optional engaged, so the next line still sees a value to
    // clear and signals the change.
    auto [context, heard] = std::move(*retryable_);
    setRetryable(std::nullopt);
    Log::info("Reintento");
    ++dictation_;
    // Goes straight to the writing step under a new work number: nothing is recorded or
    // transcribed again.
    write(startWork(), std::move(context), std::move(heard));
}

// The tool is recognised by the exception's dynamic type. An error of another type reads just
// "Error", so its details have to be recorded elsewhere.
std::string DictationController::shortMessage(const std::exception& error) {
    if (auto* claude = dynamic_cast<const ParloxCore::ClaudeCodeProvider::ClaudeError*>(&error))
        return toolShortMessage(*claude, "Claude");
    if (auto* codex = dynamic_cast<const ParloxCore::CodexProvider::CodexError*>(&error))
        return toolShortMessage(*codex, "Codex");
    return "Error";
}

}  // namespace Parlox
