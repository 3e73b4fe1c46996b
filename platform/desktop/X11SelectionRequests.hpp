#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace platform::desktop {

// The conversion requests a selection reader has out, each on a property of
// its own, so that every answer is known for what it answers. The
// properties come from a small set used over and over (the X server keeps
// every atom name it is given for good): one is taken again only once the
// answer to its last request has come and been let go, a large answer's
// last chunk included. An answer is matched by its property and target, a
// refusal (which names no property) by its target, the oldest request
// first, as an owner answers in turn. No X calls here: the reader makes
// them.
class X11SelectionRequests {
public:
    using Atom = unsigned long;
    using Window = unsigned long;

    explicit X11SelectionRequests(std::vector<Atom> properties);

    // A request of read `read`, made for save `save` (the reads of one
    // snapshot, one after another), for `target` from the owner window
    // `owner`: the property it goes out on, and whether it must be sent. An
    // earlier read's request of the same save for the same target from the
    // same owner, still unanswered, is taken over rather than sent again;
    // one of an earlier save never is: its answer, however late, tells what
    // the selection held then. None when every property still waits for an
    // answer.
    struct Asked {
        Atom property = 0;
        bool send = true;
    };
    std::optional<Asked> ask(uint64_t read, uint64_t save, Atom target, Window owner);

    // The request that an answer for `target` on `property` (0: refused)
    // answers: its read and its property, which stays taken until
    // release() or drain(). A refusal goes to the oldest request for its
    // target of save `save` (the one under way), else to the oldest of
    // all: a request of an earlier save may never be answered (its owner
    // was killed). None when it answers none of ours.
    struct Answered {
        uint64_t read = 0;
        Atom property = 0;
    };
    std::optional<Answered> answer(Atom target, Atom property, uint64_t save = 0);

    // An answer in chunks that its read no longer wants: its property stays
    // taken while the chunks come, each let go, until release() after the last.
    void drain(Atom property);
    bool draining(Atom property) const;
    // The answer on `property` has been taken or let go: the property is free again.
    void release(Atom property);
    // Requests to owners that are gone will never be answered: their
    // properties are free again. `gone` tells whether a window is gone.
    void forgetOwnersGone(const std::function<bool(Window)>& gone);
    // Forgets every request: their answers go to a window that is no longer read.
    void forgetAll();

private:
    enum class State { free, asked, answered, draining };
    struct Request {
        Atom property = 0;
        State state = State::free;
        Atom target = 0;
        Window owner = 0;
        uint64_t read = 0;
        uint64_t save = 0;
        uint64_t order = 0;  // when it went out, to match refusals oldest first
    };
    Request* find(Atom property);
    const Request* find(Atom property) const;

    std::vector<Request> requests_;
    size_t next_ = 0;  // where the search for a free property starts: each is used in turn
    uint64_t sent_ = 0;
};

}  // namespace platform::desktop
