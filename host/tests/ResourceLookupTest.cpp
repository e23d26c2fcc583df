/*
 * Tests how a request path maps to a key in the packaged resource table, using a set as the table,
 * and which MIME type each key gets.
 */
#include "ResourceLookup.h"

#include <gtest/gtest.h>

#include <set>

namespace solva {
namespace {

TEST(ResourceLookup, ServesTableEntriesFallsBackToThePageAnd404sFiles)
{
    // The key with a space checks that percent escapes are decoded before lookup.
    const std::set<std::string> table{"/index.html", "/favicon.png", "/assets/index-abc.js", "/assets/poppins latin.woff2"};
    const auto contains = [&](const std::string& key) { return table.count(key) != 0; };
    struct Case { const char* path; const char* served; /* nullptr: 404 */ };
    for (const Case& c : {
             // "/" and extension-less app routes, even with a trailing slash or "@", fall back to
             // the page. Missing files, anything under /assets/ or /api, and unknown files with an
             // extension are answered with NotFound.
             Case{"/", "/index.html"},
             Case{"/index.html", "/index.html"},
             Case{"/favicon.png", "/favicon.png"},
             Case{"/assets/index-abc.js", "/assets/index-abc.js"},
             Case{"/assets/poppins%20latin.woff2", "/assets/poppins latin.woff2"},
             Case{"/login", "/index.html"},
             Case{"/app", "/index.html"},
             Case{"/canais/@me", "/index.html"},
             Case{"/assistir/AB12CD", "/index.html"},
             Case{"/convite/x/", "/index.html"},
             Case{"/assets/missing.js", nullptr},
             Case{"/assets/", nullptr},
             Case{"/api/v1/auth/login", nullptr},
             Case{"/api", nullptr},
             Case{"/favicon.ico", nullptr},
             Case{"/robots.txt", nullptr},
             Case{"/bad%zz", nullptr},
             Case{"/nul%00", nullptr},
             Case{"relative", nullptr},
             Case{"", nullptr},
         }) {
        const auto answer = lookupResource(c.path, contains);
        if (c.served) {
            EXPECT_EQ(answer.kind, ResourceAnswer::Kind::Resource) << c.path;
            EXPECT_EQ(answer.key, c.served) << c.path;
        } else {
            EXPECT_EQ(answer.kind, ResourceAnswer::Kind::NotFound) << c.path;
        }
    }
}

TEST(ResourceLookup, MimeTypes)
{
    struct Case { const char* key; const char* type; };
    for (const Case& c : {
             // Extensions match case-insensitively (.CSS). Text types carry a UTF-8 charset. A
             // name with no extension, or a dotfile, gets application/octet-stream.
             Case{"/index.html", "text/html; charset=utf-8"},
             Case{"/assets/index-abc.js", "text/javascript; charset=utf-8"},
             Case{"/assets/index.CSS", "text/css; charset=utf-8"},
             Case{"/assets/poppins.woff2", "font/woff2"},
             Case{"/logo.svg", "image/svg+xml"},
             Case{"/favicon.png", "image/png"},
             Case{"/assets/ring.mp3", "audio/mpeg"},
             Case{"/assets/x.wasm", "application/wasm"},
             Case{"/LICENSE", "application/octet-stream"},
             Case{"/.hidden", "application/octet-stream"},
         })
        EXPECT_EQ(mimeTypeFor(c.key), c.type) << c.key;
}

} // namespace
} // namespace solva
