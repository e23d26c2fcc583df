#include "Policy.h"

#include "Url.h"

namespace solva {

const std::vector<std::string>& grantedPermissions()
{
    static const std::vector<std::string> permissions{
        "audioCapture",
        "videoCapture",
        "speakerSelection",
        "notifications",
        "clipboardReadWrite",
        "clipboardSanitizedWrite",
        // The page calls the service cross-origin, on loopback in development; Chromium's local network
        // access checks ask for these (the names changed across Chromium versions, so all are granted).
        "localNetworkAccess",
        "localNetwork",
        "loopbackNetwork",
    };
    return permissions;
}

std::vector<std::string> grantOrigins()
{
    return {
        std::string(kAppOrigin),
        "http://solva.localhost",
        std::string(kDevServerOrigin),
        "https://localhost:1420",
    };
}

Navigation topLevelNavigation(std::string_view url, std::string_view appOrigin)
{
    if (const auto origin = originOf(url); origin && *origin == appOrigin)
        return Navigation::Allow;
    return isExternallyOpenable(url) ? Navigation::OpenExternally : Navigation::Block;
}

bool isExternallyOpenable(std::string_view url)
{
    const auto parts = parseUrl(url);
    if (!parts)
        return false;
    if (parts->scheme == "http" || parts->scheme == "https")
        return parts->hierarchical && !parts->host.empty();
    return parts->scheme == "mailto" || parts->scheme == "tel";
}

bool isTrustedCaller(const CallerContext& caller, std::string_view appOrigin)
{
    return caller.topFrame && caller.defaultWorld && caller.origin == appOrigin;
}

} // namespace solva
