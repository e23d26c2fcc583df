#pragma once
// Framing of the DevTools protocol over `--remote-debugging-pipe`: each message is one JSON text
// followed by a NUL byte, in both directions.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace solva {

class DevToolsFramer {
public:
    // A single message above this size is treated as a broken pipe rather than buffered forever;
    // the largest legitimate messages (resource bodies, screenshots) stay far below it.
    static constexpr std::size_t kMaxMessageBytes = 256u * 1024u * 1024u;

    explicit DevToolsFramer(std::size_t maxMessageBytes = kMaxMessageBytes) : m_maxMessageBytes(maxMessageBytes) {}

    // Appends bytes read from the pipe and returns the messages they complete, in order.
    // Sets failed() when a message outgrows the limit; later input is then ignored.
    std::vector<std::string> append(std::string_view bytes);
    bool failed() const { return m_failed; }
    std::size_t buffered() const { return m_partial.size(); }

    static std::string frame(std::string_view message);

private:
    std::size_t m_maxMessageBytes;
    std::string m_partial;
    bool m_failed = false;
};

} // namespace solva
