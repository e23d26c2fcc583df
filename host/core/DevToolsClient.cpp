/*
 * Matches DevTools protocol answers to the callbacks of the commands that asked for them. send
 * numbers each command from a counter, records its callback in m_pending under that id and passes
 * the serialised text to the writer. receive removes and calls the entry whose id an answer
 * carries, or passes id-less messages to the event handler. closed fails whatever is still
 * pending.
 */
#include "DevToolsClient.h"

namespace solva {

void DevToolsClient::send(const std::string& method, Json params, const std::string& sessionId, AnswerHandler onAnswer)
{
    const auto id = m_nextId++;
    Json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (!sessionId.empty())
        message["sessionId"] = sessionId;
    // The callback is registered before writing, so an answer the writer feeds back synchronously
    // still finds it.
    m_pending.emplace(id, std::move(onAnswer));
    // The replace error handler substitutes invalid UTF-8 in strings instead of throwing.
    m_writer(message.dump(-1, ' ', false, Json::error_handler_t::replace));
}

bool DevToolsClient::receive(std::string_view text)
{
    // With exceptions off, malformed text yields a discarded value instead of throwing.
    Json message = Json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object())
        return false;

    const auto id = message.find("id");
    if (id != message.end()) {
        if (!id->is_number_integer())
            return false;
        const auto pending = m_pending.find(id->get<std::int64_t>());
        if (pending == m_pending.end())
            return false;
        // The callback is moved out and its entry erased before it runs, so a repeated answer for
        // the same id returns false and never reaches it again.
        auto handler = std::move(pending->second);
        m_pending.erase(pending);
        DevToolsAnswer answer;
        if (const auto error = message.find("error"); error != message.end()) {
            const auto text = error->is_object() ? error->find("message") : error->end();
            // An error without a string "message" field still fails the command, with the text
            // "protocol error".
            answer.error = text != error->end() && text->is_string() ? text->get<std::string>() : "protocol error";
        } else {
            answer.ok = true;
            const auto result = message.find("result");
            answer.result = result != message.end() ? std::move(*result) : Json::object();
        }
        if (handler)
            handler(answer);
        return true;
    }

    const auto method = message.find("method");
    if (method == message.end() || !method->is_string())
        return false;
    DevToolsEvent event;
    event.method = method->get<std::string>();
    if (const auto params = message.find("params"); params != message.end())
        event.params = std::move(*params);
    else
        event.params = Json::object();
    if (const auto session = message.find("sessionId"); session != message.end() && session->is_string())
        event.sessionId = session->get<std::string>();
    if (m_eventHandler)
        m_eventHandler(event);
    return true;
}

void DevToolsClient::closed(const std::string& reason)
{
    // The map is taken out first, so callbacks that send new commands add to a fresh m_pending
    // that is not failed in this pass.
    auto pending = std::move(m_pending);
    m_pending.clear();
    for (auto& [id, handler] : pending) {
        if (handler)
            handler(DevToolsAnswer{false, Json(), reason});
    }
}

} // namespace solva
