#pragma once
// What the page may do: which origins get which permissions, where top-level navigation may go,
// which addresses the link opener hands to the system, and which bridge callers are trusted.
#include <string>
#include <string_view>
#include <vector>

namespace solva {

inline constexpr std::string_view kAppOrigin = "https://solva.localhost";
inline constexpr std::string_view kDevServerOrigin = "http://localhost:1420";

// The permissions granted in one call to each grant origin; Chromium denies every kind left out.
const std::vector<std::string>& grantedPermissions();

// The origins the page can be served from: the app origin and the development server, each on both schemes.
std::vector<std::string> grantOrigins();

enum class Navigation {
    Allow,          // stays in the window
    OpenExternally, // cancelled in the window and handed to the system's handler
    Block,          // cancelled
};

// A top-level navigation of the main window to `url`, while the app runs on `appOrigin`.
Navigation topLevelNavigation(std::string_view url, std::string_view appOrigin);

// http, https, mailto and tel addresses only.
bool isExternallyOpenable(std::string_view url);

// A bridge call is trusted only from the default (page) world of the top frame on the app origin.
struct CallerContext {
    std::string origin;
    bool topFrame = false;
    bool defaultWorld = false;
};
bool isTrustedCaller(const CallerContext& caller, std::string_view appOrigin);

} // namespace solva
