#pragma once

#include <filesystem>
#include <memory>

namespace Parlox {

// One stored picture of a window. Whoever needs it (the dictation that took
// it, a request sending it, a failed request kept for a retry) holds it; the
// file goes when the last of them lets go, on whichever thread that is.
class WindowPicture {
public:
    explicit WindowPicture(std::filesystem::path file) : file_(std::move(file)) {}
    ~WindowPicture();
    WindowPicture(const WindowPicture&) = delete;
    WindowPicture& operator=(const WindowPicture&) = delete;

    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
};

using SharedWindowPicture = std::shared_ptr<const WindowPicture>;

}  // namespace Parlox
