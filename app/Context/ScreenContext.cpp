/*
 * Takes one picture of an application's front window and stores it as a JPEG that lives as long as
 * somebody holds it. capture checks the permission, takes a window number from the workspace's
 * list, looks the same number up among the capturable windows, sizes the picture and passes the
 * image to write. A missing permission or window gives null, and an exception from the screenshot
 * or file steps is logged and gives null too.
 */
#include "app/Context/ScreenContext.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "app/Support/Log.hpp"
#include "app/System/Permissions.hpp"
#include "platform/foundation/Error.hpp"
#include "platform/foundation/FileManager.hpp"
#include "platform/foundation/Paths.hpp"
#include "platform/foundation/UUID.hpp"

namespace Parlox {
ScreenContext::ScreenContext(std::shared_ptr<platform::desktop::Workspace> workspace,
                             std::shared_ptr<platform::desktop::WindowScreenshot> screenshots)
    : workspace_(std::move(workspace)), screenshots_(std::move(screenshots)) {}

const std::filesystem::path& ScreenContext::folder() {
    static const std::filesystem::path path = platform::Paths::temporaryDirectory() / "parlox-screens";
    return path;
}

void ScreenContext::discardAll() {
    std::error_code ignored;
    std::filesystem::remove_all(folder(), ignored);
}

std::optional<uint32_t> ScreenContext::frontWindow(const std::vector<platform::desktop::WindowInfo>& windows,
                                                   int32_t pid) {
    for (const auto& window : windows)
        if (window.ownerProcessId == pid && window.layer == 0) return window.windowNumber;
    return std::nullopt;
}

std::pair<int, int> ScreenContext::pictureSize(const platform::desktop::CapturableWindow& window) {
    const double width = window.frame.width * window.scale;
    const double height = window.frame.height * window.scale;
    // A 3200 by 1801 window at scale 1 gets the factor 0.5 and becomes 1600 by 900, the half pixel
    // cut off. An empty window keeps the factor 1, which avoids a division by zero.
    const double longer = std::max(width, height);
    const double factor = longer > 0 ? std::min(1.0, maxPixels / longer) : 1.0;
    return {static_cast<int>(std::trunc(width * factor)), static_cast<int>(std::trunc(height * factor))};
}

SharedWindowPicture ScreenContext::capture(int32_t pid) {
    if (ScreenRecordingPermission::state(*screenshots_) != PermissionState::granted) return nullptr;
    const auto number = frontWindow(workspace_->windowList(), pid);
    if (!number) {
        Log::info("Captura: la app no tiene ventana visible");
        return nullptr;
    }
    try {
        const auto windows = screenshots_->capturableWindows();
        // The two lists are read one after the other, so a window can be in the first and gone
        // from the second.
        auto window = std::find_if(windows.begin(), windows.end(),
                                   [&](const auto& w) { return w.windowNumber == *number; });
        if (window == windows.end()) return nullptr;
        const auto [width, height] = pictureSize(*window);
        return write(screenshots_->capture(*window, width, height));
    } catch (const std::exception& error) {
        Log::error("Captura fallida: " + platform::localizedDescription(error));
        return nullptr;
    }
}

SharedWindowPicture ScreenContext::write(const platform::desktop::Image& image) {
    // The pictures show the user's windows: a private folder, private files.
    platform::FileManager::createPrivateDirectory(folder());
    // Held from before the first byte: a write that fails half way leaves no file either.
    auto picture = std::make_shared<const WindowPicture>(folder() / (platform::UUID().uuidString() + ".jpg"));
    screenshots_->writeJPEG(image, picture->file(), jpegQuality);
    // Sets the mode to 0600 whatever the write left. If this throws, the picture's holder removes
    // the file on the way out.
    std::filesystem::permissions(picture->file(),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return picture;
}

}  // namespace Parlox
