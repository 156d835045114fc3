#include "app.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app_identity.hpp"
#include "bridge.hpp"
#include "gobject_ptr.hpp"
#include "main_window.hpp"
#include "scheme_handler.hpp"
#include "single_instance.hpp"
#include "window_state.hpp"
#include "z85.hpp"

namespace quillfen {
namespace {

[[noreturn]] void fail_start(const std::string& description) {
    std::fprintf(stderr, "error while running %s: %s\n", kProductName, description.c_str());
    std::abort();
}

bool has_argument(int argc, char** argv, const char* wanted) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], wanted) == 0) return true;
    return false;
}

std::string user_folder(const char* base) {
    GCharPtr path(g_build_filename(base, kAppId, nullptr));
    return path.get();
}

std::string window_state_path() {
    GCharPtr path(g_build_filename(user_folder(g_get_user_config_dir()).c_str(),
                                   ".window-state.json", nullptr));
    return path.get();
}

// The pages' storage: IndexedDB, cache and cookies all live in one folder.
GObjectPtr<WebKitWebContext> create_web_context(const std::string& storage, bool automation) {
    if (g_mkdir_with_parents(storage.c_str(), 0700) != 0)
        fail_start("could not create the storage folder " + storage + ": " + g_strerror(errno));
    auto data_manager = adopt(webkit_website_data_manager_new(
        "base-data-directory", storage.c_str(), "base-cache-directory", storage.c_str(), nullptr));
    GCharPtr cookies(g_build_filename(storage.c_str(), "cookies", nullptr));
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(data_manager.get()), cookies.get(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_TEXT);

    auto context = adopt(webkit_web_context_new_with_website_data_manager(data_manager.get()));
    // Must happen before the first web process starts.
    webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
    if (automation) webkit_web_context_set_automation_allowed(context.get(), TRUE);
    register_pages_scheme(context.get());
    return context;
}

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer user_data) {
    return static_cast<MainWindow*>(user_data)->web_view;
}

// WebDriver drives the window we already have rather than a new one.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                           gpointer user_data) {
    auto* info = webkit_application_info_new();
    webkit_application_info_set_name(info, kExecutableName);
    webkit_application_info_set_version(info, 1, 1, 1);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view),
                     user_data);
}

// A terminating signal (logout, `kill`) closes the window the normal way, so
// its placement is still remembered.
gboolean on_terminate(gpointer user_data) {
    auto* main = static_cast<MainWindow*>(user_data);
    if (main->window)
        gtk_window_close(GTK_WINDOW(main->window));
    else
        gtk_main_quit();
    return G_SOURCE_CONTINUE;
}

}  // namespace

int run_quillfen(int argc, char** argv) {
    bool automation = has_argument(argc, argv, "--automation");
    if (!gtk_init_check(&argc, &argv)) {
        const char* display = gdk_get_display_arg_name();
        std::fprintf(stderr, "Failed to initialize gtk backend!: cannot open display: %s\n",
                     display ? display : "");
        std::abort();
    }

    MainWindow main;
    SingleInstance instance;
    instance.on_second_launch = [&main] { present_main_window(main); };
    std::string forward_error;
    switch (claim_single_instance(instance, argc, argv, forward_error)) {
        case InstanceRole::Forwarded:
            if (!forward_error.empty()) fail_start(forward_error);
            return 0;
        case InstanceRole::NoBus:
            std::fprintf(stderr, "%s: no session bus; running without the single-instance check\n",
                         kExecutableName);
            break;
        case InstanceRole::Primary:
            break;
    }

    std::string state_path = window_state_path();
    main.state = read_window_state_file(state_path);

    Bridge bridge;
    bridge.key = make_bridge_key();
    if (bridge.key.empty()) fail_start("could not draw a bridge key from the operating system");

    auto context = create_web_context(user_folder(g_get_user_data_dir()), automation);
    if (automation)
        g_signal_connect(context.get(), "automation-started", G_CALLBACK(on_automation_started),
                         &main);
    auto content_manager = adopt(webkit_user_content_manager_new());
    install_bridge(content_manager.get(), &bridge);

    create_main_window(main, {context.get(), content_manager.get(), automation});
    bridge.web_view = main.web_view;
    if (!main.window || !main.web_view) fail_start("the main window could not be created");

    guint sigterm = g_unix_signal_add(SIGTERM, on_terminate, &main);
    guint sigint = g_unix_signal_add(SIGINT, on_terminate, &main);
    gtk_main();
    g_source_remove(sigterm);
    g_source_remove(sigint);

    remember_main_window(main);
    {
        std::lock_guard guard(main.state_lock);
        write_window_state_file(state_path, main.state);
    }
    if (instance.registration)
        g_dbus_connection_unregister_object(instance.bus.get(), instance.registration);
    return 0;
}

}  // namespace quillfen
