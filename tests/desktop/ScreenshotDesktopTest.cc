/*
 * Checks pictures of single windows on a live X desktop: that another window's pixels stay out of
 * them, that a stopped program or a closed connection ends in a reported failure, and that the
 * JPEG on disk is private. A field program supplies the target, a pure blue window covers it, and
 * pixel counts on the picture tell whether the cover leaked in. Order matters in the set-up: the
 * compositing manager starts before the windows, and a ConnectionCutter must exist before the
 * connection it is to cut.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <set>

#include <QImage>

#include "app/Context/ScreenContext.hpp"
#include "app/Support/ScreenContextConsent.hpp"
#include "platform/desktop/DesktopError.hpp"
#include "platform/desktop/X11WindowScreenshot.hpp"
#include "platform/desktop/X11Workspace.hpp"
#include "platform/log/SystemLog.hpp"
#include "tests/desktop/DesktopSession.hpp"
#include "tests/desktop/CompositingManager.hpp"
#include "tests/support/StandardDefaults.hpp"

// After the toolkit's headers: Xlib's macros would clash with them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

using namespace platform;
using platform::desktop::DesktopError;
using platform::desktop::X11WindowScreenshot;
using parlox::testing::CompositingManager;
using parlox::testing::LogLines;
using parlox::testing::TemporaryFolder;
using parlox::testing::TextFieldProgram;
using parlox::testing::eventually;

namespace {

// Has to be a colour that the field's window does not show itself, as the tests count its pixels
// to find the cover.
constexpr unsigned long blue = 0x0000ff;

// The screen's pixel at a point, as 0xRRGGBB on the test desktop's 24-bit screen.
unsigned long screenPixel(int x, int y) {
    Display* display = XOpenDisplay(nullptr);
    // Zero is also the value of black, so a failed read looks like a black pixel; a wait for blue
    // is not ended by it.
    if (display == nullptr) return 0;
    unsigned long pixel = 0;
    if (XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap)) {
        // A 24-bit screen commonly stores a pixel in 32 bits; the mask drops the spare byte so
        // that the value compares equal to an 0xRRGGBB colour.
        pixel = XGetPixel(image, 0, 0) & 0xffffff;
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return pixel;
}

// Another program's window of one colour above every other, over `area`,
// while the object lives; ready once the screen shows it.
class CoveringWindow {
public:
    CoveringWindow(const Rect& area, unsigned long rgb) : display_(XOpenDisplay(nullptr)) {
        if (display_ == nullptr) throw std::runtime_error("no X display");
        XSetWindowAttributes attributes{};
        // Keeps the window manager from placing, framing or restacking the window, so it lies
        // exactly over the area asked for.
        attributes.override_redirect = True;
        attributes.background_pixel = rgb;
        const Window window = XCreateWindow(
            display_, DefaultRootWindow(display_), static_cast<int>(area.x), static_cast<int>(area.y),
            static_cast<unsigned>(area.width), static_cast<unsigned>(area.height), 0, CopyFromParent, InputOutput,
            CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(display_, window);
        XSync(display_, False);
        // Mapping alone does not prove that the colour is visible, since a compositing manager
        // paints the screen later. The middle pixel is therefore polled, for up to ten seconds,
        // before a test may take its picture.
        const int x = static_cast<int>(area.midX()), y = static_cast<int>(area.midY());
        if (!eventually([&] { return screenPixel(x, y) == rgb; }, std::chrono::seconds(10)))
            throw std::runtime_error("the covering window never showed");
    }
    // The window is never destroyed by name: closing the connection makes the server destroy what
    // was created on it.
    ~CoveringWindow() { XCloseDisplay(display_); }
    CoveringWindow(const CoveringWindow&) = delete;
    CoveringWindow& operator=(const CoveringWindow&) = delete;

private:
    Display* display_;
};

// Works on RGBA bytes, with margins instead of an exact match: (0, 0, 255) counts as blue, while
// white fails because its red and green are 255 too.
bool isBlue(const desktop::Image& image, size_t pixel) {
    const uint8_t* p = image.rgba.data() + pixel * 4;
    return p[2] > 150 && p[0] < 100 && p[1] < 100;
}

size_t bluePixels(const desktop::Image& image) {
    size_t count = 0;
    for (size_t i = 0; i < image.rgba.size() / 4; ++i) count += isBlue(image, i) ? 1 : 0;
    return count;
}

// Pixels that differ clearly between two pictures of one size.
size_t differentPixels(const desktop::Image& a, const desktop::Image& b) {
    // A pixel counts once, however many of its channels differ, and alpha is ignored. A channel
    // going from 100 to 140 is still the same, to 141 is not. The loop ends with the shorter
    // picture, so callers must compare the sizes first.
    size_t count = 0;
    for (size_t i = 0; i + 3 < a.rgba.size() && i + 3 < b.rgba.size(); i += 4)
        for (size_t c = 0; c < 3; ++c)
            if (std::abs(int(a.rgba[i + c]) - int(b.rgba[i + c])) > 40) {
                ++count;
                break;
            }
    return count;
}

// Has the X server close the connections this process opens while the
// object lives, as it does when it ends.
class ConnectionCutter {
public:
    ConnectionCutter() : display_(XOpenDisplay(nullptr)) {
        if (display_ == nullptr) throw std::runtime_error("no X display");
        // Taken after display_ is open, so the cutter's own connection is in the set and is never
        // cut.
        before_ = clientsOfThisProcess();
    }
    ~ConnectionCutter() { XCloseDisplay(display_); }
    ConnectionCutter(const ConnectionCutter&) = delete;
    ConnectionCutter& operator=(const ConnectionCutter&) = delete;

    // How many it closed.
    size_t cutNewConnections() {
        size_t cut = 0;
        for (const XID client : clientsOfThisProcess())
            if (before_.count(client) == 0) {
                // Any id in a client's range names that client, so its resource base is enough to
                // close the whole connection.
                XKillClient(display_, client);
                ++cut;
            }
        // The kill requests are only buffered until now; after this the server has handled them,
        // and the caller's next use of a cut connection meets the closure.
        XSync(display_, False);
        return cut;
    }

private:
    // Each client's resource base, as the X server lists them.
    std::set<XID> clientsOfThisProcess() {
        std::set<XID> out;
        int count = 0;
        XResClient* clients = nullptr;
        if (!XResQueryClients(display_, &count, &clients)) return out;
        for (int i = 0; i < count; ++i) {
            // The client list carries no process ids, so each client is asked about separately
            // through its resource base.
            XResClientIdSpec spec{clients[i].resource_base, XRES_CLIENT_ID_PID_MASK};
            long values = 0;
            XResClientIdValue* ids = nullptr;
            // A client may disconnect between the listing and this question; it is then left out
            // and the rest are still examined.
            if (XResQueryClientIds(display_, 1, &spec, &values, &ids) != Success) continue;
            for (long v = 0; v < values; ++v)
                if (XResGetClientPid(&ids[v]) == ::getpid()) out.insert(clients[i].resource_base);
            XResClientIdsDestroy(values, ids);
        }
        XFree(clients);
        return out;
    }

    Display* display_;
    std::set<XID> before_;
};

// A text field's window, found as the window-picture code finds it.
struct TargetWindow {
    std::unique_ptr<TextFieldProgram> program;
    desktop::CapturableWindow window;

    // Failures throw because gtest's ASSERT macros return from the function and cannot be used in
    // a constructor; the exception fails the test that wanted the window.
    explicit TargetWindow(TextFieldProgram::Toolkit toolkit = TextFieldProgram::Toolkit::qt) {
        TextFieldProgram::Options options{toolkit, "", "hola mundo\nsegunda línea"};
        options.widget = TextFieldProgram::Widget::plainMultiLine;
        if (toolkit == TextFieldProgram::Toolkit::qt) {
            options.width = 480;
            options.height = 320;
        }
        program = std::make_unique<TextFieldProgram>(options);
        desktop::X11Workspace workspace;
        X11WindowScreenshot screenshot;
        const auto windows = workspace.windowList();
        // Two lists are joined here: the workspace knows which process owns a window, the
        // screenshot knows what can be captured, and windowNumber links them.
        const auto own = std::find_if(windows.begin(), windows.end(), [&](const desktop::WindowInfo& w) {
            return w.ownerProcessId == program->pid() && w.layer == 0;
        });
        if (own == windows.end()) throw std::runtime_error("the field's window is not listed");
        for (const auto& w : screenshot.capturableWindows())
            if (w.windowNumber == own->windowNumber) window = w;
        // Still zero means that the loop above matched nothing.
        if (window.windowNumber == 0) throw std::runtime_error("the field's window cannot be captured");
    }
    int width() const { return static_cast<int>(window.frame.width); }
    int height() const { return static_cast<int>(window.frame.height); }
    // The middle half of the window.
    Rect middle() const { return window.frame.insetBy(window.frame.width / 4, window.frame.height / 4); }
};

// With and without a compositing manager.
class CoveredWindowPicture : public ::testing::TestWithParam<bool> {};
// The same, for each toolkit's program.
class CoveredProgramPicture : public ::testing::TestWithParam<std::tuple<bool, TextFieldProgram::Toolkit>> {};

TEST_P(CoveredProgramPicture, HoldsOnlyTheWindowsOwnPixels) {
    // Declared first so that it is running when the field's window appears and is destroyed only
    // after the cover and the field.
    std::optional<CompositingManager> compositor;
    if (std::get<0>(GetParam())) compositor.emplace();
    TargetWindow target(std::get<1>(GetParam()));
    X11WindowScreenshot screenshot;
    const auto alone = screenshot.capture(target.window, target.width(), target.height());
    // Blue in the uncovered picture would make the later count worthless, so the test stops here.
    ASSERT_EQ(bluePixels(alone), 0u);

    // For a frame of 480 by 320 the cover is 240 by 160, or 38400 of 153600 pixels: far too many
    // to pass for a caret.
    CoveringWindow cover(target.middle(), blue);
    const auto covered = screenshot.capture(target.window, target.width(), target.height());
    // Sizes come first because differentPixels() overlooks whatever one picture has beyond the
    // other. The limit below is one pixel in a hundred: at 480 by 320, fewer than 1536 may differ.
    ASSERT_EQ(covered.width, target.width());
    ASSERT_EQ(covered.height, target.height());
    EXPECT_EQ(bluePixels(covered), 0u);
    // The same picture as uncovered, but for the blinking caret.
    EXPECT_LT(differentPixels(alone, covered), covered.rgba.size() / 4 / 100);
}

// Gives four cases, named by both parameters: false with gtk becomes NoCompositorGtk.
INSTANTIATE_TEST_SUITE_P(Desktop, CoveredProgramPicture,
                         ::testing::Combine(::testing::Values(false, true),
                                            ::testing::Values(TextFieldProgram::Toolkit::qt,
                                                              TextFieldProgram::Toolkit::gtk)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "Compositor" : "NoCompositor") +
                                    (std::get<1>(info.param) == TextFieldProgram::Toolkit::qt ? "Qt" : "Gtk");
                         });

// A stopped program cannot draw what was covered: without a compositing
// manager keeping its contents there is no picture (and the log says why);
// with one, the kept contents are the picture.
TEST_P(CoveredWindowPicture, OfAStoppedProgramIsItsKeptContentsOrNone) {
    std::optional<CompositingManager> compositor;
    if (GetParam()) compositor.emplace();
    TargetWindow target;
    auto workspace = std::make_shared<desktop::X11Workspace>();
    auto screenshot = std::make_shared<X11WindowScreenshot>();
    parlox::testing::StandardDefaults saidYes(nlohmann::json{{Parlox::ScreenContextConsent::key, true}});
    Parlox::ScreenContext screen(workspace, screenshot);

    // From here the program handles no expose events, so it cannot repaint anything the cover
    // hides.
    ASSERT_EQ(::kill(target.program->pid(), SIGSTOP), 0);
    // The destructor also runs when an ASSERT returns early. Being declared after target, it wakes
    // the program before target is torn down.
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{target.program->pid()};
    // Uncovered, what the screen shows is the window's own.
    EXPECT_TRUE(screen.capture(target.program->pid()));

    CoveringWindow cover(target.middle(), blue);
    LogLines log;
    const auto picture = screen.capture(target.program->pid());
    if (GetParam()) {
        ASSERT_TRUE(picture);
        // The picture arrives as a JPEG file, and its compression shifts colours, so blue is again
        // judged by thresholds. The first blue pixel ends the test, which avoids a message for
        // each one.
        QImage written;
        ASSERT_TRUE(written.load(QString::fromStdString(picture->file().string()), "JPG"));
        for (int y = 0; y < written.height(); ++y)
            for (int x = 0; x < written.width(); ++x) {
                const QRgb p = written.pixel(x, y);
                ASSERT_FALSE(qBlue(p) > 150 && qRed(p) < 100 && qGreen(p) < 100) << "blue at " << x << "," << y;
            }
    } else {
        EXPECT_EQ(picture, nullptr);
        EXPECT_TRUE(log.containsPrefix("Captura fallida: "));
    }
}

INSTANTIATE_TEST_SUITE_P(Desktop, CoveredWindowPicture, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Compositor" : "NoCompositor"; });

TEST(WindowPicture, FrontWindowOfTheFocusedProgramIsWrittenAsAPrivateJpeg) {
    TextFieldProgram field({TextFieldProgram::Toolkit::qt, "", "hola mundo"});
    desktop::X11Workspace workspace;
    X11WindowScreenshot screenshot;
    ASSERT_TRUE(screenshot.isCaptureAllowed());
    const auto front = workspace.frontmostApplication();
    ASSERT_TRUE(front);

    const auto windows = workspace.windowList();
    const auto own = std::find_if(windows.begin(), windows.end(), [&](const desktop::WindowInfo& w) {
        return w.ownerProcessId == front->processIdentifier && w.layer == 0;
    });
    ASSERT_NE(own, windows.end());
    const auto capturable = screenshot.capturableWindows();
    const auto window = std::find_if(capturable.begin(), capturable.end(), [&](const desktop::CapturableWindow& w) {
        return w.windowNumber == own->windowNumber;
    });
    ASSERT_NE(window, capturable.end());
    // Both classes must report the same frame, as callers pick a window from one list and capture
    // it from the other.
    EXPECT_EQ(window->frame, own->frame);
    EXPECT_EQ(window->scale, 1.0);

    // Half size, as a caller scaling a large window down would ask.
    const int width = static_cast<int>(window->frame.width / 2), height = static_cast<int>(window->frame.height / 2);
    const auto image = screenshot.capture(*window, width, height);
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    // Four bytes a pixel and no padding at the row ends; the pixel helpers above index on that
    // basis.
    ASSERT_EQ(image.rgba.size(), static_cast<size_t>(width) * height * 4);

    TemporaryFolder folder;
    const auto path = folder / "ventana.jpg";
    screenshot.writeJPEG(image, path, 0.8);
    QImage written;
    ASSERT_TRUE(written.load(QString::fromStdString(path.string()), "JPG"));
    EXPECT_EQ(written.size(), QSize(width, height));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask leaves the permission bits alone: the owner may read and write, nobody else
    // anything.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The picture is of the window, not of an empty screen: it has more than one colour.
    bool varied = false;
    for (int y = 0; y < written.height() && !varied; ++y)
        for (int x = 0; x < written.width() && !varied; ++x) varied = written.pixel(x, y) != written.pixel(0, 0);
    EXPECT_TRUE(varied);
}

// The X server closes the connection of the window pictures (as when it
// ends): listing the windows says so instead of finding none, a capture
// too, the dictation goes on without a picture and the log says why; this
// process lives on, and the next call connects again.
TEST(WindowPicture, AConnectionTheServerClosedIsReportedNotTakenForNoWindows) {
    TargetWindow target;
    auto workspace = std::make_shared<desktop::X11Workspace>();
    ASSERT_FALSE(workspace->windowList().empty());  // its own connection stays
    // Stands between the two connections on purpose: the workspace's is already open and is
    // spared, the screenshot's comes later and counts as new.
    ConnectionCutter cutter;
    auto screenshot = std::make_shared<X11WindowScreenshot>();
    parlox::testing::StandardDefaults saidYes(nlohmann::json{{Parlox::ScreenContextConsent::key, true}});
    Parlox::ScreenContext screen(workspace, screenshot);
    ASSERT_TRUE(screen.capture(target.program->pid()));
    // Exactly one, which also shows that the screenshot keeps a single connection open between
    // calls.
    ASSERT_EQ(cutter.cutNewConnections(), 1u);

    const DesktopError closed(DesktopError::Kind::unavailable, "the X server closed the connection");
    // Passes only if the call throws a DesktopError with the same description; any other exception
    // leaves the lambda and fails the test.
    auto expectClosed = [&](const std::function<void()>& call, const char* what) {
        try {
            call();
            ADD_FAILURE() << what << " went through a closed connection";
        } catch (const DesktopError& e) {
            EXPECT_EQ(e.description(), closed.description()) << what;
        }
    };
    expectClosed([&] { screenshot->capturableWindows(); }, "a listing");
    // The failed call has dropped the dead connection, so this one opens another, which is the
    // connection cut next.
    EXPECT_FALSE(screenshot->capturableWindows().empty()) << "no new connection after a dropped one";

    ASSERT_EQ(cutter.cutNewConnections(), 1u);
    expectClosed([&] { screenshot->capture(target.window, 5, 5); }, "a capture");
    EXPECT_EQ(screenshot->capture(target.window, 5, 5).width, 5);

    ASSERT_EQ(cutter.cutNewConnections(), 1u);
    {
        LogLines log;
        // Through ScreenContext the same failure becomes a null picture and a log line, not an
        // exception.
        EXPECT_EQ(screen.capture(target.program->pid()), nullptr);
        EXPECT_TRUE(log.containsPrefix("Captura fallida: " + closed.description()));
    }
    EXPECT_TRUE(screen.capture(target.program->pid()));
}

TEST(WindowPicture, UnwritablePlaceAndVanishedWindowThrow) {
    X11WindowScreenshot screenshot;
    // Two by two pixels at four bytes each make the 16 bytes: a valid image, so that only the
    // missing folder can be at fault.
    desktop::Image image{2, 2, std::vector<uint8_t>(16, 200)};
    try {
        screenshot.writeJPEG(image, "/nonexistent-folder/ventana.jpg", 0.8);
        FAIL() << "missing folder accepted";
    } catch (const DesktopError& e) {
        EXPECT_EQ(e.kind(), DesktopError::Kind::fileWriteFailed);
    }
    // Xlib's default handler ends the process on a protocol error, so asking for a window that is
    // gone has to surface as an exception instead.
    EXPECT_THROW(screenshot.capture(desktop::CapturableWindow{1, Rect{-500, -500, 10, 10}, 1}, 5, 5), DesktopError);
}

}  // namespace
