/*
 * Turns each window's remembered placement into JSON and back, and decides where a restored window
 * opens. The file holds one object keyed by window label; parse_window_state accepts it only when
 * every entry carries all ten fields with in-range values, and serialize_window_state writes the
 * same shape. update_saved_window and record_move fold new observations into an entry.
 * place_saved_window then fits that entry to the current monitors' work areas. The two file
 * functions wrap parse and serialize around GLib file I/O.
 */
#include "window_state.hpp"

#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "glib_ptr.hpp"

namespace quillfen {
namespace {

using Json = nlohmann::ordered_json;

// Rejects floats, strings and any integer outside Integer's range instead of truncating it: a
// width of -1 is below uint32_t's minimum of 0, and an x of 5000000000 is above int32_t's maximum,
// so both fail.
template <typename Integer>
bool read_integer(const Json& object, const char* key, Integer& out) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) return false;
    // JSON integers are stored as unsigned or signed 64-bit, so each branch compares in its own
    // type and no value is cast before it is known to fit.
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

// All ten keys must be present with the right type; one missing or wrong field fails the whole
// record. Keys beyond these ten are ignored because lookup goes by find.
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

// Edges are summed in 64 bits so that x + width cannot overflow when the saved position comes from
// a file with values near the int32_t limits.
struct Rectangle64 {
    int64_t x = 0;
    int64_t y = 0;
    int64_t width = 0;
    int64_t height = 0;
};

Rectangle64 widen(const Rectangle& r) { return {r.x, r.y, r.width, r.height}; }

Rectangle64 intersect(const Rectangle64& a, const Rectangle64& b) {
    int64_t left = std::max(a.x, b.x), top = std::max(a.y, b.y);
    int64_t right = std::min(a.x + a.width, b.x + b.width);
    int64_t bottom = std::min(a.y + a.height, b.y + b.height);
    // Rectangles that do not overlap give a zero width or height rather than a negative one.
    return {left, top, std::max<int64_t>(0, right - left), std::max<int64_t>(0, bottom - top)};
}

// Clamps to [low, high]; when the range is empty (a monitor smaller than
// the minimum size) the low end wins.
int64_t fit(int64_t value, int64_t low, int64_t high) {
    return std::max(low, std::min(value, high));
}

}  // namespace

WindowStateTable parse_window_state(std::string_view json_text) {
    Json root = Json::parse(json_text, nullptr, /*allow_exceptions=*/false);
    // A parse error, an array or a scalar all give an empty table.
    if (!root.is_object()) return {};
    WindowStateTable table;
    for (const auto& [label, value] : root.items()) {
        SavedWindow saved;
        // One bad entry discards every entry, not only itself.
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
    // Labels come out in std::map order, and ordered_json keeps each record's fields in the order
    // written above.
    return root.dump(2);
}

// Flags are always copied. Size and position are copied only while the window is neither maximised
// nor minimised. A zero or negative size is skipped, while any position is accepted.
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

// Example: an entry at (100, 50) moved to (300, 200) ends with prev (100, 50) and position (300,
// 200). A move reported while minimised changes nothing.
SavedWindow record_move(SavedWindow saved, int x, int y, bool minimized) {
    if (minimized) return saved;
    saved.prev_x = saved.x;
    saved.prev_y = saved.y;
    saved.x = x;
    saved.y = y;
    return saved;
}

WindowPlacement place_saved_window(const SavedWindow& saved,
                                   const std::vector<Rectangle>& work_areas,
                                   const WindowLimits& limits) {
    // A zero size means nothing usable was saved, so the initial size stands in.
    int64_t width = saved.width > 0 ? saved.width : limits.initial.width;
    int64_t height = saved.height > 0 ? saved.height : limits.initial.height;

    // The part of the title bar a user needs to grab: its full height and a
    // few times that in width (less only when the window is narrower).
    int64_t grip_width = std::min<int64_t>(width, int64_t{limits.title_bar} * 4);
    Rectangle64 title_bar{saved.x, saved.y, width, limits.title_bar};
    const Rectangle* landed = nullptr;
    int64_t best = 0;
    for (const Rectangle& area : work_areas) {
        Rectangle64 shown = intersect(title_bar, widen(area));
        if (shown.width < grip_width || shown.height < limits.title_bar) continue;
        // Strict > keeps the first work area on a tie, and best starting at 0 means an empty
        // overlap never counts.
        if (int64_t size = shown.width * shown.height; size > best) {
            best = size;
            landed = &area;
        }
    }
    const Rectangle* area = landed ? landed : work_areas.empty() ? nullptr : &work_areas.front();

    WindowPlacement placement;
    // With no monitors at all, the window gets the initial size and stays centred.
    if (!area) {
        placement.width = limits.initial.width;
        placement.height = limits.initial.height;
        return placement;
    }
    // The title bar sits above the inner size the file keeps.
    placement.width = static_cast<int>(fit(width, limits.minimum.width, area->width));
    // Example: on a 1920×1080 area with a 30-pixel title bar, a saved height of 1200 becomes
    // fit(1200, minimum, 1050) = 1050.
    placement.height =
        static_cast<int>(fit(height, limits.minimum.height, area->height - limits.title_bar));
    // A title bar that landed nowhere still gets its size fitted to the first area, but stays
    // centred there.
    if (!landed) return placement;
    placement.centred = false;
    // The right edge is clamped so the whole width fits. Example: area at x 0 and 1920 wide,
    // window 800 wide, saved x 1500 gives fit(1500, 0, 1120) = 1120.
    placement.x =
        static_cast<int>(fit(saved.x, area->x, int64_t{area->x} + area->width - placement.width));
    placement.y = static_cast<int>(fit(
        saved.y, area->y, int64_t{area->y} + area->height - placement.height - limits.title_bar));
    return placement;
}

WindowStateTable read_window_state_file(const std::string& path) {
    gchar* contents = nullptr;
    gsize length = 0;
    // A missing or unreadable file gives an empty table, just like bad content.
    if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return {};
    GCharPtr owned(contents);
    return parse_window_state(std::string_view(contents, length));
}

bool write_window_state_file(const std::string& path, const WindowStateTable& table) {
    GCharPtr folder(g_path_get_dirname(path.c_str()));
    // The mode applies only to folders that are created here; an existing folder keeps its
    // permissions.
    if (g_mkdir_with_parents(folder.get(), 0700) != 0) return false;
    std::string text = serialize_window_state(table);
    return g_file_set_contents(path.c_str(), text.c_str(), static_cast<gssize>(text.size()),
                               nullptr);
}

}  // namespace quillfen
