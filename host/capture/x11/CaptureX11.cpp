/*
 * Implements the capture facility over one XCB connection. The constructor interns the EWMH atoms
 * and probes MIT-SHM, RandR 1.5 and Composite, and turns on automatic redirection of the root's
 * children when Composite answers. displays() reads RandR monitors or falls back to the whole
 * screen, and windows() pipelines property requests for every client the window manager lists,
 * then filters them. Both capture methods end in grab(), which reads pixels into a pooled
 * shared-memory segment or a plain GetImage reply. Each returned Image holds the SharedConnection,
 * so its pixels stay valid after the facility is gone.
 */
#include "CaptureX11.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace solva::capture {

namespace {

// XCB replies are malloc'd and must be released with free; this deleter serves Reply<T> and also
// the shared_ptr that keeps a GetImage reply's pixel data alive inside an Image.
struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

struct Disconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

// A shared-memory segment the X server writes captured pixels into. Marked for removal as soon as
// both sides are attached, so it disappears with the process whatever happens.
class ShmSegment {
public:
    // The order matters: the segment is marked IPC_RMID only after xcb_request_check has waited
    // for the server's attach, so it is never removed before the server finds it, and once marked
    // it vanishes when both sides detach. Every failure returns nullptr, and grab then uses
    // GetImage instead.
    static std::unique_ptr<ShmSegment> create(xcb_connection_t* connection, std::size_t size) {
        const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (id < 0) return nullptr;
        void* address = shmat(id, nullptr, 0);
        // shmat reports failure as (void*)-1, not nullptr.
        if (address == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            return nullptr;
        }
        const xcb_shm_seg_t seg = xcb_generate_id(connection);
        Reply<xcb_generic_error_t> error(xcb_request_check(connection, xcb_shm_attach_checked(connection, seg, id, 0)));
        shmctl(id, IPC_RMID, nullptr);
        if (error) {
            shmdt(address);
            return nullptr;
        }
        return std::unique_ptr<ShmSegment>(new ShmSegment(connection, seg, static_cast<std::uint8_t*>(address), size));
    }
    // The detach is flushed so the request leaves before the local mapping goes; it needs the
    // connection still open, which SharedConnection's member order ensures.
    ~ShmSegment() {
        xcb_shm_detach(m_connection, m_seg);
        xcb_flush(m_connection);
        shmdt(m_address);
    }
    xcb_shm_seg_t seg() const { return m_seg; }
    std::uint8_t* address() const { return m_address; }
    std::size_t size() const { return m_size; }

private:
    ShmSegment(xcb_connection_t* c, xcb_shm_seg_t seg, std::uint8_t* address, std::size_t size)
        : m_connection(c), m_seg(seg), m_address(address), m_size(size) {}
    // Not owned: the connection belongs to SharedConnection.
    xcb_connection_t* m_connection;
    xcb_shm_seg_t m_seg;
    std::uint8_t* m_address;
    std::size_t m_size;
};

// The connection and the segments it has attached. Images hold on to it, so a segment is detached
// before its connection closes even when an image outlives the facility.
struct SharedConnection {
    Connection connection;
    // Guards pool: a pooled segment's deleter runs on whatever thread drops the last Image holding
    // it.
    std::mutex poolLock;
    std::vector<std::unique_ptr<ShmSegment>> pool;  // declared last: destroyed before the connection
};

// Interned once in the constructor; an atom the server could not intern is XCB_ATOM_NONE.
struct Atoms {
    xcb_atom_t clientListStacking, clientList, wmName, utf8String, wmPid, frameExtents, windowType, typeDesktop,
        typeDock, edid;
};

// Each byte from 0x80 up becomes two UTF-8 bytes: 0xE9 gives 0xC0|(0xE9>>6) = 0xC3 and
// 0x80|(0xE9&0x3F) = 0xA9.
std::string latin1ToUtf8(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The parent process id from /proc, or 0.
int parentOf(int pid) {
    // The stat line is "pid (comm) state ppid ...", and comm may itself contain spaces or
    // parentheses, so parsing starts after the last ')'. An unreadable file leaves the line empty
    // and gives 0.
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(file, stat);
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    int parent = 0;
    rest >> state >> parent;
    return parent;
}

// A pid counts as its own descendant. For example, with 500's parent 400 and ancestor 400, the
// second step matches. The walk stops at 1 or at 0 (a failed read), and the final check still
// matches an ancestor of 1.
bool isDescendantOf(int pid, int ancestor) {
    // Bounded walk: a process tree is never this deep, and a loop in /proc cannot trap us.
    for (int depth = 0; depth < 64 && pid > 1; ++depth) {
        if (pid == ancestor) return true;
        pid = parentOf(pid);
    }
    return pid == ancestor;
}

// The basename of the /proc exe link is preferred; when that link cannot be read, the kernel's
// short command name from comm is used.
std::string executableName(int pid) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (!error) return target.filename().string();
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Follows the XDG base directory order: the user's data home (XDG_DATA_HOME, else ~/.local/share)
// first, then each non-empty entry of XDG_DATA_DIRS or its default, each with "applications"
// appended. It is recomputed on every cache miss.
std::vector<std::filesystem::path> applicationDirectories() {
    std::vector<std::filesystem::path> dirs;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (dataHome && *dataHome) dirs.emplace_back(dataHome);
    else if (home && *home) dirs.emplace_back(std::filesystem::path(home) / ".local/share");
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
    std::istringstream parts(list);
    for (std::string dir; std::getline(parts, dir, ':');)
        if (!dir.empty()) dirs.emplace_back(dir);
    for (auto& dir : dirs) dir /= "applications";
    return dirs;
}

// Every request goes through the single connection in m_shared; the desktop-entry cache and the
// segment pool each have their own lock.
class CaptureX11 final : public CaptureFacility {
public:
    CaptureX11(Connection connection, xcb_screen_t* screen, int ownProcess)
        : m_shared(std::make_shared<SharedConnection>()), m_screen(screen), m_ownProcess(ownProcess) {
        m_shared->connection = std::move(connection);
        xcb_connection_t* c = m_shared->connection.get();
        // The atoms are interned first: windows(), hasProperty and modelName all compare against
        // or query by them.
        m_atoms = {atom("_NET_CLIENT_LIST_STACKING"), atom("_NET_CLIENT_LIST"), atom("_NET_WM_NAME"),
                   atom("UTF8_STRING"), atom("_NET_WM_PID"), atom("_NET_FRAME_EXTENTS"),
                   atom("_NET_WM_WINDOW_TYPE"), atom("_NET_WM_WINDOW_TYPE_DESKTOP"),
                   atom("_NET_WM_WINDOW_TYPE_DOCK"), atom("EDID")};

        const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
        if (shm && shm->present) {
            Reply<xcb_shm_query_version_reply_t> version(
                xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
            // Each extension flag stays false unless its version query gets a reply.
            m_useShm = version != nullptr;
        }
        const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
        if (randr && randr->present) {
            Reply<xcb_randr_query_version_reply_t> version(
                xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
            // GetMonitors needs RandR 1.5, so 1.5 and later or any 2.x are accepted.
            m_useRandr = version && (version->major_version > 1 || version->minor_version >= 5);
        }
        const xcb_query_extension_reply_t* composite = xcb_get_extension_data(c, &xcb_composite_id);
        if (composite && composite->present) {
            Reply<xcb_composite_query_version_reply_t> version(
                xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 2), nullptr));
            // Automatic redirection gives every top-level window pixels of its own, kept up to date
            // even where other windows cover it, for as long as this connection lives. The screen
            // still looks the same: the server composites it.
            if (version) {
                // The checked request makes the constructor wait for the server's answer, so
                // m_useComposite is true only if the redirect actually took effect; otherwise
                // captureWindow reads windows directly.
                Reply<xcb_generic_error_t> error(xcb_request_check(
                    c, xcb_composite_redirect_subwindows_checked(c, m_screen->root, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
                m_useComposite = error == nullptr;
            }
        }
    }

    std::optional<std::vector<DisplayInfo>> displays() override {
        xcb_connection_t* c = m_shared->connection.get();
        std::vector<DisplayInfo> list;
        if (m_useRandr) {
            // Passing 1 asks for active monitors only. A failed reply yields nullopt, which is
            // different from an empty answer that falls back to the whole screen.
            Reply<xcb_randr_get_monitors_reply_t> monitors(
                xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, m_screen->root, 1), nullptr));
            if (!monitors) return std::nullopt;
            for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
                 xcb_randr_monitor_info_next(&it)) {
                const xcb_randr_monitor_info_t* m = it.data;
                DisplayInfo display;
                // deviceName is the monitor's atom name; friendlyName comes only from the first
                // output's EDID.
                display.names.deviceName = atomName(m->name);
                if (xcb_randr_monitor_info_outputs_length(m) > 0)
                    display.names.friendlyName = modelName(xcb_randr_monitor_info_outputs(m)[0]);
                display.x = m->x;
                display.y = m->y;
                display.width = m->width;
                display.height = m->height;
                list.push_back(std::move(display));
            }
        }
        if (list.empty()) {
            // No RandR monitors (an old or minimal server): the whole screen is the one display.
            DisplayInfo screen;
            screen.width = m_screen->width_in_pixels;
            screen.height = m_screen->height_in_pixels;
            list.push_back(screen);
        }
        return list;
    }

    // Every request for every window is sent before any reply is read, so the round trips overlap
    // instead of costing one each.
    std::optional<std::vector<WindowInfo>> windows() override {
        xcb_connection_t* c = m_shared->connection.get();
        std::vector<xcb_window_t> ids = windowList(m_atoms.clientListStacking);
        // The stacking list runs bottom to top; the plain list is the fallback for window managers
        // without one.
        if (!ids.empty()) std::reverse(ids.begin(), ids.end());
        else ids = windowList(m_atoms.clientList);
        // nullopt only when the root carries neither list, that is, no EWMH window manager; a
        // present but empty list gives an empty result.
        if (ids.empty() && !hasProperty(m_atoms.clientList) && !hasProperty(m_atoms.clientListStacking))
            return std::nullopt;

        struct Pending {
            xcb_get_window_attributes_cookie_t attributes;
            xcb_get_geometry_cookie_t geometry;
            // The property lengths are in 32-bit units: 1024 allows 4096 bytes of title.
            xcb_get_property_cookie_t netName, name, wmClass, pid, extents, type;
        };
        std::vector<Pending> pending;
        pending.reserve(ids.size());
        for (xcb_window_t id : ids) {
            pending.push_back({xcb_get_window_attributes(c, id), xcb_get_geometry(c, id),
                               property(id, m_atoms.wmName, m_atoms.utf8String, 1024),
                               property(id, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 1024),
                               property(id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256),
                               property(id, m_atoms.wmPid, XCB_ATOM_CARDINAL, 1),
                               property(id, m_atoms.frameExtents, XCB_ATOM_CARDINAL, 4),
                               property(id, m_atoms.windowType, XCB_ATOM_ATOM, 32)});
        }

        std::vector<WindowInfo> list;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            Pending& p = pending[i];
            // All replies for a window are claimed before any filter can skip it, so no cookie is
            // left with an unread reply.
            Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, p.attributes, nullptr));
            Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, p.geometry, nullptr));
            const std::string netName = text(p.netName);
            const std::string name = text(p.name);
            const std::string wmClass = text(p.wmClass);
            const std::vector<std::uint32_t> pid = cardinals(p.pid);
            const std::vector<std::uint32_t> extents = cardinals(p.extents);
            const std::vector<std::uint32_t> types = cardinals(p.type);

            // Unmapped or iconified windows, desktop backgrounds and docks are dropped.
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
            if (std::any_of(types.begin(), types.end(), [&](std::uint32_t t) {
                    return t == m_atoms.typeDesktop || t == m_atoms.typeDock;
                }))
                continue;
            const int processId = pid.empty() ? 0 : static_cast<int>(pid[0]);
            // Windows of this process and of its descendants are excluded from the list.
            if (processId > 0 && isDescendantOf(processId, m_ownProcess)) continue;

            WindowInfo window;
            window.id = ids[i];
            window.title = !netName.empty() ? netName : name;
            window.app = applicationName(wmClass, processId);
            if (geometry) {
                // _NET_FRAME_EXTENTS is left, right, top, bottom. For example, an 800x600 client
                // with extents 1, 1, 24, 1 gives a frame of 802x625, and a window without extents
                // keeps its own size.
                window.frame = {geometry->width + (extents.size() == 4 ? extents[0] + extents[1] : 0u),
                                geometry->height + (extents.size() == 4 ? extents[2] + extents[3] : 0u)};
            }
            list.push_back(std::move(window));
        }
        return list;
    }

    std::optional<Image> captureDisplay(const DisplayInfo& display) override {
        // Clip to the screen: a monitor may reach past it while the screen is being reconfigured.
        const std::int32_t x0 = std::max(display.x, 0), y0 = std::max(display.y, 0);
        const std::int32_t x1 = std::min<std::int32_t>(display.x + display.width, m_screen->width_in_pixels);
        const std::int32_t y1 = std::min<std::int32_t>(display.y + display.height, m_screen->height_in_pixels);
        if (x1 <= x0 || y1 <= y0) return std::nullopt;
        return grab(m_screen->root, x0, y0, x1 - x0, y1 - y0);
    }

    std::optional<Image> captureWindow(std::uint32_t id) override {
        xcb_connection_t* c = m_shared->connection.get();
        // A zero-sized or vanished window cannot be grabbed.
        Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr));
        if (!geometry || geometry->width == 0 || geometry->height == 0) return std::nullopt;
        if (m_useComposite) {
            // The window's pixels live in the redirected pixmap of its top-level ancestor (the window
            // manager's frame), at the window's offset inside it.
            const xcb_window_t top = topLevelOf(id);
            // The window's offset inside its frame; when id is itself top-level, top equals id and
            // the offset is 0,0.
            Reply<xcb_translate_coordinates_reply_t> offset(
                xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, top, 0, 0), nullptr));
            if (top != XCB_NONE && offset) {
                // A fresh pixmap id names the frame's current contents. It is freed and flushed
                // right after the grab, because the image's pixels already live in the segment or
                // the reply.
                const xcb_pixmap_t pixmap = xcb_generate_id(c);
                Reply<xcb_generic_error_t> error(
                    xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, top, pixmap)));
                if (!error) {
                    auto image = grab(pixmap, offset->dst_x, offset->dst_y, geometry->width, geometry->height);
                    xcb_free_pixmap(c, pixmap);
                    xcb_flush(c);
                    if (image) return image;
                }
            }
        }
        // Used without Composite, or when naming or grabbing the pixmap failed; a direct GetImage
        // has undefined contents where the window is covered.
        return grab(id, 0, 0, geometry->width, geometry->height);
    }

private:
    // only_if_exists is 0, so the server creates the atom if needed; each call costs one round
    // trip.
    xcb_atom_t atom(const char* name) {
        xcb_connection_t* c = m_shared->connection.get();
        Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    std::string atomName(xcb_atom_t atom) {
        if (atom == XCB_ATOM_NONE) return {};
        xcb_connection_t* c = m_shared->connection.get();
        Reply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr));
        if (!reply) return {};
        return std::string(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
    }

    // The first 64 longs (256 bytes) of the EDID are requested, which covers the 128-byte base
    // block; only 8-bit data is passed on.
    std::string modelName(xcb_randr_output_t output) {
        xcb_connection_t* c = m_shared->connection.get();
        Reply<xcb_randr_get_output_property_reply_t> reply(xcb_randr_get_output_property_reply(
            c, xcb_randr_get_output_property(c, output, m_atoms.edid, XCB_GET_PROPERTY_TYPE_ANY, 0, 64, 0, 0),
            nullptr));
        if (!reply || reply->format != 8) return {};
        const auto* data = xcb_randr_get_output_property_data(reply.get());
        return edidModelName({data, static_cast<std::size_t>(xcb_randr_get_output_property_data_length(reply.get()))});
    }

    // longs is the maximum length in 32-bit units, read from offset 0 without deleting the
    // property.
    xcb_get_property_cookie_t property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type, std::uint32_t longs) {
        return xcb_get_property(m_shared->connection.get(), 0, window, name, type, 0, longs);
    }

    // Only 8-bit properties yield text. STRING is Latin-1 and is converted, while UTF8_STRING and
    // any other type are returned unchanged.
    std::string text(xcb_get_property_cookie_t cookie) {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(m_shared->connection.get(), cookie, nullptr));
        if (!reply || reply->format != 8) return {};
        std::string value(static_cast<const char*>(xcb_get_property_value(reply.get())),
                          xcb_get_property_value_length(reply.get()));
        return reply->type == XCB_ATOM_STRING ? latin1ToUtf8(value) : value;
    }

    // The value length is in bytes for this helper, so 16 bytes of frame extents become 4 values;
    // a property in any format other than 32 gives an empty list.
    std::vector<std::uint32_t> cardinals(xcb_get_property_cookie_t cookie) {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(m_shared->connection.get(), cookie, nullptr));
        if (!reply || reply->format != 32) return {};
        const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
        return {values, values + xcb_get_property_value_length(reply.get()) / 4};
    }

    // A length of 0 fetches only the type: NONE means the root has no such property.
    bool hasProperty(xcb_atom_t name) {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            m_shared->connection.get(), property(m_screen->root, name, XCB_GET_PROPERTY_TYPE_ANY, 0), nullptr));
        return reply && reply->type != XCB_ATOM_NONE;
    }

    // Reads up to 65536 window ids.
    std::vector<xcb_window_t> windowList(xcb_atom_t name) {
        return cardinals(property(m_screen->root, name, XCB_ATOM_WINDOW, 1 << 16));
    }

    // Climbs parents until the next one is the root. A failed query, or more than 32 levels, gives
    // XCB_NONE, which makes captureWindow skip the Composite path.
    xcb_window_t topLevelOf(xcb_window_t window) {
        xcb_connection_t* c = m_shared->connection.get();
        for (int depth = 0; depth < 32; ++depth) {
            Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
            if (!tree) return XCB_NONE;
            if (tree->parent == tree->root || tree->parent == XCB_NONE) return window;
            window = tree->parent;
        }
        return XCB_NONE;
    }

    // The application's name: its desktop entry's name, else the window class, else the executable.
    std::optional<std::string> applicationName(const std::string& wmClass, int pid) {
        // WM_CLASS holds two NUL-terminated strings: the instance name, then the class name.
        const std::string instance = wmClass.substr(0, wmClass.find('\0'));
        // Example: "xterm\0XTerm\0" gives instance "xterm" and class "XTerm". Without a second
        // NUL, find returns npos and substr takes the rest of the string.
        std::string className;
        if (const std::size_t nul = wmClass.find('\0'); nul != std::string::npos)
            className = wmClass.substr(nul + 1, wmClass.find('\0', nul + 1) - nul - 1);
        const std::string executable = pid > 0 ? executableName(pid) : std::string();
        // Desktop entries are tried for all three candidates before a raw class or executable name
        // is accepted, so a lowered class such as "xterm" can still find xterm.desktop.
        for (const std::string& candidate : {instance, asciiLower(className), executable}) {
            if (auto name = desktopEntryNameFor(candidate)) return name;
        }
        if (!trim(className).empty()) return className;
        if (!trim(executable).empty()) return executable;
        return std::nullopt;
    }

    std::optional<std::string> desktopEntryNameFor(const std::string& candidate) {
        // The candidate comes from another client's properties: only a plain file name is looked up.
        if (candidate.empty() || candidate.find('/') != std::string::npos || candidate.starts_with('.'))
            return std::nullopt;
        // The lock is held across the file reads, so concurrent lookups of one candidate read the
        // disk once.
        std::lock_guard lock(m_entriesLock);
        if (auto known = m_entries.find(candidate); known != m_entries.end()) return known->second;
        std::optional<std::string> name;
        for (const auto& dir : applicationDirectories()) {
            std::ifstream file(dir / (candidate + ".desktop"));
            if (!file) continue;
            std::stringstream content;
            content << file.rdbuf();
            name = desktopEntryName(content.str());
            // The first directory whose file yields a name wins; a file without a usable name does
            // not end the search.
            if (name) break;
        }
        // Misses are cached too, so each candidate touches the disk once for the facility's life.
        m_entries.emplace(candidate, name);
        return name;
    }

    // Pixels of a rectangle of a window or pixmap, in the server's 32-bit layout.
    std::optional<Image> grab(xcb_drawable_t drawable, std::int32_t x, std::int32_t y, std::uint32_t width,
                              std::uint32_t height) {
        xcb_connection_t* c = m_shared->connection.get();
        // Four bytes per pixel, checked against the reply's depth and size below: 1920x1080 needs
        // 8,294,400 bytes.
        const std::size_t bytes = std::size_t(width) * height * 4;
        if (m_useShm) {
            // The segment rides inside the Image, so it returns to the pool only when the last
            // copy of the image is released. Only a missing segment falls through to GetImage; a
            // failed SHM reply ends the grab.
            if (std::shared_ptr<ShmSegment> segment = acquireSegment(bytes)) {
                Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
                    c,
                    xcb_shm_get_image(c, drawable, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), width,
                                      height, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment->seg(), 0),
                    nullptr));
                if (!reply || !hasByteLayout(reply->depth) || reply->size < bytes) return std::nullopt;
                const ImageView view{segment->address(), width, height, std::size_t(width) * 4};
                return Image(view, segment);
            }
        }
        Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), width, height, ~0u),
            nullptr));
        if (!reply || !hasByteLayout(reply->depth) ||
            static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) < bytes)
            return std::nullopt;
        const ImageView view{xcb_get_image_data(reply.get()), width, height, std::size_t(width) * 4};
        // The reply's ownership moves into the image, keeping the pointer from xcb_get_image_data
        // valid.
        return Image(view, std::shared_ptr<xcb_get_image_reply_t>(reply.release(), FreeReply()));
    }

    // Depths 24 and 32 stored as 32-bit B, G, R, X words: what every current X server uses.
    bool hasByteLayout(std::uint8_t depth) const {
        // The server's pixmap format for this depth must use 32 bits per pixel with LSB-first byte
        // order; a depth the server does not list is rejected.
        if (depth != 24 && depth != 32) return false;
        const xcb_setup_t* setup = xcb_get_setup(m_shared->connection.get());
        for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
            if (it.data->depth == depth) return it.data->bits_per_pixel == 32 && setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
        }
        return false;
    }

    // Segments are reused between frames (a new one costs a system call and page faults on every
    // page); a few are kept for the frames that run at the same time.
    std::shared_ptr<ShmSegment> acquireSegment(std::size_t bytes) {
        // Best fit: the smallest pooled segment that is large enough. For example, with 8 MB and
        // 33 MB pooled, a request for 8.3 MB takes the 33 MB one.
        std::unique_ptr<ShmSegment> segment;
        {
            std::lock_guard lock(m_shared->poolLock);
            auto& pool = m_shared->pool;
            auto best = pool.end();
            for (auto it = pool.begin(); it != pool.end(); ++it) {
                if ((*it)->size() >= bytes && (best == pool.end() || (*it)->size() < (*best)->size())) best = it;
            }
            if (best != pool.end()) {
                segment = std::move(*best);
                pool.erase(best);
            }
        }
        if (!segment) {
            // A new segment is created outside the lock, because the attach waits on the server.
            segment = ShmSegment::create(m_shared->connection.get(), bytes);
            if (!segment) return nullptr;
        }
        // The deleter captures m_shared by value, so the connection outlives every segment in use.
        // At most four segments go back to the pool; any other is detached when owned dies after
        // the lock is released.
        return std::shared_ptr<ShmSegment>(segment.release(), [shared = m_shared](ShmSegment* used) {
            std::unique_ptr<ShmSegment> owned(used);
            constexpr std::size_t kKeptSegments = 4;
            std::lock_guard lock(shared->poolLock);
            if (shared->pool.size() < kKeptSegments) shared->pool.push_back(std::move(owned));
        });
    }

    std::shared_ptr<SharedConnection> m_shared;
    // Points into the connection's setup data and is valid as long as the connection is.
    xcb_screen_t* m_screen;
    int m_ownProcess;
    Atoms m_atoms{};
    bool m_useShm = false, m_useRandr = false, m_useComposite = false;
    std::mutex m_entriesLock;
    // Desktop-entry names by candidate, including misses, guarded by m_entriesLock.
    std::map<std::string, std::optional<std::string>> m_entries;
};

}  // namespace

std::shared_ptr<CaptureFacility> openCaptureX11(const CaptureOptions& options, std::string* why) {
    int screenNumber = 0;
    // An empty display name lets XCB use DISPLAY; screenNumber comes from the display string.
    Connection connection(xcb_connect(options.display.empty() ? nullptr : options.display.c_str(), &screenNumber));
    if (!connection || xcb_connection_has_error(connection.get())) {
        if (why) *why = "cannot open the X display";
        return nullptr;
    }
    xcb_screen_t* screen = nullptr;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    for (int i = 0; it.rem; xcb_screen_next(&it), ++i) {
        if (i == screenNumber) screen = it.data;
    }
    // On this early return the Connection owner closes the connection.
    if (!screen) {
        if (why) *why = "the X display has no such screen";
        return nullptr;
    }
    // Without an explicit ownProcess, this process's own windows and its children's are the ones
    // excluded.
    return std::make_shared<CaptureX11>(std::move(connection), screen, options.ownProcess > 0 ? options.ownProcess : getpid());
}

}  // namespace solva::capture
