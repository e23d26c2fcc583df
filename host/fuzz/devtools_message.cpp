// Bytes from Chromium's end of the DevTools pipe, through framing and the protocol client.
#include "DevToolsClient.h"
#include "DevToolsFraming.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    solva::DevToolsClient client([](std::string) {});
    int answers = 0;
    for (int i = 0; i < 3; ++i)
        client.send("Target.getTargets", {}, {}, [&](const solva::DevToolsAnswer&) { ++answers; });
    client.onEvent([](const solva::DevToolsEvent& event) { (void)event.params.dump(); });

    // The first byte splits the input in two reads, so messages cut across reads are covered too.
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = size ? std::size_t(data[0]) % (size + 1) : 0;
    solva::DevToolsFramer framer(4096);
    for (const auto part : {bytes.substr(0, cut), bytes.substr(cut)})
        for (const auto& message : framer.append(part))
            client.receive(message);
    client.closed("end");
    if (answers != 3 || client.pending() != 0)
        __builtin_trap(); // each command is answered exactly once, by its answer or by the close
    return 0;
}
