#include "app.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app_identity.hpp"
#include "bridge.hpp"
#include "commands.hpp"
#include "glib_ptr.hpp"
#include "languages.hpp"
#include "main_window.hpp"
#include "scheme_handler.hpp"
#include "single_instance.hpp"
#include "updater.hpp"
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

// Why start-up cannot go on; run_quillfen reports it and stops.
struct StartError {
    std::string text;
};

// en-IN first, then the user's own languages.
void set_languages(WebKitWebContext* context) {
    std::vector<std::string> names;
    for (const gchar* const* name = g_get_language_names(); *name; ++name)
        names.emplace_back(*name);
    std::vector<std::string> languages = preferred_languages(names);
    std::vector<const gchar*> list;
    for (const std::string& language : languages) list.push_back(language.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context, list.data());
}

// WebKit would write a download into the Downloads folder without asking.
// The pages save only through save_file, so any download is something else's
// doing (a link with `download`, a file the view cannot show) and is stopped.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    webkit_download_cancel(download);
}

// The pages' storage: IndexedDB, cache and cookies all live in one folder.
std::variant<GObjectPtr<WebKitWebContext>, StartError> create_web_context(
    const std::string& storage, bool automation) {
    if (g_mkdir_with_parents(storage.c_str(), 0700) != 0)
        return StartError{"could not create the storage folder " + storage + ": " +
                          g_strerror(errno)};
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
    set_languages(context.get());
    register_pages_scheme(context.get());
    g_signal_connect(context.get(), "download-started", G_CALLBACK(on_download_started), nullptr);
    return context;
}

using ApplicationInfoPtr = GLibPtr<WebKitApplicationInfo, webkit_application_info_unref>;

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer web_view) {
    return WEBKIT_WEB_VIEW(web_view);
}

// WebDriver drives the window we already have rather than a new one. Both
// handlers are handed the web view itself, and go when it goes.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer web_view) {
    ApplicationInfoPtr info(webkit_application_info_new());
    webkit_application_info_set_name(info.get(), kExecutableName);
    webkit_application_info_set_version(info.get(), 1, 1, 1);
    webkit_automation_session_set_application_info(session, info.get());
    g_signal_connect_object(session, "create-web-view", G_CALLBACK(on_automation_create_web_view),
                            web_view, G_CONNECT_DEFAULT);
}

// A terminating signal (logout, `kill`, the terminal it ran in closing)
// closes the window the normal way, so its placement is still remembered.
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
    // Past a file-size limit a write should fail and say so, as any write
    // error does, instead of the process being killed mid-file.
    std::signal(SIGXFSZ, SIG_IGN);
    bool automation = has_argument(argc, argv, "--automation");
    // The pages never composite on the GPU (see create_web_view), yet WebKit
    // still sets up its GPU buffer sharing for the first view, which took
    // about a tenth of a second of every start. A value the user set stays.
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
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

    auto created = create_web_context(user_folder(g_get_user_data_dir()), automation);
    if (auto* error = std::get_if<StartError>(&created)) fail_start(error->text);
    auto context = std::move(std::get<GObjectPtr<WebKitWebContext>>(created));
    auto content_manager = adopt(webkit_user_content_manager_new());
    install_bridge(content_manager.get(), bridge);

    create_main_window(main, {context.get(), content_manager.get(), automation});
    if (!main.window || !main.web_view) fail_start("the main window could not be created");
    bridge.web_view = retain(main.web_view);
    add_page_commands(bridge);
    if (automation)
        g_signal_connect_object(context.get(), "automation-started",
                                G_CALLBACK(on_automation_started), main.web_view,
                                G_CONNECT_DEFAULT);

    // Started only once the window exists: its dialogs belong to it.
    std::string restart_with;
    std::unique_ptr<UpdateTask> updates =
        start_update_task(GTK_WINDOW(main.window), [&main, &restart_with](const std::string& exe) {
            restart_with = exe;
            gtk_window_close(GTK_WINDOW(main.window));
        });

    std::vector<guint> signal_sources;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        signal_sources.push_back(g_unix_signal_add(signal, on_terminate, &main));
    gtk_main();
    for (guint source : signal_sources) g_source_remove(source);

    remember_main_window(main);
    {
        std::lock_guard guard(main.state_lock);
        write_window_state_file(state_path, main.state);
    }
    updates.reset();
    if (!restart_with.empty()) {
        std::string failure = start_installed_executable(restart_with, instance.bus.get());
        if (!failure.empty())
            std::fprintf(stderr, "%s: the updated program did not start: %s\n", kExecutableName,
                         failure.c_str());
    }
    return 0;
}

}  // namespace quillfen
