/*
 * Tests the host's URL policies: what a top-level navigation does for each kind of URL, which
 * bridge callers count as trusted, and which permissions are granted and to which origins. It also
 * tests the origin and path parsing those policies rest on.
 */
#include "Policy.h"
#include "Url.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace solva {
namespace {

TEST(Policy, TopLevelNavigation)
{
    // The allowed origin is passed in, so the same rules are checked against kDevServerOrigin at
    // the end.
    const std::string app(kAppOrigin);
    struct Case { const char* url; Navigation expected; };
    for (const Case& c : {
             // Allow needs scheme, host and port to match the app origin after lower-casing and
             // dropping the default port 443; query and fragment are ignored. A lookalike host or
             // a userinfo prefix does not match. Other http(s), mailto and tel URLs open
             // externally. file, javascript, data, chrome and ftp URLs, an https URL without a
             // host and unparseable text are blocked.
             Case{"https://solva.localhost/login", Navigation::Allow},
             Case{"https://SOLVA.localhost:443/app?x=1#y", Navigation::Allow},
             Case{"https://solva.localhost", Navigation::Allow},
             Case{"http://solva.localhost/login", Navigation::OpenExternally},
             Case{"https://solva.localhost:8443/", Navigation::OpenExternally},
             Case{"https://solva.localhost.evil.example/", Navigation::OpenExternally},
             Case{"https://user@solva.localhost.evil.example/", Navigation::OpenExternally},
             Case{"https://example.com/checkout", Navigation::OpenExternally},
             Case{"http://127.0.0.1:8787/", Navigation::OpenExternally},
             Case{"mailto:a@b.c", Navigation::OpenExternally},
             Case{"tel:+5511999999999", Navigation::OpenExternally},
             Case{"file:///etc/passwd", Navigation::Block},
             Case{"javascript:alert(1)", Navigation::Block},
             Case{"data:text/html,x", Navigation::Block},
             Case{"chrome://settings", Navigation::Block},
             Case{"ftp://example.com/", Navigation::Block},
             Case{"https://", Navigation::Block},
             Case{"not a url", Navigation::Block},
         })
        EXPECT_EQ(topLevelNavigation(c.url, app), c.expected) << c.url;
    EXPECT_EQ(topLevelNavigation("http://localhost:1420/app", kDevServerOrigin), Navigation::Allow);
    // Under the dev server origin, the app origin itself opens externally.
    EXPECT_EQ(topLevelNavigation("https://solva.localhost/app", kDevServerOrigin), Navigation::OpenExternally);
}

TEST(Policy, TrustedBridgeCallers)
{
    const std::string app(kAppOrigin);
    struct Case { CallerContext caller; bool trusted; };
    for (const Case& c : {
             // Fields are origin, top frame and default world. Trust needs the exact app origin
             // and both flags true.
             Case{{app, true, true}, true},
             Case{{app, false, true}, false},           // an iframe on the app origin
             Case{{app, true, false}, false},           // an isolated world (extension, DevTools)
             Case{{"https://evil.example", true, true}, false},
             Case{{"http://solva.localhost", true, true}, false},
             Case{{"null", true, true}, false},          // sandboxed or data: document
         })
        EXPECT_EQ(isTrustedCaller(c.caller, app), c.trusted) << c.caller.origin << c.caller.topFrame << c.caller.defaultWorld;
}

TEST(Policy, GrantsCoverMediaOnEveryOriginThePageCanUse)
{
    const auto& permissions = grantedPermissions();
    for (const char* needed : {"audioCapture", "videoCapture", "notifications", "loopbackNetwork"})
        EXPECT_NE(std::find(permissions.begin(), permissions.end(), needed), permissions.end()) << needed;
    for (const char* forbidden : {"geolocation", "displayCapture", "midiSysex"})
        EXPECT_EQ(std::find(permissions.begin(), permissions.end(), forbidden), permissions.end()) << forbidden;
    // Both the app origin and the dev server origin must be granted.
    const auto origins = grantOrigins();
    EXPECT_NE(std::find(origins.begin(), origins.end(), std::string(kAppOrigin)), origins.end());
    EXPECT_NE(std::find(origins.begin(), origins.end(), std::string(kDevServerOrigin)), origins.end());
}

TEST(Url, OriginsAndPaths)
{
    // Scheme and host are lower-cased and the default port is dropped. IPv6 brackets are kept. A
    // port above 65535 makes the URL unparseable.
    EXPECT_EQ(originOf("HTTPS://Solva.Localhost:443/a"), "https://solva.localhost");
    EXPECT_EQ(originOf("http://localhost:1420/x"), "http://localhost:1420");
    EXPECT_EQ(originOf("http://[::1]:8080/x"), "http://[::1]:8080");
    EXPECT_EQ(originOf("mailto:a@b"), std::nullopt);
    EXPECT_EQ(originOf("http://host:99999/"), std::nullopt);
    EXPECT_EQ(parseUrl("https://solva.localhost/assets/a.js?v=1#f")->path, "/assets/a.js");
    // A query directly after the host still gives the path "/".
    EXPECT_EQ(parseUrl("https://solva.localhost?q")->path, "/");
}

} // namespace
} // namespace solva
