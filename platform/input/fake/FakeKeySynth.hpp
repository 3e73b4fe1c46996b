/*
 * Records key commands instead of posting them: each accepted command becomes an Event that is
 * stored and then passed to the handler, both in record(). The mutex guards the list and the
 * handler, so commands may come from another thread than the one that inspects them. Tests read
 * copies through events() or keys() and start afresh with clear().
 */
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "platform/input/KeySynth.hpp"

namespace platform::input {

// Synthetic keys for tests: records every key posted and hands it to an
// optional handler, through which a test's fake desktop acts on it (the
// focused field pastes, the pasteboard receives a copy, ...).
class FakeKeySynth final : public KeySynth {
public:
    // Directions are separate values, so keys() alone tells them apart: moveSelectionEnd(true)
    // records selectionEndBack and moveSelectionEnd(false) selectionEndOn.
    enum class Key {
        copy,
        paste,
        undo,
        deleteBackward,
        nudgePointer,
        selectionEndBack,
        selectionEndOn,
        collapseToStart,
        selectToLineEnd,
        selectToLineStart,
        selectionEndUp,
        selectionEndDown
    };
    struct Event {
        // The target is the caller's choice only for copy, paste and undo; the other commands take
        // none and record ordinary.
        Key key;
        KeyTarget target;
        friend bool operator==(const Event&, const Event&) = default;
    };
    using Handler = std::function<void(const Event&)>;

    void setHandler(Handler handler) {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }

    // Copy and undo reach ordinary programs only, as on the desktop.
    bool copy(KeyTarget target) override {
        // A refused copy leaves no event and does not reach the handler.
        if (target != KeyTarget::ordinary) return false;
        record({Key::copy, target});
        return true;
    }
    void paste(KeyTarget target) override { record({Key::paste, target}); }
    bool undo(KeyTarget target) override {
        if (target != KeyTarget::ordinary) return false;
        record({Key::undo, target});
        return true;
    }
    void deleteBackward() override { record({Key::deleteBackward, KeyTarget::ordinary}); }
    void moveSelectionEnd(bool backward) override {
        record({backward ? Key::selectionEndBack : Key::selectionEndOn, KeyTarget::ordinary});
    }
    void collapseSelectionToStart() override { record({Key::collapseToStart, KeyTarget::ordinary}); }
    void selectToLineEnd() override { record({Key::selectToLineEnd, KeyTarget::ordinary}); }
    void selectToLineStart() override { record({Key::selectToLineStart, KeyTarget::ordinary}); }
    void moveSelectionEndByLine(bool up) override {
        record({up ? Key::selectionEndUp : Key::selectionEndDown, KeyTarget::ordinary});
    }
    void nudgePointer() override { record({Key::nudgePointer, KeyTarget::ordinary}); }

    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<Key> keys() const {
        std::lock_guard lock(mutex_);
        std::vector<Key> keys;
        for (const auto& event : events_) keys.push_back(event.key);
        return keys;
    }
    // Empties the list only; the handler stays set.
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

private:
    void record(const Event& event) {
        Handler handler;
        {
            std::lock_guard lock(mutex_);
            // Stored before the handler runs, so the handler already finds this event in events().
            events_.push_back(event);
            // Copied here and called after the lock is released: the mutex is not recursive, so a
            // handler that reads events() or posts another key would otherwise deadlock.
            handler = handler_;
        }
        if (handler) handler(event);
    }

    mutable std::mutex mutex_;
    std::vector<Event> events_;
    Handler handler_;
};

}  // namespace platform::input
