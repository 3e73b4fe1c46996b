// The recording actions: from the hot key to the hand-over to the writing step.
#include <algorithm>

#include "app/App/DictationController.hpp"
#include "app/Context/ContextCapture.hpp"
#include "app/Support/Log.hpp"
#include "platform/concurrency/MainQueue.hpp"
#include "app/System/Permissions.hpp"
#include "app/Transcription/ModelStatus.hpp"
#include "platform/concurrency/Task.hpp"
#include "platform/foundation/NumberFormat.hpp"
#include "platform/foundation/Unicode.hpp"
#include "writing/VoiceGate.hpp"

namespace Parlox {

using OverlayState = OverlayModel::State;

// Entered on the main thread. Each slow step goes through offMain and comes back to afterCapture,
// then afterRecorderStart, carrying the numbers taken here so that a late answer can be told from
// a current one.
void DictationController::beginRecording() {
    platform::MainQueue::assertMainThread("DictationController");
    // A finished message from the dictation before may stay up while this one starts; an indicator
    // in any other state is taken down first.
    if (overlay_->model().state().kind != OverlayState::Kind::done) overlay_->hideAtOnce();
    setRetryable(std::nullopt);
    disarmUndo();
    // This press records nothing either way: a failed model is prepared again, one still loading
    // is only reported, and the user has to press again.
    if (!model_.isReady()) {
        Log::info("Atajo con el modelo sin cargar: " + ModelStatus::text(model_));
        if (model_.kind == Transcriber::State::Kind::failed) {
            // A model that could not be made ready (offline at launch, say) is tried again.
            Log::info("Se vuelve a preparar el modelo");
            transcriber_->prepare();
            fail("Reintentando modelo", std::nullopt);
            return;
        }
        fail("Cargando modelo", std::nullopt);
        return;
    }
    // Set before the capture leaves the main thread, so the phase already tells of a dictation
    // under way while no sound is being recorded yet.
    setPhase(Phase::capturing());
    const uint64_t work = startWork();
    // Counted apart from the work number: afterRecorderStart compares both before it touches the
    // shared recorder.
    const uint64_t dictation = ++dictation_;
    // Not cut short by Escape: a copy under way must end with the user's pasteboard back.
    offMain(
        [desktop = desktop_] {
            CapturedContext context = ContextCapture::capture(desktop);
            // The paste comes seconds later, when a busy machine is slow to start what it needs.
            desktop.pasteboard->prepare();
            return context;
        },
            [this, work, dictation](JobResult<CapturedContext> result) {
                // A capture that gave no value does not end the dictation: it goes on with an
                // empty context.
                afterCapture(work, dictation, result.value ? std::move(*result.value) : CapturedContext{});
            });
}

void DictationController::afterCapture(uint64_t work, uint64_t dictation, CapturedContext context) {
    if (!isCurrent(work)) {
        // Called off while the copy key was out: its give-back is done now.
        tellClipboardLosses();
        return;
    }
    // Only the length of the selection is logged, counted in graphemes, and not its text.
    Log::info("Contexto: " + context.appName.value_or("?") + " · método " + context.method.rawValue() +
              " · selección " + platform::formatUnsigned(platform::graphemeCount(context.selectedText)) +
              " caracteres · cursor " + (context.caretRect ? "sí" : "no"));
    if (!context.roadNote.empty())
        Log::info("Camino de la captura: " + context.method.rawValue() + " (" + context.roadNote + ")");
    // Decided before context_ is stored, the screenshot taken or the microphone opened, so a
    // password field leaves none of these behind.
    if (context.isSecure) {
        Log::info("Campo de contraseña: no se graba");
        fail("Campo protegido", context.caretRect);
        return;
    }
    context_ = context;
    // Runs alongside the opening of the microphone, and the recording does not wait for it.
    // Without a process id there is no window to look for.
    if (!ScreenRecordingPermission::refused() && context.pid) screenshot_ = startScreenshot(*context.pid);
    // A stop source that was once asked to stop stays so, hence a fresh one for each start.
    microphoneClaim_ = std::stop_source();
    offMain([recorder = recorder_, claim = microphoneClaim_.get_token()] { return recorder->start(claim); },
            [this, work, dictation](JobResult<AudioRecorder::Capture> result) {
                afterRecorderStart(work, dictation, std::move(result));
            });
}

void DictationController::afterRecorderStart(uint64_t work, uint64_t dictation,
                                             JobResult<AudioRecorder::Capture> started) {
    if (dictation != dictation_ || !isCurrent(work)) {
        // Given up while the microphone opened: what this start opened is
        // closed, and a newer dictation's capture is left alone.
        if (started.value) recorder_->stop(*started.value);
        return;
    }
    // Reached only for the current dictation, so an outdated start that failed raises no message
    // over a newer one.
    if (const std::exception_ptr error = started.error) {
        Log::error("No se pudo grabar: " + platform::localizedDescription(error));
        fail("Sin micrófono", context_ ? context_->caretRect : std::nullopt);
        return;
    }
    // Played only once the recorder has started, so the cue does not invite the user to speak too
    // early.
    sounds_.play(Sounds::Cue::start);
    OverlayModel& model = overlay_->model();
    model.setLevel(0);
    model.startClock();
    showOverlay(OverlayState::recording());
    overlay_->show(context_ ? context_->caretRect : std::nullopt);
    setPhase(Phase::recording());
    scheduleMaxTimer();
}

// Returns at once with a holder that is still empty. The job and its callback share ownership of
// it, so it outlives a dictation that lets go of it.
std::shared_ptr<PendingWindowPicture> DictationController::startScreenshot(int32_t pid) {
    auto pending = std::make_shared<PendingWindowPicture>();
    // The picture is handed over where it is taken: one the dictation no
    // longer wants goes there and then.
    offMain(
        [screen = ScreenContext(desktop_.workspace, screenshots_), pid, pending]() mutable {
            pending->arrive(screen.capture(pid));
            // The value is only a sign that the job ended; the picture itself travels through the
            // holder. The callback announces without looking at the result, so a failed capture is
            // announced too.
            return true;
        },
        [pending](JobResult<bool>) { pending->announce(); });
    return pending;
}

// Used at the start and after each pause. The time left comes from the samples already kept, not
// from the clock, so pauses do not use up the limit.
void DictationController::scheduleMaxTimer() {
    maxTimer_.cancel();
    const double kept = static_cast<double>(recorder_->sampleCount()) / AudioRecorder::sampleRate;
    // Were the limit 300 s, 120 s kept would leave 180 s; 299.5 s kept would leave 0.5 s, which is
    // raised to 1 s. A recording resumed close to the limit may thus run slightly over it.
    const double interval = std::max(maxRecordingSeconds - kept, 1.0);
    // The timer holds only a weak reference and checks it before using this, as it may fire after
    // the controller is gone.
    std::weak_ptr<int> alive = alive_;
    maxTimer_ = desktop_.scheduler->after(interval, [this, alive] {
        if (!alive.lock()) return;
        Log::info("Grabación al máximo de " + platform::formatInteger(static_cast<int64_t>(maxRecordingSeconds)) +
                  " s, se procesa");
        finishRecording();
    });
}

void DictationController::pause() {
    platform::MainQueue::assertMainThread("DictationController");
    if (phase_.kind != Phase::Kind::recording) return;
    recorder_->pause();
    overlay_->model().pauseClock();
    maxTimer_.cancel();
    showOverlay(OverlayState::paused());
    setPhase(Phase::paused());
    Log::info("Pausa");
}

void DictationController::resume() {
    platform::MainQueue::assertMainThread("DictationController");
    if (phase_.kind != Phase::Kind::paused) return;
    recorder_->resume();
    overlay_->model().resumeClock();
    // Comes after the recorder resumes and replaces the timer that pause() cancelled; without it a
    // resumed recording would have no limit.
    scheduleMaxTimer();
    showOverlay(OverlayState::recording());
    setPhase(Phase::recording());
    Log::info("Reanudada");
}

// Ends in one of three ways: too short, dropped without a message; no voice, dropped with one;
// otherwise handed to the transcriber. The maximum timer calls it as well.
void DictationController::finishRecording() {
    platform::MainQueue::assertMainThread("DictationController");
    if (!recorder_->isRunning() || !context_) return;
    maxTimer_.cancel();
    maxTimer_ = {};
    std::vector<float> samples = recorder_->stop();
    const double seconds = static_cast<double>(samples.size()) / AudioRecorder::sampleRate;
    setLevel(0);
    overlay_->model().pauseClock();
    // Exactly 0.5 s is kept, 0.49 s is dropped. An empty recording gives 0 s and ends here, before
    // its peak is measured.
    if (seconds < 0.5) {
        Log::info("Grabación de " + platform::formatFixed(seconds, 2) + " s, demasiado corta: descartada");
        reset();
        return;
    }
    const float peak = ParloxCore::VoiceGate::peakLevel(samples, AudioRecorder::sampleRate);
    Log::info("Grabación: " + platform::formatFixed(seconds, 1) + " s, pico " + platform::formatFixed(peak, 0) +
              " dBFS");
    // A peak equal to the threshold still counts as silence.
    if (peak <= ParloxCore::VoiceGate::speechThreshold) {
        Log::info("Grabación sin voz (pico " + platform::formatFixed(peak, 0) + " dBFS): descartada");
        sounds_.play(Sounds::Cue::finish);
        showOverlay(OverlayState::done("Sin voz"));
        setPhase(Phase::idle());
        clearSession();
        overlay_->hide(1.5);
        return;
    }
    sounds_.play(Sounds::Cue::finish);
    showOverlay(OverlayState::working("Redactando…"));
    setPhase(Phase::transcribing());
    // Taken before workToken() is read below, so that the token handed to the transcriber belongs
    // to this work.
    const uint64_t work = startWork();
    // The callback carries its own copy, so the writing step does not depend on what context_
    // holds by then.
    CapturedContext context = *context_;
    // The samples are moved into the job, so length and peak have to be worked out before this
    // point.
    offMain([transcriber = transcriber_, samples = std::move(samples), stop = workToken()] {
        return transcriber->transcribe(samples, stop);
    },
            [this, work, context](JobResult<Transcriber::Result> result) {
                afterTranscription(work, context, std::move(result));
            });
}

void DictationController::afterTranscription(uint64_t work, CapturedContext context,
                                             JobResult<Transcriber::Result> result) {
    // Cancelled: whatever the transcriber said, nothing happens.
    if (!isCurrent(work)) return;
    if (result.error) {
        // An exception_ptr shows its type only when rethrown. A cancellation ends quietly;
        // anything else is logged and shown.
        try {
            std::rethrow_exception(result.error);
        } catch (const platform::CancellationError&) {
            return;
        } catch (...) {
            Log::error("Transcripción fallida: " + platform::localizedDescription(result.error));
        }
        fail("Error al transcribir", std::nullopt);
        return;
    }
    // Safe to dereference only because the error branch above has returned in each case.
    const Transcriber::Result& heard = *result.value;
    // Sound loud enough to pass the peak check can still yield text that is no speech; it ends
    // here, before the writing step.
    if (ParloxCore::VoiceGate::isHallucination(heard.text)) {
        Log::info("Whisper no oyó nada útil: no se llama a Codex");
        clearSession();
        setPhase(Phase::idle());
        showOverlay(OverlayState::done("Sin voz"));
        overlay_->hide(2.5);
        return;
    }
    write(work, std::move(context), heard);
}

}  // namespace Parlox
