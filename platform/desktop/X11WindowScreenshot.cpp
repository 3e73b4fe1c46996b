/*
 * Lists the viewable X11 windows and turns one window's own pixels into a scaled RGBA image, which
 * can then be stored as a JPEG. Listing and capturing share one X connection, opened on first use
 * and guarded by the mutex, and the contents reader is built on that same connection. When the
 * connection is found lost, both objects are dropped and the call throws, so a later call starts
 * afresh. Writing a JPEG uses neither the connection nor the mutex.
 */
#include "platform/desktop/X11WindowScreenshot.hpp"

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <cmath>

#include "platform/desktop/DesktopError.hpp"
#include "platform/desktop/X11Desktop.hpp"
#include "platform/desktop/X11WindowContents.hpp"
#include "platform/foundation/FileManager.hpp"
#include "platform/input/SessionType.hpp"
#include "platform/log/SystemLog.hpp"

namespace platform::desktop {

namespace {

const SystemLogger& log() {
    static const SystemLogger logger("Parlox", "screenshot");
    return logger;
}

}  // namespace

// Constructor and destructor are defined here because the header only forward-declares the classes
// held by unique_ptr, and deleting them needs their full definitions.
X11WindowScreenshot::X11WindowScreenshot() = default;
X11WindowScreenshot::~X11WindowScreenshot() = default;

// Call with mutex_ held. If the constructor throws, desktop_ stays empty and the next call tries
// again.
X11Desktop* X11WindowScreenshot::desktop() {
    if (!desktop_) desktop_ = std::make_unique<X11Desktop>();
    return desktop_.get();
}

void X11WindowScreenshot::requireConnection() {
    if (!desktop()->connectionLost()) return;
    // Dropped, so the next call connects afresh: a server that dropped only
    // this client, or came back, gives pictures again.
    contents_.reset();
    // Goes after contents_, which holds the display pointer taken from this object.
    desktop_.reset();
    throw DesktopError(DesktopError::Kind::unavailable, "the X server closed the connection");
}

WindowPixels X11WindowScreenshot::windowPixels(uint32_t window) {
    try {
        if (!contents_) contents_ = std::make_unique<X11WindowContents>(desktop()->display());
        // May wait up to repaintLimit for the window's program to draw, with mutex_ held by
        // capture(), so a listing from another thread waits as well.
        return contents_->read(window, repaintLimit);
    } catch (const DesktopError&) {
        // A connection that broke on the way is the reason, not what failed after it.
        requireConnection();
        throw;
    }
}

bool X11WindowScreenshot::isCaptureAllowed() {
    if (input::isWaylandSession()) {
        static std::once_flag logged;
        std::call_once(logged, [] { log().error("Wayland session: window pictures need X11"); });
        return false;
    }
    std::lock_guard lock(mutex_);
    try {
        // Opening the connection is the test itself; it is kept for the calls that follow.
        desktop();
        return true;
    } catch (const DesktopError&) {
        return false;
    }
}

bool X11WindowScreenshot::requestCaptureAccess() { return isCaptureAllowed(); }

std::vector<CapturableWindow> X11WindowScreenshot::capturableWindows() {
    std::lock_guard lock(mutex_);
    std::vector<CapturableWindow> out;
    const auto windows = desktop()->windowsFrontToBack();
    // A broken connection lists nothing, which is not the same as no window.
    requireConnection();
    for (const auto& window : windows) {
        if (!window.viewable) continue;
        out.push_back(CapturableWindow{static_cast<uint32_t>(window.id), window.frame, 1.0});
    }
    return out;
}

Image X11WindowScreenshot::capture(const CapturableWindow& window, int width, int height) {
    std::lock_guard lock(mutex_);
    if (width <= 0 || height <= 0) throw DesktopError(DesktopError::Kind::failed, "empty picture size");
    requireConnection();
    const WindowPixels own = windowPixels(window.windowNumber);
    // The image wraps the pixels of `own` without copying, so `own` has to outlive it. Each
    // 0xffRRGGBB word is already in the RGB32 layout.
    const QImage source(reinterpret_cast<const uchar*>(own.pixels.data()), own.width, own.height, own.width * 4,
                        QImage::Format_RGB32);
    // Proportions are not kept: an 800x600 window asked for at 400x400 comes out squeezed.
    // RGBA8888 gives the byte order that Image::rgba holds.
    const QImage scaled = source.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_RGBA8888);
    Image out;
    out.width = scaled.width();
    out.height = scaled.height();
    out.rgba.resize(static_cast<size_t>(out.width) * out.height * 4);
    // Copied row by row, so the result is packed at width * 4 bytes whatever row stride Qt uses.
    for (int y = 0; y < out.height; ++y)
        std::copy_n(scaled.constScanLine(y), out.width * 4, out.rgba.data() + static_cast<size_t>(y) * out.width * 4);
    return out;
}

void X11WindowScreenshot::writeJPEG(const Image& image, const std::filesystem::path& path, double quality) {
    // QImage reads the buffer without knowing its length, so the size is checked first: a 100x50
    // picture needs at least 20000 bytes.
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() < static_cast<size_t>(image.width) * image.height * 4)
        throw DesktopError(DesktopError::Kind::fileWriteFailed, path.string() + ": no picture");
    const QImage picture(image.rgba.data(), image.width, image.height, image.width * 4, QImage::Format_RGBA8888);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Quality runs from 0 to 1 and is clamped before scaling: 0.85 gives 85, 1.7 gives 100.
    const int q = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
    // JPEG has no alpha channel, hence RGB888. Encoding goes to memory, so a failure here happens
    // before the file is touched.
    if (!picture.convertToFormat(QImage::Format_RGB888).save(&buffer, "JPG", q))
        throw DesktopError(DesktopError::Kind::fileWriteFailed, path.string() + ": JPEG encoding failed");
    try {
        FileManager::writeAtomically(path, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), 0600);
    } catch (const std::exception& e) {
        throw DesktopError(DesktopError::Kind::fileWriteFailed, path.string() + ": " + e.what());
    }
}

}  // namespace platform::desktop
