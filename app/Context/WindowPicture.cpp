#include "app/Context/WindowPicture.hpp"

#include <system_error>

namespace Parlox {

WindowPicture::~WindowPicture() {
    // Already gone with the whole folder (a quit, a launch) is fine too.
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
}

}  // namespace Parlox
