// capture-test-window: a plain X client for the capture tests. It opens one window, paints its left
// half in one colour and its right half in another, and prints "ready <window id>" once painted.
//   capture-test-window TITLE INSTANCE CLASS WIDTH HEIGHT X Y LEFT_RGB RIGHT_RGB
// Colours are hexadecimal RRGGBB. It runs until it is killed or its window is closed.
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Looks the atom up by name and creates it if absent (only_if_exists is 0); a failed request
// yields XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    // Needs exactly nine arguments after the program name; any other count prints the usage and
    // exits with 2.
    if (argc != 10) {
        std::fprintf(stderr, "usage: capture-test-window TITLE INSTANCE CLASS W H X Y LEFT RIGHT\n");
        return 2;
    }
    const std::string title = argv[1];
    // WM_CLASS is two NUL-terminated strings back to back, instance then class; the size passed
    // below counts both terminators.
    const std::string wmClass = std::string(argv[2]) + '\0' + argv[3] + '\0';
    // atoi yields 0 for text that is not a number; values are narrowed to the X protocol's 16-bit
    // sizes and positions.
    const auto width = static_cast<std::uint16_t>(std::atoi(argv[4]));
    const auto height = static_cast<std::uint16_t>(std::atoi(argv[5]));
    const auto x = static_cast<std::int16_t>(std::atoi(argv[6]));
    const auto y = static_cast<std::int16_t>(std::atoi(argv[7]));
    // Parsed as base 16 and later used unchanged as a GC foreground pixel, so it shows as RRGGBB
    // only where the root visual packs pixels that way.
    const auto left = static_cast<std::uint32_t>(std::strtoul(argv[8], nullptr, 16));
    const auto right = static_cast<std::uint32_t>(std::strtoul(argv[9], nullptr, 16));

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 1;
    // Uses the first screen of the display named by DISPLAY.
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;

    const xcb_window_t window = xcb_generate_id(c);
    // Values must follow the bit order of the mask below: background pixel first, then the event
    // mask.
    const std::uint32_t values[] = {screen->black_pixel, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, x, y, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), 8,
                        title.size(), title.data());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, title.size(),
                        title.data());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, wmClass.size(),
                        wmClass.data());
    const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
    // Records this process id on the window as a single 32-bit CARDINAL.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    // Ask the window manager to keep the requested position.
    const std::uint32_t hints[18] = {(1u << 0) | (1u << 2), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Eighteen 32-bit words in the ICCCM WM_SIZE_HINTS layout; only the first word, the flags, is
    // non-zero.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                        hints);

    const xcb_gcontext_t leftGc = xcb_generate_id(c), rightGc = xcb_generate_id(c);
    xcb_create_gc(c, leftGc, window, XCB_GC_FOREGROUND, &left);
    xcb_create_gc(c, rightGc, window, XCB_GC_FOREGROUND, &right);
    xcb_map_window(c, window);
    xcb_flush(c);

    bool announced = false;
    // Runs until xcb_wait_for_event returns null, which happens when the connection fails.
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        // The top bit marks events sent by another client; masking it handles those like server
        // events.
        const auto type = event->response_type & 0x7F;
        std::free(event);
        if (type != XCB_EXPOSE) continue;
        // The size is fetched on every expose rather than taken from the arguments, so the halves
        // follow the window's actual geometry.
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
        if (!geometry) break;
        // For odd widths the right half gets the extra column: width 101 gives 50 on the left and
        // 51 on the right.
        const auto half = static_cast<std::uint16_t>(geometry->width / 2);
        const xcb_rectangle_t leftRect = {0, 0, half, geometry->height};
        const xcb_rectangle_t rightRect = {static_cast<std::int16_t>(half), 0,
                                           static_cast<std::uint16_t>(geometry->width - half), geometry->height};
        std::free(geometry);
        xcb_poly_fill_rectangle(c, window, leftGc, 1, &leftRect);
        xcb_poly_fill_rectangle(c, window, rightGc, 1, &rightRect);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // painted before we say so
        // Only the first paint is announced, so a reader waiting for the line sees exactly one.
        if (!announced) {
            std::printf("ready %u\n", window);
            std::fflush(stdout);
            announced = true;
        }
    }
    xcb_disconnect(c);
    return 0;
}
