/*
 * Checks and runs the bridge's commands. dispatch looks the name up in the ordered map,
 * decodeArguments turns the request's params into an object that holds only the declared keys,
 * each of its declared type, and only then is the handler called. Each accepted request's Reply is
 * wrapped in one shared ReplyOnce, so every copy of the handler's reply, an exception it throws,
 * or a reply it simply drops all end in a single answer. Unknown names and argument errors answer
 * at once, before any ReplyOnce exists. addSync is add with a handler that answers as soon as it
 * returns.
 */
#include "CommandTable.h"

#include <cstdint>
#include <exception>
#include <limits>
#include <utility>

namespace solva {
namespace {

// Supplies the wording after "expected" in argument errors; the return after the switch covers a
// value outside the enumerators.
const char* typeName(ArgType type)
{
    switch (type) {
    case ArgType::String: return "a string";
    case ArgType::Boolean: return "a boolean";
    case ArgType::Integer: return "an integer";
    case ArgType::UInt32: return "an unsigned 32-bit integer";
    case ArgType::Object: return "an object";
    }
    return "a value";
}

// Integer accepts any JSON integer in the signed 32-bit range. Both the unsigned and the signed
// storage are checked, because parsed non-negative numbers are held as unsigned and normalised
// values as signed.
bool hasType(const Json& value, ArgType type)
{
    switch (type) {
    case ArgType::String: return value.is_string();
    case ArgType::Boolean: return value.is_boolean();
    case ArgType::Object: return value.is_object();
    case ArgType::Integer:
        if (value.is_number_integer())
            return value.is_number_unsigned()
                ? value.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int32_t>::max())
                : value.get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min()
                    && value.get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max();
        return false;
    // Negative values fail here, and an unsigned-stored value above 4294967295 fails too.
    case ArgType::UInt32:
        if (value.is_number_unsigned())
            return value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max();
        return value.is_number_integer() && value.get<std::int64_t>() >= 0;
    }
    return false;
}

// Page numbers arrive as JSON numbers; 5.0 is an integer to JavaScript, so it counts as one here.
Json normalised(const Json& value)
{
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // Only whole floats within ±(2^53−1), where a double holds every integer exactly, become
        // int64. So 5.0 becomes 5, while 5.5 or 1e20 stay floats and then fail an Integer or
        // UInt32 check.
        if (number >= -9007199254740991.0 && number <= 9007199254740991.0 && number == static_cast<double>(static_cast<std::int64_t>(number)))
            return Json(static_cast<std::int64_t>(number));
    }
    return value;
}

// Shared by every copy of one request's Reply, so the answer is sent once, and is sent even
// when a handler drops its Reply without calling it.
class ReplyOnce {
public:
    explicit ReplyOnce(CommandTable::Reply reply) : m_reply(std::move(reply)) {}
    // Runs when the last copy of the request's Reply is destroyed. If answer() never took the
    // callback, the request still gets its error answer here.
    ~ReplyOnce()
    {
        if (m_reply)
            m_reply(CommandResult::failure("the command ended without an answer"));
    }
    void answer(CommandResult result)
    {
        // std::exchange empties m_reply before calling it. A second answer, or a re-entrant one
        // from inside the callback, then finds nothing and is ignored, and the destructor stays
        // silent.
        if (auto reply = std::exchange(m_reply, nullptr))
            reply(std::move(result));
    }

private:
    CommandTable::Reply m_reply;
};

} // namespace

std::string unknownCommandError(const std::string& command)
{
    return "unknown command \"" + command + "\"";
}

// Null params count as an empty object, so a command whose specs are all optional needs no params,
// and a null member counts as missing. For example, specs {page: Integer} with params {"page":
// 5.0, "x": 1} give {"page": 5}, and the undeclared "x" is dropped.
DecodedArgs decodeArguments(const std::string& command, const std::vector<ArgSpec>& specs, const Json& params)
{
    if (!params.is_null() && !params.is_object())
        return {std::nullopt, "invalid arguments for command \"" + command + "\": expected an object"};
    Json args = Json::object();
    for (const auto& spec : specs) {
        // find is only valid on an object; for null params, end() stands in so the
        // missing-argument path below handles them.
        const auto found = params.is_object() ? params.find(spec.name) : params.end();
        if (!params.is_object() || found == params.end() || found->is_null()) {
            if (spec.optional)
                continue;
            return {std::nullopt, "missing argument \"" + spec.name + "\" for command \"" + command + "\""};
        }
        Json value = normalised(*found);
        if (!hasType(value, spec.type))
            return {std::nullopt, "invalid argument \"" + spec.name + "\" for command \"" + command + "\": expected "
                        + typeName(spec.type)};
        args[spec.name] = std::move(value);
    }
    return {std::move(args), {}};
}

// operator[] overwrites any existing entry, so adding a name twice keeps only the later specs and
// handler.
void CommandTable::add(const std::string& name, std::vector<ArgSpec> specs, Handler handler)
{
    m_commands[name] = Command{std::move(specs), std::move(handler)};
}

void CommandTable::addSync(const std::string& name, std::vector<ArgSpec> specs, SyncHandler handler)
{
    // The sync handler's return value goes straight to the reply, so an exception it throws
    // reaches dispatch's catch before any answer is sent.
    add(name, std::move(specs), [handler = std::move(handler)](const Json& args, Reply reply) { reply(handler(args)); });
}

void CommandTable::dispatch(const std::string& name, const Json& params, Reply reply) const
{
    const auto command = m_commands.find(name);
    if (command == m_commands.end()) {
        reply(CommandResult::failure(unknownCommandError(name)));
        return;
    }
    auto decoded = decodeArguments(name, command->second.specs, params);
    if (!decoded.args) {
        reply(CommandResult::failure(decoded.error));
        return;
    }
    // The shared pointer lives in every copy of the lambda below. ReplyOnce is destroyed,
    // answering if still unanswered, only once the handler and anything that stored a copy have
    // dropped them all.
    auto once = std::make_shared<ReplyOnce>(std::move(reply));
    try {
        command->second.handler(*decoded.args, [once](CommandResult result) { once->answer(std::move(result)); });
    } catch (const std::exception& error) {
        once->answer(CommandResult::failure(error.what()));
    }
}

} // namespace solva
