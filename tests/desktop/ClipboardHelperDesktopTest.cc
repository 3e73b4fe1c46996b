// The clipboard helper keeps serving the user's clipboard, often for hours,
// whatever the programs that ask for it do: one that is gone before its
// answer ends only that answer.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/desktop/ClipboardOwnerProcess.hpp"
#include "platform/desktop/X11Selection.hpp"
#include "platform/foundation/UniqueFd.hpp"
#include "platform/input/XlibErrors.hpp"
#include "tests/desktop/DesktopSession.hpp"

namespace {

using platform::desktop::ClipboardOwnerProcess;
using platform::desktop::SelectionData;
using parlox::testing::eventually;
using namespace std::chrono_literals;

// Larger than the helper hands over in one go: it goes out in chunks.
std::string large() {
    std::string bytes(5 * 1024 * 1024, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + 1);
    return bytes;
}

// A program that asks for one of the clipboard's forms through a window of
// its own and closes that window before the answer: at once, or once the
// first chunk of a large answer has come (taking it asks for the next).
class GoneRequester {
public:
    GoneRequester() : display_(XOpenDisplay(nullptr)) {
        platform::input::ignoreXlibErrors();
        if (display_ == nullptr) throw std::runtime_error("no display");
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(display_, window_, PropertyChangeMask);
    }
    ~GoneRequester() { XCloseDisplay(display_); }
    GoneRequester(const GoneRequester&) = delete;
    GoneRequester& operator=(const GoneRequester&) = delete;

    void askAndGo(const char* target) {
        ask(target);
        XDestroyWindow(display_, window_);
        XSync(display_, False);
    }

    // False when the first chunk does not come.
    bool askTakeTheFirstChunkAndGo(const char* target) {
        ask(target);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type != SelectionNotify) continue;
                if (event.xselection.property == None) return false;
                XDeleteProperty(display_, window_, property_);
                XDestroyWindow(display_, window_);
                XSync(display_, False);
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

private:
    void ask(const char* target) {
        property_ = XInternAtom(display_, "PARLOX_GONE", False);
        XConvertSelection(display_, XInternAtom(display_, "CLIPBOARD", False), XInternAtom(display_, target, False),
                          property_, window_, CurrentTime);
        XFlush(display_);
    }

    Display* display_;
    Window window_ = 0;
    Atom property_ = 0;
};

TEST(ClipboardHelper, GoesOnServingWhenAProgramThatAskedIsGoneBeforeItsAnswer) {
    struct Case {
        const char* name;
        bool inChunks;
    };
    for (const Case& c : {Case{"gone before the answer", false}, Case{"gone between two chunks", true}}) {
        SCOPED_TRACE(c.name);
        auto forms = platform::desktop::textForms("texto del usuario");
        const std::string bytes = large();
        forms.push_back(SelectionData{"image/png", "image/png", 8, {bytes.begin(), bytes.end()}});
        auto helper = ClipboardOwnerProcess::start(forms);
        {
            GoneRequester program;
            if (c.inChunks)
                ASSERT_TRUE(program.askTakeTheFirstChunkAndGo("image/png"));
            else
                program.askAndGo("UTF8_STRING");
        }
        // Every request the helper had by now has been served.
        helper->markPasteKey();
        EXPECT_TRUE(helper->stillOwner());
        platform::desktop::X11SelectionReader reader("CLIPBOARD");
        EXPECT_EQ(reader.text(), "texto del usuario");
        EXPECT_TRUE(helper->stillOwner());
        helper->quit();
        EXPECT_TRUE(eventually([&] { return reader.owner() == 0; }));
    }
}

// Serving the user's clipboard for hours, the helper reports every read
// while nobody reads the reports: a full pipe (made small here) must not
// stop it serving.
TEST(ClipboardHelper, GoesOnServingWhenNobodyReadsItsReports) {
    auto helper = ClipboardOwnerProcess::start(platform::desktop::textForms("texto del usuario"));
    const std::string reports = "/proc/" + std::to_string(helper->pid()) + "/fd/1";
    const platform::UniqueFd pipe(::open(reports.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(pipe.get() >= 0);
    ASSERT_GE(::fcntl(pipe.get(), F_SETPIPE_SZ, 4096), 0);
    platform::desktop::X11SelectionReader reader("CLIPBOARD");
    // Each read reports "TAKEN <pid>": far more than the pipe holds.
    int served = 0;
    while (served < 1000 && reader.read("UTF8_STRING")) ++served;
    EXPECT_EQ(served, 1000);
    helper->quit();
}

}  // namespace
