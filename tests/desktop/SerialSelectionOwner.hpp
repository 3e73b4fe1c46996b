#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/input/XlibErrors.hpp"

namespace parlox::testing {

// A stand-in program that owns a selection and answers its requests one at
// a time, as a program whose event loop makes each form does: a form may be
// handed over only after a delay (the requests behind it wait meanwhile,
// and so do the chunks of a large answer under way), be refused, or never
// be answered at all; so may the list of its forms (TARGETS). A form sent in
// chunks goes out as a large (INCR) transfer whatever its size. The list
// may also come as something else than a list of atoms. The program may
// copy anew: other forms, taken with the same window, as a program that
// keeps its window does; or take the selection over from another program
// in one instant. It runs on a thread of its own with an X
// connection of its own, and gives the selection up and ends when the
// object goes. A source that includes this
// header includes X11's headers itself, so that it is compiled apart from
// its target's unity batches.
class SerialSelectionOwner {
public:
    // notAList: the list of forms handed over as text (forms: as `given`).
    enum class Answer { given, refused, never, notAList };
    struct Form {
        std::string target;
        std::string bytes;
        double delay = 0;  // seconds before it is handed over
        Answer answer = Answer::given;
        bool inChunks = false;
    };
    struct List {
        double delay = 0;
        Answer answer = Answer::given;
    };

    explicit SerialSelectionOwner(std::vector<Form> forms) : SerialSelectionOwner(std::move(forms), List()) {}
    SerialSelectionOwner(std::vector<Form> forms, List list, std::string selection = "CLIPBOARD")
        : forms_(std::move(forms)), list_(list), selectionName_(std::move(selection)) {
        platform::input::ignoreXlibErrors();
        stop_ = ::eventfd(0, EFD_CLOEXEC);
        copied_ = ::eventfd(0, EFD_CLOEXEC);
        if (stop_ < 0 || copied_ < 0) throw std::runtime_error("eventfd");
        std::promise<bool> owned;
        auto ready = owned.get_future();
        thread_ = std::thread([this, owned = std::move(owned)]() mutable { serve(owned); });
        if (ready.wait_for(std::chrono::seconds(30)) != std::future_status::ready || !ready.get()) {
            stopServing();
            throw std::runtime_error("the stand-in owner did not take the selection");
        }
    }
    ~SerialSelectionOwner() { stopServing(); }
    SerialSelectionOwner(const SerialSelectionOwner&) = delete;
    SerialSelectionOwner& operator=(const SerialSelectionOwner&) = delete;

    // The targets asked for so far, in the order the requests came.
    std::vector<std::string> asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    // How many requests have been answered (handed over or refused) so far.
    size_t answered() const {
        std::lock_guard lock(mutex_);
        return answered_;
    }

    // Copies anew: from now on the selection holds `forms`, listed as `list`
    // says, taken again with the same window. Returns once it is.
    void copy(std::vector<Form> forms) { copy(std::move(forms), List{0, Answer::given}); }
    void copy(std::vector<Form> forms, List list) { take(std::move(forms), list, false); }
    // Takes the selection with `forms` from whoever holds it in one
    // instant, the X server held meanwhile: it is seen given up, and taken
    // by the time anyone can ask who holds it.
    void takeOver(std::vector<Form> forms) { take(std::move(forms), List{0, Answer::given}, true); }

private:
    static constexpr size_t kChunk = 1000;

    struct Transfer {
        Window requestor;
        Atom property;
        Atom type;
        std::string bytes;
        size_t sent = 0;
    };

    void take(std::vector<Form> forms, List list, bool givenUpFirst) {
        std::unique_lock lock(mutex_);
        forms_ = std::move(forms);
        list_ = list;
        givenUpFirst_ = givenUpFirst;
        const uint64_t before = copies_;
        const uint64_t one = 1;
        if (::write(copied_, &one, sizeof one) < 0) throw std::runtime_error("eventfd");
        if (!copiedNow_.wait_for(lock, std::chrono::seconds(30), [&] { return copies_ > before; }))
            throw std::runtime_error("the stand-in owner did not take the selection again");
    }

    void stopServing() {
        if (thread_.joinable()) {
            const uint64_t one = 1;
            if (::write(stop_, &one, sizeof one) < 0) {
                // The thread then ends with the X server.
            }
            thread_.join();
        }
        if (stop_ >= 0) ::close(stop_);
        if (copied_ >= 0) ::close(copied_);
        stop_ = copied_ = -1;
    }

    // Waits `seconds`, or less when the object goes; false then.
    bool pause(double seconds) const {
        pollfd fd{stop_, POLLIN, 0};
        return ::poll(&fd, 1, static_cast<int>(seconds * 1000)) == 0;
    }

    bool stopped() const {
        pollfd fd{stop_, POLLIN, 0};
        return ::poll(&fd, 1, 0) > 0;
    }

    void serve(std::promise<bool>& owned) {
        Display* d = XOpenDisplay(nullptr);
        if (d == nullptr) {
            owned.set_value(false);
            return;
        }
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 0);
        XSelectInput(d, w, PropertyChangeMask);
        const Atom selection = XInternAtom(d, selectionName_.c_str(), False);
        // A real server time for the ownership: that of a change of our own.
        XChangeProperty(d, w, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
        XEvent event;
        do XNextEvent(d, &event);
        while (event.type != PropertyNotify);
        const Time since = event.xproperty.time;
        XSetSelectionOwner(d, selection, w, since);
        const bool owner = XGetSelectionOwner(d, selection) == w;
        owned.set_value(owner);
        if (owner) loop(d, selection, w);
        // Only its own ownership: a program that took the selection keeps it.
        if (XGetSelectionOwner(d, selection) == w) XSetSelectionOwner(d, selection, None, since);
        XDestroyWindow(d, w);
        XCloseDisplay(d);
    }

    void loop(Display* d, Atom selection, Window w) {
        std::vector<Transfer> transfers;
        while (!stopped()) {
            while (XPending(d) > 0 && !stopped()) {
                XEvent event;
                XNextEvent(d, &event);
                if (event.type == SelectionRequest && event.xselectionrequest.selection == selection)
                    request(d, event.xselectionrequest, transfers);
                else if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete)
                    nextChunk(d, event.xproperty, transfers);
            }
            pollfd fds[3] = {{ConnectionNumber(d), POLLIN, 0}, {stop_, POLLIN, 0}, {copied_, POLLIN, 0}};
            ::poll(fds, 3, -1);
            if (fds[2].revents & POLLIN) takeAgain(d, selection, w);
        }
    }

    // A copy anew: the selection taken again, with the same window.
    void takeAgain(Display* d, Atom selection, Window w) {
        uint64_t count = 0;
        if (::read(copied_, &count, sizeof count) < 0) return;
        bool givenUpFirst = false;
        {
            std::lock_guard lock(mutex_);
            givenUpFirst = givenUpFirst_;
        }
        if (givenUpFirst) {
            XGrabServer(d);
            XSetSelectionOwner(d, selection, None, CurrentTime);
        }
        XSetSelectionOwner(d, selection, w, CurrentTime);
        if (givenUpFirst) XUngrabServer(d);
        XSync(d, False);
        std::lock_guard lock(mutex_);
        ++copies_;
        copiedNow_.notify_all();
    }

    void request(Display* d, const XSelectionRequestEvent& req, std::vector<Transfer>& transfers) {
        char* name = XGetAtomName(d, req.target);
        const std::string target = name != nullptr ? name : "";
        if (name != nullptr) XFree(name);
        std::vector<Form> forms;
        List list;
        {
            std::lock_guard lock(mutex_);
            asked_.push_back(target);
            forms = forms_;
            list = list_;
        }
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = d;
        reply.requestor = req.requestor;
        reply.selection = req.selection;
        reply.target = req.target;
        reply.time = req.time;
        reply.property = None;
        if (target == "TARGETS") {
            if (list.answer == Answer::never || !pause(list.delay)) return;
            if (list.answer == Answer::given) {
                std::vector<Atom> atoms{req.target};
                for (const auto& form : forms) atoms.push_back(XInternAtom(d, form.target.c_str(), False));
                XChangeProperty(d, req.requestor, req.property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
                reply.property = req.property;
            } else if (list.answer == Answer::notAList) {
                std::string names;
                for (const auto& form : forms) names += form.target + "\n";
                XChangeProperty(d, req.requestor, req.property, XA_STRING, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(names.data()), static_cast<int>(names.size()));
                reply.property = req.property;
            }
        } else {
            const auto form = std::find_if(forms.begin(), forms.end(),
                                           [&](const Form& f) { return f.target == target; });
            if (form != forms.end()) {
                if (form->answer == Answer::never || !pause(form->delay)) return;
                if (form->answer == Answer::given || form->answer == Answer::notAList) {
                    if (form->inChunks) {
                        const long size = static_cast<long>(form->bytes.size());
                        XSelectInput(d, req.requestor, PropertyChangeMask);
                        XChangeProperty(d, req.requestor, req.property, XInternAtom(d, "INCR", False), 32,
                                        PropModeReplace, reinterpret_cast<const unsigned char*>(&size), 1);
                        transfers.push_back(Transfer{req.requestor, req.property, req.target, form->bytes});
                    } else {
                        XChangeProperty(d, req.requestor, req.property, req.target, 8, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(form->bytes.data()),
                                        static_cast<int>(form->bytes.size()));
                    }
                    reply.property = req.property;
                }
            }
        }
        XSendEvent(d, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(d);
        std::lock_guard lock(mutex_);
        ++answered_;
    }

    // The requestor took the last chunk of a transfer: the next one, an
    // empty one at the end.
    static void nextChunk(Display* d, const XPropertyEvent& deleted, std::vector<Transfer>& transfers) {
        for (auto it = transfers.begin(); it != transfers.end(); ++it) {
            if (it->requestor != deleted.window || it->property != deleted.atom) continue;
            const size_t n = std::min(kChunk, it->bytes.size() - it->sent);
            XChangeProperty(d, it->requestor, it->property, it->type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(it->bytes.data() + it->sent),
                            static_cast<int>(n));
            it->sent += n;
            if (n == 0) transfers.erase(it);
            XFlush(d);
            return;
        }
    }

    std::vector<Form> forms_;  // guarded by mutex_, as list_
    List list_;
    const std::string selectionName_;
    int stop_ = -1;
    int copied_ = -1;  // written when the owner is to take the selection again
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable copiedNow_;
    bool givenUpFirst_ = false;  // the next copy takes the selection over
    uint64_t copies_ = 0;
    size_t answered_ = 0;
    std::vector<std::string> asked_;
};

}  // namespace parlox::testing
