#include "main_window.hpp"

#include <string>
#include <vector>

#include "app_identity.hpp"
#include "embedded_pages.hpp"
#include "navigation.hpp"
#include "page_recovery.hpp"

namespace quillfen {
namespace {

// About the height of a title bar, in logical pixels: the strip of the
// window that must land on a monitor for its saved place to be kept.
constexpr int kTitleBarHeight = 32;

int primary_scale() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    return monitor ? std::max(1, gdk_monitor_get_scale_factor(monitor)) : 1;
}

// Each monitor's area less the desktop's panels, in physical pixels, the
// primary monitor's first.
std::vector<Rectangle> work_areas(int scale) {
    std::vector<Rectangle> areas;
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* primary = display ? gdk_display_get_primary_monitor(display) : nullptr;
    int count = display ? gdk_display_get_n_monitors(display) : 0;
    for (int i = 0; i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);
        Rectangle physical{area.x * scale, area.y * scale, area.width * scale, area.height * scale};
        areas.insert(monitor == primary ? areas.begin() : areas.end(), physical);
    }
    return areas;
}

GObjectPtr<GdkPixbuf> window_icon() {
    const EmbeddedFile* file = find_embedded_file("/icons/favicon-32.png");
    std::optional<std::string> png = file ? decompress_embedded_file(*file) : std::nullopt;
    if (!png) return nullptr;
    auto loader = adopt(gdk_pixbuf_loader_new());
    bool loaded =
        gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png->data()),
                                png->size(), nullptr) &&
        gdk_pixbuf_loader_close(loader.get(), nullptr);
    return retain(loaded ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr);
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
    // A response the view cannot show would become a download, which lands in
    // the user's Downloads folder without a dialog. The pages save files only
    // through save_file, where the user picks the place.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (webkit_response_policy_decision_is_mime_type_supported(response))
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;

    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // WebKit asks here for the navigations of every frame, not only the top
    // one, so a frame can no more show a foreign page or reach the opener
    // than the window can. Only a click or key press of the user's may reach
    // the desktop's opener; the reasons are beside decide_navigation.
    bool user_gesture = webkit_navigation_action_is_user_gesture(action);
    switch (decide_navigation(uri ? uri : "", user_gesture)) {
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

// A failed load leaves an empty window with no way back for the user, so
// anything but our own page goes back to the start page.
gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri, GError* error,
                        gpointer) {
    bool interrupted =
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
        g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
    if (!return_to_start_after_failure(failing_uri ? failing_uri : "", interrupted)) return FALSE;
    webkit_web_view_load_uri(view, kStartUrl);
    return TRUE;
}

// Shown in place of the page when it keeps dying, instead of reloading it
// in a loop.
constexpr const char* kPageStoppedText =
    "Quillfen stopped working twice in a short time.\n"
    "Everything you saved is safe. Close this window and open Quillfen again.";

void show_page_stopped(MainWindow& main) {
    gtk_widget_hide(GTK_WIDGET(main.web_view));
    GtkWidget* message = gtk_label_new(kPageStoppedText);
    gtk_label_set_justify(GTK_LABEL(message), GTK_JUSTIFY_CENTER);
    gtk_label_set_line_wrap(GTK_LABEL(message), TRUE);
    GtkWidget* box = gtk_widget_get_parent(GTK_WIDGET(main.web_view));
    gtk_box_pack_start(GTK_BOX(box), message, TRUE, TRUE, 24);
    gtk_widget_show(message);
}

// The web process died (a crash, or the system ran short of memory). The
// entries it had saved are in the store; what was typed into an open sheet
// is lost either way.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer user_data) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // we never ask for it
    auto* main = static_cast<MainWindow*>(user_data);
    int64_t now = g_get_monotonic_time();
    switch (respond_to_page_crash(main->last_crash_reload, now)) {
        case CrashResponse::ReloadStartPage:
            main->last_crash_reload = now;
            webkit_web_view_load_uri(view, kStartUrl);
            break;
        case CrashResponse::ShowMessage:
            show_page_stopped(*main);
            break;
    }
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
    // The pages are flat cards and text with no animation worth a GPU. Where
    // the only GL is Mesa's software one (most old laptops without a working
    // driver, virtual machines), compositing through it made every new view
    // cost two to three times its painting; painting straight into the
    // window's buffer is fast everywhere and never depends on a GL driver.
    webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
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
    WindowLimits limits{{kMinimumWidth * scale, kMinimumHeight * scale},
                        {kInitialWidth * scale, kInitialHeight * scale},
                        kTitleBarHeight * scale};
    WindowPlacement placement = place_saved_window(saved, work_areas(scale), limits);
    gtk_window_set_default_size(window, placement.width / scale, placement.height / scale);
    if (placement.centred)
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    else
        gtk_window_move(window, placement.x / scale, placement.y / scale);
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
    if (auto icon = window_icon()) gtk_window_set_icon(window, icon.get());

    main.web_view = create_web_view(options);
    g_signal_connect(main.web_view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(main.web_view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
    auto follow = [&main](gpointer instance, const char* signal, GCallback handler) {
        main.connections.emplace_back(instance, signal, handler, &main);
    };
    follow(main.web_view, "close", G_CALLBACK(on_web_view_close));
    follow(main.web_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated));
    // A box, so that a message can stand in for the page if it keeps dying.
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(main.web_view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(main.window), box);

    {
        std::lock_guard guard(main.state_lock);
        apply_saved_placement(main);
    }
    follow(main.window, "configure-event", G_CALLBACK(on_configure));
    follow(main.window, "window-state-event", G_CALLBACK(on_window_state));
    follow(main.window, "delete-event", G_CALLBACK(on_delete));
    follow(main.window, "destroy", G_CALLBACK(on_destroy));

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
