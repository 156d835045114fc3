#include "main_window.hpp"

#include <string>
#include <vector>

#include "app_identity.hpp"
#include "embedded_pages.hpp"
#include "gobject_ptr.hpp"
#include "navigation.hpp"

namespace quillfen {
namespace {

int primary_scale() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    return monitor ? std::max(1, gdk_monitor_get_scale_factor(monitor)) : 1;
}

std::vector<Rectangle> monitor_areas(int scale) {
    std::vector<Rectangle> areas;
    GdkDisplay* display = gdk_display_get_default();
    int count = display ? gdk_display_get_n_monitors(display) : 0;
    for (int i = 0; i < count; ++i) {
        GdkRectangle area;
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
        areas.push_back({area.x * scale, area.y * scale, area.width * scale, area.height * scale});
    }
    return areas;
}

GdkPixbuf* window_icon() {
    const EmbeddedFile* file = find_embedded_file("/icons/favicon-32.png");
    std::optional<std::string> png = file ? decompress_embedded_file(*file) : std::nullopt;
    if (!png) return nullptr;
    auto loader = adopt(gdk_pixbuf_loader_new());
    bool loaded =
        gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png->data()),
                                png->size(), nullptr) &&
        gdk_pixbuf_loader_close(loader.get(), nullptr);
    GdkPixbuf* icon = loaded ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    return icon ? static_cast<GdkPixbuf*>(g_object_ref(icon)) : nullptr;
}

void open_with_desktop(const char* uri) {
    // Fire and forget: the window never waits for the browser or mail program,
    // and a desktop without one simply does nothing.
    g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, nullptr, nullptr);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    // A page may not open windows: there is only ever the one.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;

    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    switch (decide_navigation(uri ? uri : "")) {
        case NavigationDecision::Allow:
            webkit_policy_decision_use(decision);
            break;
        case NavigationDecision::OpenExternally:
            open_with_desktop(uri);
            webkit_policy_decision_ignore(decision);
            break;
        case NavigationDecision::Refuse:
            webkit_policy_decision_ignore(decision);
            break;
    }
    return TRUE;
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer user_data) {
    auto* main = static_cast<MainWindow*>(user_data);
    // A maximised or full-screen window sits where the desktop put it, not
    // where the user did; only real placements count as moves.
    if (main->minimized || main->maximized || main->fullscreen) return FALSE;
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    int scale = gtk_widget_get_scale_factor(widget);
    std::lock_guard guard(main->state_lock);
    SavedWindow& saved = main->state[kMainWindowLabel];
    if (saved.x != x * scale || saved.y != y * scale)
        saved = record_move(saved, x * scale, y * scale, main->minimized);
    return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer user_data) {
    auto* main = static_cast<MainWindow*>(user_data);
    main->minimized = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
    main->maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
    main->fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
    return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer user_data) {
    remember_main_window(*static_cast<MainWindow*>(user_data));
    return FALSE;  // go on and close
}

void on_destroy(GtkWidget*, gpointer user_data) {
    auto* main = static_cast<MainWindow*>(user_data);
    main->window = nullptr;
    main->web_view = nullptr;
    gtk_main_quit();
}

// The page (or a WebDriver session) asked to close the window.
void on_web_view_close(WebKitWebView*, gpointer user_data) {
    auto* main = static_cast<MainWindow*>(user_data);
    if (main->window) gtk_window_close(GTK_WINDOW(main->window));
}

WebKitWebView* create_web_view(const MainWindowOptions& options) {
    auto settings = adopt(webkit_settings_new());
    // The inspector is for the test harness only; users never get a way into
    // the page's internals.
    webkit_settings_set_enable_developer_extras(settings.get(), options.automation);
    return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", options.context,
                                        "user-content-manager", options.content_manager, "settings",
                                        settings.get(), "is-controlled-by-automation",
                                        options.automation, nullptr));
}

void apply_saved_placement(MainWindow& main) {
    GtkWindow* window = GTK_WINDOW(main.window);
    auto found = main.state.find(kMainWindowLabel);
    if (found == main.state.end()) {
        main.state[kMainWindowLabel] = SavedWindow{kInitialWidth, kInitialHeight};
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
        return;
    }
    const SavedWindow& saved = found->second;
    int scale = primary_scale();
    if (saved.width > 0 && saved.height > 0)
        gtk_window_set_default_size(window, static_cast<int>(saved.width) / scale,
                                    static_cast<int>(saved.height) / scale);
    if (position_is_on_a_monitor(saved, monitor_areas(scale)))
        gtk_window_move(window, saved.x / scale, saved.y / scale);
    else
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_decorated(window, saved.decorated);
    if (saved.maximized) gtk_window_maximize(window);
    if (saved.fullscreen) gtk_window_fullscreen(window);
    // `visible` is not applied: a window restored hidden could never be seen
    // or closed again, and the program would run on with no way to reach it.
}

}  // namespace

void create_main_window(MainWindow& main, const MainWindowOptions& options) {
    main.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(main.window);
    gtk_window_set_title(window, kProductName);
    gtk_window_set_default_size(window, kInitialWidth, kInitialHeight);
    GdkGeometry hints{};
    hints.min_width = kMinimumWidth;
    hints.min_height = kMinimumHeight;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    if (auto icon = adopt(window_icon())) gtk_window_set_icon(window, icon.get());

    main.web_view = create_web_view(options);
    g_signal_connect(main.web_view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(main.web_view, "close", G_CALLBACK(on_web_view_close), &main);
    gtk_container_add(GTK_CONTAINER(main.window), GTK_WIDGET(main.web_view));

    {
        std::lock_guard guard(main.state_lock);
        apply_saved_placement(main);
    }
    g_signal_connect(main.window, "configure-event", G_CALLBACK(on_configure), &main);
    g_signal_connect(main.window, "window-state-event", G_CALLBACK(on_window_state), &main);
    g_signal_connect(main.window, "delete-event", G_CALLBACK(on_delete), &main);
    g_signal_connect(main.window, "destroy", G_CALLBACK(on_destroy), &main);

    webkit_web_view_load_uri(main.web_view, kStartUrl);
    gtk_widget_show_all(main.window);
}

void present_main_window(MainWindow& main) {
    if (!main.window) return;
    GtkWindow* window = GTK_WINDOW(main.window);
    gtk_window_deiconify(window);
    gtk_widget_show(main.window);
    gtk_window_present(window);
}

void remember_main_window(MainWindow& main) {
    if (!main.window) return;
    GtkWindow* window = GTK_WINDOW(main.window);
    int scale = gtk_widget_get_scale_factor(main.window);
    WindowObservation now;
    now.maximized = main.maximized || gtk_window_is_maximized(window);
    now.minimized = main.minimized;
    now.fullscreen = main.fullscreen;
    now.decorated = gtk_window_get_decorated(window);
    now.visible = gtk_widget_get_visible(main.window);
    gtk_window_get_size(window, &now.width, &now.height);
    gtk_window_get_position(window, &now.x, &now.y);
    now.width *= scale;
    now.height *= scale;
    now.x *= scale;
    now.y *= scale;
    std::lock_guard guard(main.state_lock);
    main.state[kMainWindowLabel] = update_saved_window(main.state[kMainWindowLabel], now);
}

}  // namespace quillfen
