#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "glib_ptr.hpp"
#include "window_state.hpp"

namespace quillfen {

// The one window: its widgets and what it remembers about its placement.
struct MainWindow {
    GtkWidget* window = nullptr;  // owned by GTK's list of toplevels until destroyed
    WebKitWebView* web_view = nullptr;
    std::mutex state_lock;  // guards `state`
    WindowStateTable state;
    bool minimized = false;
    bool maximized = false;
    bool fullscreen = false;
    std::optional<int64_t> last_crash_reload;  // monotonic µs, once the page was reloaded
    // Every handler that is handed this struct, so none outlives it.
    std::vector<SignalConnection> connections;
};

struct MainWindowOptions {
    WebKitWebContext* context = nullptr;
    WebKitUserContentManager* content_manager = nullptr;
    bool automation = false;
};

// Creates the window and its web view on the start page, applies the saved
// placement and follows the window's moves and state from then on.
void create_main_window(MainWindow& main, const MainWindowOptions& options);

// Un-minimise, show and focus: what a second launch asks for.
void present_main_window(MainWindow& main);

// Brings the saved entry up to date from the window as it is now.
void remember_main_window(MainWindow& main);

}  // namespace quillfen
