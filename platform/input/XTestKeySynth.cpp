/*
 * Turns editing commands into X key taps over one connection, opened on the first command that
 * needs it and then kept. Key commands take the mutex, fetch the connection through input(), let
 * go the modifiers the user still holds and tap the keys; nudgePointer() takes the same lock but
 * only moves the pointer. Without a connection nothing is posted.
 */
#include "platform/input/XTestKeySynth.hpp"

#include "platform/input/InputError.hpp"
#include "platform/input/SessionType.hpp"
#include "platform/input/XTestInput.hpp"
#include "platform/log/SystemLog.hpp"

namespace platform::input {

namespace {

const SystemLogger& log() {
    static const SystemLogger logger("Parlox", "input");
    return logger;
}

}  // namespace

XTestKeySynth::XTestKeySynth() = default;
XTestKeySynth::~XTestKeySynth() = default;

// Call with mutex_ held: input_ and failed_ are read and changed here without a lock of their own.
XTestInput* XTestKeySynth::input() {
    if (input_) return input_.get();
    if (failed_) return nullptr;
    // Set before the attempt and cleared only on success, so a Wayland session or an InputError is
    // logged once and later calls return null without trying again.
    failed_ = true;
    if (isWaylandSession()) {
        log().error("Wayland session: synthetic keys need X11; nothing is posted");
        return nullptr;
    }
    try {
        input_ = std::make_unique<XTestInput>();
        failed_ = false;
    } catch (const InputError& e) {
        log().error("Synthetic keys unavailable: " + e.description());
    }
    return input_.get();
}

bool XTestKeySynth::shortcut(const std::vector<std::string>& modifiers, const char* key) {
    std::lock_guard lock(mutex_);
    XTestInput* x = input();
    if (x == nullptr) return false;
    x->releaseHeldModifiers();
    return x->tap(modifiers, key);
}

bool XTestKeySynth::copy(KeyTarget target) {
    // In a terminal Control+C usually interrupts the running program, so no key is sent there.
    if (target != KeyTarget::ordinary) return false;
    return shortcut({"Control_L"}, "c");
}

void XTestKeySynth::paste(KeyTarget target) {
    if (target == KeyTarget::terminal)
        shortcut({"Shift_L"}, "Insert");
    else
        shortcut({"Control_L"}, "v");
}

bool XTestKeySynth::undo(KeyTarget target) {
    if (target != KeyTarget::ordinary) return false;
    return shortcut({"Control_L"}, "z");
}

void XTestKeySynth::deleteBackward() {
    std::lock_guard lock(mutex_);
    XTestInput* x = input();
    if (x == nullptr) return;
    x->releaseHeldModifiers();
    x->tap({}, "BackSpace");
}

void XTestKeySynth::moveSelectionEnd(bool backward) { shortcut({"Shift_L"}, backward ? "Left" : "Right"); }

void XTestKeySynth::collapseSelectionToStart() { shortcut({}, "Left"); }

void XTestKeySynth::selectToLineEnd() { shortcut({"Shift_L"}, "End"); }

void XTestKeySynth::selectToLineStart() { shortcut({"Shift_L"}, "Home"); }

void XTestKeySynth::moveSelectionEndByLine(bool up) { shortcut({"Shift_L"}, up ? "Up" : "Down"); }

void XTestKeySynth::nudgePointer() {
    std::lock_guard lock(mutex_);
    XTestInput* x = input();
    if (x == nullptr) return;
    const auto at = x->pointer();
    if (!at) return;
    // One pixel right and back: from (100, 50) to (101, 50) and back to (100, 50).
    x->movePointer(at->first + 1, at->second);
    x->movePointer(at->first, at->second);
}

}  // namespace platform::input
