/*
 * Keeps a table with one record per property, whose state goes from free to asked, then answered,
 * possibly draining, and back to free. ask() takes a record, answer() finds the one an incoming
 * reply belongs to, and the caller then has to call release(), at once or after drain(), before
 * that property can carry another request. The table is filled in the constructor and never
 * resized, so pointers from find() stay valid.
 */
#include "platform/desktop/X11SelectionRequests.hpp"

namespace platform::desktop {

X11SelectionRequests::X11SelectionRequests(std::vector<Atom> properties) {
    for (const Atom property : properties) requests_.push_back(Request{property});
}

X11SelectionRequests::Request* X11SelectionRequests::find(Atom property) {
    for (auto& request : requests_)
        if (request.property == property) return &request;
    return nullptr;
}

const X11SelectionRequests::Request* X11SelectionRequests::find(Atom property) const {
    for (const auto& request : requests_)
        if (request.property == property) return &request;
    return nullptr;
}

std::optional<X11SelectionRequests::Asked> X11SelectionRequests::ask(uint64_t read, uint64_t save, Atom target,
                                                                     Window owner) {
    // The owner answers an unanswered request before a new one: waiting for
    // it costs nothing, and within one save its answer is what this read
    // asks for.
    Request* earlier = nullptr;
    for (auto& request : requests_)
        if (request.state == State::asked && request.save == save && request.read != read &&
            request.target == target && request.owner == owner &&
            (earlier == nullptr || request.order < earlier->order))
            earlier = &request;
    if (earlier != nullptr) {
        // Only the reader changes. The order stays that of the original sending, so a refusal is
        // still matched by when the request went out.
        earlier->read = read;
        return Asked{earlier->property, false};
    }
    for (size_t i = 0; i < requests_.size(); ++i) {
        // With four records and next_ at 3, the search tries 3, 0, 1, 2; if 0 is the first free
        // one, next_ becomes 1. An empty table skips the loop, so the modulo never divides by
        // zero.
        Request& request = requests_[(next_ + i) % requests_.size()];
        if (request.state != State::free) continue;
        next_ = (next_ + i + 1) % requests_.size();
        request = Request{request.property, State::asked, target, owner, read, save, ++sent_};
        return Asked{request.property, true};
    }
    return std::nullopt;
}

std::optional<X11SelectionRequests::Answered> X11SelectionRequests::answer(Atom target, Atom property,
                                                                           uint64_t save) {
    Request* answered = nullptr;
    // Picks between candidates for a refusal. With order 3 from save 6 and order 5 from save 7,
    // save 7 selects order 5, while save 0 selects order 3.
    const auto earlier = [&](const Request& request) {
        if (answered == nullptr) return true;
        // The save under way first.
        const bool current = save != 0 && request.save == save, answeredCurrent = save != 0 && answered->save == save;
        if (current != answeredCurrent) return current;
        return request.order < answered->order;
    };
    for (auto& request : requests_) {
        if (request.state != State::asked || request.target != target) continue;
        if (property != 0 ? request.property == property : earlier(request)) answered = &request;
    }
    if (answered == nullptr) return std::nullopt;
    // Leaving the asked state means a second answer on this property matches nothing until it is
    // released and asked again.
    answered->state = State::answered;
    return Answered{answered->read, answered->property};
}

void X11SelectionRequests::drain(Atom property) {
    if (Request* request = find(property)) request->state = State::draining;
}

bool X11SelectionRequests::draining(Atom property) const {
    const Request* request = find(property);
    return request != nullptr && request->state == State::draining;
}

void X11SelectionRequests::release(Atom property) {
    // Overwriting the whole record also clears the old read, save and owner, keeping just the
    // property.
    if (Request* request = find(property)) *request = Request{property};
}

void X11SelectionRequests::forgetOwnersGone(const std::function<bool(Window)>& gone) {
    for (auto& request : requests_)
        if (request.state != State::free && gone(request.owner)) request = Request{request.property};
}

void X11SelectionRequests::forgetAll() {
    for (auto& request : requests_) request = Request{request.property};
}

}  // namespace platform::desktop
