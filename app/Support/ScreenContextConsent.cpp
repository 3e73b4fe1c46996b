/*
 * Keeps a consent as two booleans in the user defaults that count only together: both are written,
 * read and observed as a pair.
 */
#include "app/Support/ScreenContextConsent.hpp"

#include "app/Support/SettingsStore.hpp"
#include "platform/foundation/UserDefaults.hpp"

namespace Parlox {

bool ScreenContextConsent::given() {
    // The defaults differ: an absent `key` is false, while an absent "screenContext" reads as
    // true. An empty store therefore means no.
    return platform::UserDefaults::standard().boolean(key, false) && SettingsStore::screenContext();
}

void ScreenContextConsent::give() {
    auto& defaults = platform::UserDefaults::standard();
    defaults.set(key, true);
    defaults.set("screenContext", true);
}

void ScreenContextConsent::withdraw() {
    auto& defaults = platform::UserDefaults::standard();
    defaults.set(key, false);
    defaults.set("screenContext", false);
}

std::vector<platform::UserDefaults::Observation> ScreenContextConsent::whenWithdrawn(std::function<void()> withdrawn) {
    auto changed = [withdrawn = std::move(withdrawn)](const std::string&) {
        // withdraw() writes two keys, so `withdrawn` may run twice for one withdrawal and must
        // bear repetition.
        if (!given()) withdrawn();
    };
    std::vector<platform::UserDefaults::Observation> observations;
    auto& defaults = platform::UserDefaults::standard();
    observations.push_back(defaults.observe(key, changed));
    observations.push_back(defaults.observe("screenContext", changed));
    return observations;
}

}  // namespace Parlox
