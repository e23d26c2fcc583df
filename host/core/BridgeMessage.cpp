/*
 * Parses one bridge request and builds its reply without throwing. A failure is recorded in error
 * with whatever id had been read, so the caller can still answer.
 */
#include "BridgeMessage.h"

namespace solva {

BridgeRequest parseBridgeRequest(std::string_view payload)
{
    BridgeRequest request;
    Json message = Json::parse(payload, nullptr, false);
    if (message.is_discarded() || !message.is_object()) {
        request.error = "malformed request";
        return request;
    }
    const auto id = message.find("id");
    // Negative or fractional numbers, null and missing ids are rejected, leaving id null.
    if (id == message.end() || !(id->is_number_unsigned() || id->is_string())) {
        request.error = "malformed request: missing id";
        return request;
    }
    request.id = *id;
    const auto method = message.find("method");
    if (method == message.end() || !method->is_string()) {
        request.error = "malformed request: missing method";
        return request;
    }
    request.method = method->get<std::string>();
    const auto params = message.find("params");
    // Absent params become null.
    request.params = params != message.end() ? *params : Json();
    return request;
}

Json bridgeReply(const Json& id, const CommandResult& result)
{
    Json reply = {{"id", id}, {"ok", result.ok}};
    if (result.ok)
        reply["result"] = result.value;
    else
        reply["error"] = result.error;
    return reply;
}

} // namespace solva
