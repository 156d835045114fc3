#include "window_state.hpp"

#include <glib.h>
#include <glib/gstdio.h>

#include <limits>
#include <memory>
#include <nlohmann/json.hpp>

namespace quillfen {
namespace {

using Json = nlohmann::ordered_json;

template <typename Integer>
bool read_integer(const Json& object, const char* key, Integer& out) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) return false;
    if (it->is_number_unsigned()) {
        auto value = it->get<uint64_t>();
        if (value > static_cast<uint64_t>(std::numeric_limits<Integer>::max())) return false;
        out = static_cast<Integer>(value);
        return true;
    }
    auto value = it->get<int64_t>();
    if (value < static_cast<int64_t>(std::numeric_limits<Integer>::min()) ||
        value > static_cast<int64_t>(std::numeric_limits<Integer>::max()))
        return false;
    out = static_cast<Integer>(value);
    return true;
}

bool read_bool(const Json& object, const char* key, bool& out) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
}

bool read_saved_window(const Json& object, SavedWindow& out) {
    return object.is_object() && read_integer(object, "width", out.width) &&
           read_integer(object, "height", out.height) && read_integer(object, "x", out.x) &&
           read_integer(object, "y", out.y) && read_integer(object, "prev_x", out.prev_x) &&
           read_integer(object, "prev_y", out.prev_y) &&
           read_bool(object, "maximized", out.maximized) &&
           read_bool(object, "visible", out.visible) &&
           read_bool(object, "decorated", out.decorated) &&
           read_bool(object, "fullscreen", out.fullscreen);
}

struct GCharDeleter {
    void operator()(gchar* text) const { g_free(text); }
};

}  // namespace

WindowStateTable parse_window_state(std::string_view json_text) {
    Json root = Json::parse(json_text, nullptr, /*allow_exceptions=*/false);
    if (!root.is_object()) return {};
    WindowStateTable table;
    for (const auto& [label, value] : root.items()) {
        SavedWindow saved;
        if (!read_saved_window(value, saved)) return {};
        table[label] = saved;
    }
    return table;
}

std::string serialize_window_state(const WindowStateTable& table) {
    Json root = Json::object();
    for (const auto& [label, saved] : table) {
        root[label] = Json{{"width", saved.width},
                           {"height", saved.height},
                           {"x", saved.x},
                           {"y", saved.y},
                           {"prev_x", saved.prev_x},
                           {"prev_y", saved.prev_y},
                           {"maximized", saved.maximized},
                           {"visible", saved.visible},
                           {"decorated", saved.decorated},
                           {"fullscreen", saved.fullscreen}};
    }
    return root.dump(2);
}

SavedWindow update_saved_window(SavedWindow saved, const WindowObservation& now) {
    saved.maximized = now.maximized;
    saved.fullscreen = now.fullscreen;
    saved.decorated = now.decorated;
    saved.visible = now.visible;
    bool placed_by_user = !now.maximized && !now.minimized;
    if (placed_by_user && now.width > 0 && now.height > 0) {
        saved.width = static_cast<uint32_t>(now.width);
        saved.height = static_cast<uint32_t>(now.height);
    }
    if (placed_by_user) {
        saved.x = now.x;
        saved.y = now.y;
    }
    return saved;
}

SavedWindow record_move(SavedWindow saved, int x, int y, bool minimized) {
    if (minimized) return saved;
    saved.prev_x = saved.x;
    saved.prev_y = saved.y;
    saved.x = x;
    saved.y = y;
    return saved;
}

bool position_is_on_a_monitor(const SavedWindow& saved, const std::vector<Rectangle>& monitors) {
    int64_t left = saved.x, top = saved.y;
    int64_t right = left + saved.width, bottom = top + saved.height;
    for (const Rectangle& monitor : monitors) {
        int64_t monitor_right = int64_t{monitor.x} + monitor.width;
        int64_t monitor_bottom = int64_t{monitor.y} + monitor.height;
        if (left < monitor_right && right > monitor.x && top < monitor_bottom && bottom > monitor.y)
            return true;
    }
    return false;
}

WindowStateTable read_window_state_file(const std::string& path) {
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return {};
    std::unique_ptr<gchar, GCharDeleter> owned(contents);
    return parse_window_state(std::string_view(contents, length));
}

bool write_window_state_file(const std::string& path, const WindowStateTable& table) {
    std::unique_ptr<gchar, GCharDeleter> folder(g_path_get_dirname(path.c_str()));
    if (g_mkdir_with_parents(folder.get(), 0700) != 0) return false;
    std::string text = serialize_window_state(table);
    return g_file_set_contents(path.c_str(), text.c_str(), static_cast<gssize>(text.size()),
                               nullptr);
}

}  // namespace quillfen
