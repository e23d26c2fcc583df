#pragma once
// The table of desktop commands the page can invoke through the bridge: a plain map from exact,
// case-sensitive name to the arguments it declares and its handler. The table decodes and checks the
// arguments before a handler runs, so a handler only ever sees arguments of the declared types.
//
// Threading: dispatch() and handlers run on the host's main thread. A handler may answer later
// (after a background job), but must call its Reply on the main thread. Every request gets exactly
// one answer: a second call of a Reply is ignored, and a Reply dropped without being called answers
// with an error.
#include "Json.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace solva {

enum class ArgType { String, Boolean, Integer, UInt32, Object };

struct ArgSpec {
    std::string name;
    ArgType type;
    bool optional = false; // optional arguments may be missing or null; they are then absent from the decoded object
};

struct CommandResult {
    bool ok = false;
    Json value;        // the answer when ok
    std::string error; // plain-text error otherwise

    static CommandResult success(Json value = nullptr) { return {true, std::move(value), {}}; }
    static CommandResult failure(std::string text) { return {false, nullptr, std::move(text)}; }
};

// Decodes `params` (an object, or null/missing meaning no arguments) against `specs`.
// Returns the decoded arguments (only the declared keys) or the argument error naming the key and command.
struct DecodedArgs {
    std::optional<Json> args;
    std::string error;
};
DecodedArgs decodeArguments(const std::string& command, const std::vector<ArgSpec>& specs, const Json& params);

std::string unknownCommandError(const std::string& command);

class CommandTable {
public:
    using Reply = std::function<void(CommandResult)>;
    using Handler = std::function<void(const Json& args, Reply reply)>;
    using SyncHandler = std::function<CommandResult(const Json& args)>;

    // Adds a command, replacing any command of the same name.
    void add(const std::string& name, std::vector<ArgSpec> specs, Handler handler);
    void addSync(const std::string& name, std::vector<ArgSpec> specs, SyncHandler handler);

    bool contains(const std::string& name) const { return m_commands.count(name) != 0; }

    // Runs the named command with `params`, answering through `reply` exactly once.
    void dispatch(const std::string& name, const Json& params, Reply reply) const;

private:
    struct Command {
        std::vector<ArgSpec> specs;
        Handler handler;
    };
    std::map<std::string, Command> m_commands;
};

} // namespace solva
