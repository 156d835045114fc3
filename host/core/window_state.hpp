#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quillfen {

// The remembered placement of one window, in physical pixels.
struct SavedWindow {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t prev_x = 0;
    int32_t prev_y = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;

    bool operator==(const SavedWindow&) const = default;
};

// Keyed by window label ("main").
using WindowStateTable = std::map<std::string, SavedWindow>;

// What the window reports about itself when its entry is brought up to date.
struct WindowObservation {
    bool maximized = false;
    bool minimized = false;
    bool fullscreen = false;
    bool decorated = true;
    bool visible = true;
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
};

struct Rectangle {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Anything that is not a JSON object of SavedWindow records gives an empty table.
WindowStateTable parse_window_state(std::string_view json_text);
std::string serialize_window_state(const WindowStateTable& table);

// A maximised or minimised window never overwrites the remembered size and
// position, so that un-maximising after the next start returns to them.
SavedWindow update_saved_window(SavedWindow saved, const WindowObservation& now);

// A move while the window is not minimised shifts the old position into prev_*.
SavedWindow record_move(SavedWindow saved, int x, int y, bool minimized);

// A saved position is applied only when the window would then overlap a
// monitor; a monitor that has since been unplugged must not hide the window.
bool position_is_on_a_monitor(const SavedWindow& saved, const std::vector<Rectangle>& monitors);

WindowStateTable read_window_state_file(const std::string& path);
// Writes through a temporary file and a rename, so a crash never leaves half a file.
bool write_window_state_file(const std::string& path, const WindowStateTable& table);

}  // namespace quillfen
