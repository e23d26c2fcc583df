/*
 * Splits the pipe's byte stream at NUL bytes into whole messages. An unterminated tail is kept in
 * m_partial across calls, and frame adds the NUL when writing.
 */
#include "DevToolsFraming.h"

namespace solva {

std::vector<std::string> DevToolsFramer::append(std::string_view bytes)
{
    std::vector<std::string> messages;
    if (m_failed)
        return messages;
    while (!bytes.empty()) {
        const auto end = bytes.find('\0');
        const auto chunk = bytes.substr(0, end);
        // The limit is checked before appending, so the buffer never exceeds it. Once failed, the
        // partial message is discarded and every later append returns nothing.
        if (m_partial.size() + chunk.size() > m_maxMessageBytes) {
            m_failed = true;
            m_partial.clear();
            return messages;
        }
        m_partial.append(chunk);
        if (end == std::string_view::npos)
            break;
        messages.push_back(std::move(m_partial));
        m_partial.clear();
        bytes.remove_prefix(end + 1);
    }
    return messages;
}

std::string DevToolsFramer::frame(std::string_view message)
{
    std::string framed;
    framed.reserve(message.size() + 1);
    framed.append(message);
    framed.push_back('\0');
    return framed;
}

} // namespace solva
