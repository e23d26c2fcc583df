#pragma once
// Request/response matching for the DevTools protocol, independent of the transport.
// Every command gets a fresh id; the answer carrying that id goes to the command's callback exactly once.
// Messages without an id are events. Not thread-safe: use it from one thread (the host's main thread).
#include "Json.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace solva {

struct DevToolsAnswer {
    bool ok = false;
    Json result;       // the command's result object when ok
    std::string error; // the protocol's error message otherwise
};

struct DevToolsEvent {
    std::string method;
    Json params;
    std::string sessionId; // empty for browser-level events
};

class DevToolsClient {
public:
    using AnswerHandler = std::function<void(const DevToolsAnswer&)>;
    using EventHandler = std::function<void(const DevToolsEvent&)>;
    using Writer = std::function<void(std::string message)>;

    explicit DevToolsClient(Writer writer) : m_writer(std::move(writer)) {}

    // Sends a command; onAnswer (optional) is called once with its answer, or with an error
    // when the connection closes first.
    void send(const std::string& method, Json params = Json::object(), const std::string& sessionId = {},
              AnswerHandler onAnswer = {});

    void onEvent(EventHandler handler) { m_eventHandler = std::move(handler); }

    // Feeds one received message. Returns false when it is not a protocol message
    // (not JSON, not an object, or an answer to no pending command); such a message is otherwise ignored.
    bool receive(std::string_view message);

    // The connection is gone: every pending command fails with `reason`.
    void closed(const std::string& reason);

    std::size_t pending() const { return m_pending.size(); }

private:
    Writer m_writer;
    EventHandler m_eventHandler;
    std::int64_t m_nextId = 1;
    std::map<std::int64_t, AnswerHandler> m_pending;
};

} // namespace solva
