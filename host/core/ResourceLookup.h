#pragma once
// Which embedded resource answers a request on the app origin.
#include <functional>
#include <string>
#include <string_view>

namespace solva {

inline constexpr std::string_view kIndexPath = "/index.html";

struct ResourceAnswer {
    enum class Kind { Resource, NotFound } kind = Kind::NotFound;
    std::string key; // the table key to serve when kind is Resource
};

// `path` is the request's path (query and fragment already removed, still percent-encoded).
// A path in the table is served as it is; "/" is the page. A path that is plainly a file (under /assets/,
// or ending in a known file extension) or an API call (under /api/) and is missing answers 404;
// any other path is a client-side route and answers the page.
ResourceAnswer lookupResource(std::string_view path, const std::function<bool(const std::string&)>& contains);

// The Content-Type for a resource key, by extension; "application/octet-stream" when unknown.
std::string mimeTypeFor(std::string_view key);

} // namespace solva
