#pragma once
// The page-to-host bridge's wire form. The page posts `{"id", "method", "params"}` as a JSON text;
// the host answers `{"id", "ok": true, "result"}` or `{"id", "ok": false, "error": "<text>"}`.
#include "CommandTable.h"
#include "Json.h"

#include <string>
#include <string_view>

namespace solva {

struct BridgeRequest {
    Json id;            // null when the request carries no usable id: it cannot be answered
    std::string method;
    Json params;
    std::string error;  // non-empty: the request is malformed and is answered with this error
};

// Ids are what the page's bridge script generates: non-negative integers (strings are accepted too).
BridgeRequest parseBridgeRequest(std::string_view payload);

Json bridgeReply(const Json& id, const CommandResult& result);

} // namespace solva
