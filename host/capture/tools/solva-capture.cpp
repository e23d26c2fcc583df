// solva-capture: the host's capture commands from a terminal, for debugging and benchmarks.
//   solva-capture displays                   the answer of "list_displays"
//   solva-capture windows                    the answer of "list_app_windows"
//   solva-capture frame KIND ID [MAX_SIDE]   the answer of "capture_source_frame"; a failure's text
//                                            goes to stderr with exit status 1
#include <chrono>
#include <charconv>
#include <iostream>
#include <string_view>
#include <thread>

#include "CaptureJson.h"
#include "CaptureService.h"

using namespace solva::capture;

namespace {

int usage() {
    std::cerr << "usage: solva-capture displays\n"
                 "       solva-capture windows\n"
                 "       solva-capture frame KIND ID [MAX_SIDE]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string_view command = argv[1];
    std::string why;
    auto facility = createCaptureFacility({}, &why);
    if (!why.empty()) std::cerr << "solva-capture: " << why << "\n";
    CaptureService service(facility);

    if (command == "displays" && argc == 2) {
        std::cout << toJson(service.listDisplays()).dump() << "\n";
        return 0;
    }
    if (command == "windows" && argc == 2) {
        std::cout << toJson(service.listAppWindows()).dump() << "\n";
        return 0;
    }
    if (command == "frame" && (argc == 4 || argc == 5)) {
        std::optional<std::uint32_t> maxSide;
        if (argc == 5) {
            const std::string_view text = argv[4];
            std::uint32_t value = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (error != std::errc() || end != text.data() + text.size()) {
                std::cerr << "solva-capture: MAX_SIDE must be an unsigned 32-bit number\n";
                return 2;
            }
            maxSide = value;
        }
        if (std::string_view(argv[2]) != "display") {
            // This process has only just redirected the windows into their own pixmaps; give their
            // clients a moment to repaint what was covered. The host redirects once at start-up.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        const FrameResult result = service.captureFrame(argv[2], argv[3], normaliseMaxSide(maxSide));
        if (const auto* error = std::get_if<CaptureError>(&result)) {
            std::cerr << error->text << "\n";
            return 1;
        }
        std::cout << toJson(std::get<CapturedFrame>(result)).dump() << "\n";
        return 0;
    }
    return usage();
}
