// A page's bridge request, as the host receives it, through decoding, the command table and the reply.
#include "BridgeMessage.h"
#include "CommandTable.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

// Builds the command table once, on first use, and returns the same instance on every later run.
// Each registered command echoes its decoded arguments back, so a run exercises only decoding and
// dispatch.
const solva::CommandTable& table()
{
    static const solva::CommandTable commands = [] {
        using solva::ArgType;
        solva::CommandTable t;
        const auto echo = [](const solva::Json& args) { return solva::CommandResult::success(args); };
        t.addSync("save_refresh_token", {{"token", ArgType::String}}, echo);
        t.addSync("set_hardware_acceleration_disabled", {{"disabled", ArgType::Boolean}}, echo);
        // max_side is the only optional spec in the table, so a request that omits it or sets it
        // to null must still decode.
        t.addSync("capture_source_frame", {{"source_kind", ArgType::String}, {"source_id", ArgType::String}, {"max_side", ArgType::UInt32, true}}, echo);
        t.addSync("process.exit", {{"code", ArgType::Integer}}, echo);
        t.addSync("notification.notify", {{"options", ArgType::Object}}, echo);
        // "dropped" never calls its Reply, so the single-answer check below holds only if dispatch
        // itself answers for a dropped Reply.
        t.add("dropped", {}, [](const solva::Json&, solva::CommandTable::Reply) {});
        return t;
    }();
    return commands;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto request = solva::parseBridgeRequest(std::string_view(reinterpret_cast<const char*>(data), size));
    // Only requests that parsed an id are checked. As the tests show, a missing id, a negative id
    // or a non-scalar id all parse as null.
    if (request.id.is_null())
        return 0;
    int answers = 0;
    const auto reply = [&](const solva::CommandResult& result) {
        ++answers;
        (void)solva::bridgeReply(request.id, result).dump(-1, ' ', false, solva::Json::error_handler_t::replace);
    };
    if (!request.error.empty())
        reply(solva::CommandResult::failure(request.error));
    else
        table().dispatch(request.method, request.params, reply);
    // Zero answers and two answers both trap.
    if (answers != 1)
        __builtin_trap(); // every request with an id gets exactly one answer
    return 0;
}
