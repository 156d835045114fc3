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

struct Size {
    int width = 0;
    int height = 0;
};

// Where a restored window opens, in physical pixels.
struct WindowPlacement {
    int width = 0;
    int height = 0;
    bool centred = true;  // when true, x and y are not used
    int x = 0;
    int y = 0;
};

// What the window may not be smaller than, what it opens at when nothing
// usable was saved, and how tall its title bar is, all in physical pixels.
struct WindowLimits {
    Size minimum;
    Size initial;
    int title_bar = 0;
};

// Fits a saved window to the work area of the monitor its title bar lands on:
// the size never exceeds that area (nor falls below the minimum), and the
// window is moved fully into it. The title bar must show a strip of at least
// its own height and a few times that in width on a monitor, or the window
// opens centred on the first work area, which is the primary monitor's. A
// monitor unplugged since, or a file edited by hand, so never gives a window
// the user cannot see, reach or grab.
WindowPlacement place_saved_window(const SavedWindow& saved,
                                   const std::vector<Rectangle>& work_areas,
                                   const WindowLimits& limits);

WindowStateTable read_window_state_file(const std::string& path);
// Writes through a temporary file and a rename, so a crash never leaves half a file.
bool write_window_state_file(const std::string& path, const WindowStateTable& table);

}  // namespace quillfen
