/*
 * Checks for a newer signed release in the background and, once the user agrees, puts it in place.
 * UpdateTask holds a shared UpdateTaskState. Timers and task callbacks hold only weak pointers to
 * that state, so once the task is gone they do nothing. Each check is scheduled on the main loop,
 * which reads the environment there and then runs fetch and minisign verification on a worker
 * thread. The result comes back in on_check_done, which schedules the next check and shows the
 * "Update ready" dialog. Accepting the dialog writes the verified file on a worker thread, runs
 * dpkg for a .deb package, and then hands the executable to the restart callback.
 */
#include "updater.hpp"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <libsoup/soup.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "app_identity.hpp"
#include "glib_ptr.hpp"
#include "minisign.hpp"
#include "single_instance.hpp"
#include "update_install.hpp"
#include "update_manifest.hpp"

#ifndef QUILLFEN_UPDATE_PUBKEY
#error "the build sets QUILLFEN_UPDATE_PUBKEY, the update key's base64 text"
#endif

// ---------------------------------------------------------------------------
// A TLS database for the update requests alone: the system's authorities,
// and, when QUILLFEN_UPDATE_CA names a PEM file, that file's as well. A
// chain is trusted when either of the two trusts it; each checks the
// server's name against its certificate itself.
// ---------------------------------------------------------------------------
struct QuillfenUpdateTlsDatabase {
    GTlsDatabase parent;
    // Both databases are owned references, set by update_tls_database and dropped in finalize.
    GTlsDatabase* system;
    GTlsDatabase* extra;
};
struct QuillfenUpdateTlsDatabaseClass {
    GTlsDatabaseClass parent_class;
};

// Defines the GType and the parent class pointer that finalize chains up to.
G_DEFINE_TYPE(QuillfenUpdateTlsDatabase, quillfen_update_tls_database, G_TYPE_TLS_DATABASE)

static GTlsCertificateFlags quillfen_update_tls_database_verify_chain(
    GTlsDatabase* database, GTlsCertificate* chain, const gchar* purpose,
    GSocketConnectable* identity, GTlsInteraction* interaction, GTlsDatabaseVerifyFlags flags,
    GCancellable* cancellable, GError** error) {
    // The cast holds because the GTlsDatabase instance is the struct's first member.
    auto* self = reinterpret_cast<QuillfenUpdateTlsDatabase*>(database);
    GError* system_error = nullptr;
    GTlsCertificateFlags result = g_tls_database_verify_chain(
        self->system, chain, purpose, identity, interaction, flags, cancellable, &system_error);
    // The system verdict wins only when it reports no error and no problem flags; otherwise the
    // extra database decides, and only its error reaches the caller.
    if (!system_error && result == 0) return result;
    quillfen::GErrorPtr dropped(system_error);
    return g_tls_database_verify_chain(self->extra, chain, purpose, identity, interaction, flags,
                                       cancellable, error);
}

static void quillfen_update_tls_database_finalize(GObject* object) {
    auto* self = reinterpret_cast<QuillfenUpdateTlsDatabase*>(object);
    g_clear_object(&self->system);
    g_clear_object(&self->extra);
    G_OBJECT_CLASS(quillfen_update_tls_database_parent_class)->finalize(object);
}

// Only chain verification is overridden; every other database operation comes from the base class.
static void quillfen_update_tls_database_class_init(QuillfenUpdateTlsDatabaseClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = quillfen_update_tls_database_finalize;
    G_TLS_DATABASE_CLASS(klass)->verify_chain = quillfen_update_tls_database_verify_chain;
}

static void quillfen_update_tls_database_init(QuillfenUpdateTlsDatabase*) {}

namespace quillfen {

// Shared by UpdateTask and every pending callback. The callbacks lock a weak_ptr, so destroying
// the task makes them no-ops.
struct UpdateTaskState {
    GtkWindow* parent = nullptr;  // the main window, which outlives the task
    std::function<void(const std::string&)> restart;
    // Source id of the pending check timer, or 0. on_check_time zeroes it when it fires, so the
    // destructor never removes a source that is already gone.
    guint timeout = 0;
    // Passed to every check task; the destructor cancels it, so a running fetch stops early.
    GObjectPtr<GCancellable> cancellable = adopt(g_cancellable_new());
};

namespace {

constexpr const char* kUpdatePublicKey = QUILLFEN_UPDATE_PUBKEY;
// A manifest is a few hundred bytes; a megabyte is more than any of ours.
constexpr uint64_t kMaxManifestBytes = uint64_t{1024} * 1024;

using WeakState = std::weak_ptr<UpdateTaskState>;

// What one check needs, read on the main thread where the environment is.
struct CheckInput {
    std::string endpoint;
    std::string package_type;
    std::string ca_file;
};

// A release downloaded and verified, waiting for the user's answer.
struct ReadyRelease {
    std::string version;
    std::string package_type;
    std::vector<uint8_t> bytes;
    std::string signature;  // the .minisig text
};

// Returns empty both for an unreadable file and for an empty one; update_tls_database treats the
// two cases the same.
std::string read_file_text(const char* path) {
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path, &contents, &length, nullptr)) return {};
    GCharPtr owned(contents);
    return std::string(contents, length);
}

// Empty when the link cannot be read.
std::string current_executable() {
    GCharPtr path(g_file_read_link("/proc/self/exe", nullptr));
    return path ? path.get() : "";
}

// installed_package_type decides the type from three inputs: the AppImage runtime's variable, the
// executable path, and the dpkg file list for the package.
std::string package_type_now() {
    return installed_package_type(g_getenv("APPIMAGE"), current_executable(),
                                  read_file_text("/var/lib/dpkg/info/quillfen.list"));
}

// The system's database, wrapped with QUILLFEN_UPDATE_CA's certificates when
// that names a readable file that holds some; else the system's alone.
GObjectPtr<GTlsDatabase> update_tls_database(const std::string& ca_file) {
    GTlsBackend* backend = g_tls_backend_get_default();
    GObjectPtr<GTlsDatabase> system = adopt(g_tls_backend_get_default_database(backend));
    // With no CA file, or one that reads as empty, the system database is used alone.
    if (ca_file.empty() || read_file_text(ca_file.c_str()).empty()) return system;
    GObjectPtr<GTlsDatabase> extra = adopt(g_tls_file_database_new(ca_file.c_str(), nullptr));
    // If the file database cannot be built, the system database is returned alone, and that may
    // itself be null.
    if (!extra || !system) return system;
    auto* wrapped = static_cast<QuillfenUpdateTlsDatabase*>(
        g_object_new(quillfen_update_tls_database_get_type(), nullptr));
    // Ownership moves into the wrapper, whose finalize releases both databases.
    wrapped->system = system.release();
    wrapped->extra = extra.release();
    return adopt(G_TLS_DATABASE(wrapped));
}

// GETs `url` asking for `accept`, and reads at most `limit` bytes of a reply
// whose status is 2xx (or 204). Nothing on any failure.
struct Reply {
    unsigned status = 0;
    std::string body;
};
std::optional<Reply> fetch(SoupSession* session, const std::string& url, const char* accept,
                           uint64_t limit, GCancellable* cancellable) {
    // A URL that is not https is refused before any request is made.
    if (!is_https_url(url)) return std::nullopt;
    GObjectPtr<SoupMessage> message = adopt(soup_message_new("GET", url.c_str()));
    if (!message) return std::nullopt;
    // Uses replace rather than append, so exactly one Accept header is sent.
    soup_message_headers_replace(soup_message_get_request_headers(message.get()), "Accept", accept);
    GObjectPtr<GInputStream> stream =
        adopt(soup_session_send(session, message.get(), cancellable, nullptr));
    if (!stream) return std::nullopt;
    // Redirects are followed, but never away from https.
    GCharPtr final_url(g_uri_to_string(soup_message_get_uri(message.get())));
    // The URL is checked again after redirects, because the session follows them itself.
    if (!is_https_url(final_url.get())) return std::nullopt;

    Reply reply{soup_message_get_status(message.get()), {}};
    // A non-2xx reply comes back with its status and an empty body, so read_manifest can judge the
    // status.
    if (reply.status < 200 || reply.status > 299) return reply;
    goffset announced =
        soup_message_headers_get_content_length(soup_message_get_response_headers(message.get()));
    // soup reports 0 when no Content-Length is given; in that case only the running count below
    // enforces the limit.
    if (announced > 0 && static_cast<uint64_t>(announced) > limit) return std::nullopt;
    std::vector<char> chunk(size_t{64} * 1024);
    for (;;) {
        gssize count =
            g_input_stream_read(stream.get(), chunk.data(), chunk.size(), cancellable, nullptr);
        if (count < 0) return std::nullopt;
        if (count == 0) break;
        // For example, with the 1 MiB manifest limit (1,048,576 bytes), 1,000,000 bytes already
        // read plus a 65,536-byte chunk gives 1,065,536, so the reply is dropped.
        if (reply.body.size() + static_cast<uint64_t>(count) > limit) return std::nullopt;
        reply.body.append(chunk.data(), static_cast<size_t>(count));
    }
    // Errors on close are ignored; the body is already complete.
    g_input_stream_close(stream.get(), nullptr, nullptr);
    return reply;
}

// One check, on a worker thread: the manifest, the download, the signature.
// Every failure is nothing, which the task drops without a word.
std::optional<ReadyRelease> run_check(const CheckInput& input, GCancellable* cancellable) {
    // The build's key is parsed on every check; if it does not parse, no check can ever offer a
    // release.
    auto key = parse_minisign_public_key(kUpdatePublicKey);
    if (!std::holds_alternative<MinisignKey>(key)) return std::nullopt;
    if (!is_https_url(input.endpoint)) return std::nullopt;

    // A new database and session are built for each check, so changes to QUILLFEN_UPDATE_CA apply
    // from the next check on.
    GObjectPtr<GTlsDatabase> database = update_tls_database(input.ca_file);
    std::string agent = std::string(kExecutableName) + "/" + kVersion;
    GObjectPtr<SoupSession> session = adopt(soup_session_new_with_options(
        "user-agent", agent.c_str(), "tls-database", database.get(), nullptr));

    auto manifest =
        fetch(session.get(), input.endpoint, "application/json", kMaxManifestBytes, cancellable);
    if (!manifest) return std::nullopt;
    // Anything other than an OfferedRelease (a bad status, a bad body, or no newer version for
    // this package type) ends the check quietly.
    ManifestReading reading =
        read_manifest(manifest->status, manifest->body, input.package_type, kVersion);
    auto* release = std::get_if<OfferedRelease>(&reading);
    if (!release) return std::nullopt;

    // The signature is decoded before the download, so a malformed one costs no transfer.
    std::optional<std::string> signature = decode_base64(release->signature);
    if (!signature) return std::nullopt;
    auto download = fetch(session.get(), release->url, "application/octet-stream",
                          download_limit(*release), cancellable);
    // A 204 reply carries no body, so it counts as a failed download.
    if (!download || download->status < 200 || download->status > 299 || download->status == 204)
        return std::nullopt;
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(download->body.data()),
                                   download->body.size());
    // verify_minisign returns an error when the check fails, so a returned value means the bytes
    // are refused.
    if (verify_minisign(std::get<MinisignKey>(key), bytes, *signature)) return std::nullopt;
    // The version in the signature's trusted comment must match what the manifest offers, as
    // signed_version_matches judges it.
    if (!signed_version_matches(trusted_comment(*signature), release->version)) return std::nullopt;
    return ReadyRelease{release->version, input.package_type,
                        std::vector<uint8_t>(bytes.begin(), bytes.end()), *signature};
}

// Declared ahead of its definition because on_check_done schedules the next check.
void schedule_check(const std::shared_ptr<UpdateTaskState>& state, unsigned seconds);

// A null result means no release. Otherwise the ReadyRelease goes out with a deleter, so it is
// freed even if nobody propagates it.
void check_thread(GTask* task, gpointer, gpointer task_data, GCancellable* cancellable) {
    auto* input = static_cast<CheckInput*>(task_data);
    std::optional<ReadyRelease> ready = run_check(*input, cancellable);
    if (!ready) {
        g_task_return_pointer(task, nullptr, nullptr);
        return;
    }
    g_task_return_pointer(task, new ReadyRelease(std::move(*ready)),
                          [](gpointer release) { delete static_cast<ReadyRelease*>(release); });
}

void show_update_ready(const std::shared_ptr<UpdateTaskState>& state,
                       std::unique_ptr<ReadyRelease> release);

// Runs on the main thread. It takes back the WeakState that on_check_time allocated, so that state
// is freed on every path.
void on_check_done(GObject*, GAsyncResult* result, gpointer user_data) {
    std::unique_ptr<WeakState> weak(static_cast<WeakState*>(user_data));
    std::unique_ptr<ReadyRelease> ready(
        static_cast<ReadyRelease*>(g_task_propagate_pointer(G_TASK(result), nullptr)));
    // Once the task is destroyed, a finished check is dropped and no further check is scheduled.
    std::shared_ptr<UpdateTaskState> state = weak->lock();
    if (!state) return;
    // The pause counts from the end of this check, whatever came of it.
    schedule_check(state, kCheckPauseSeconds);
    if (ready) show_update_ready(state, std::move(ready));
}

// Fires once; the WeakState passed to it belongs to the timer source and is deleted when the
// source goes.
gboolean on_check_time(gpointer user_data) {
    std::shared_ptr<UpdateTaskState> state = static_cast<WeakState*>(user_data)->lock();
    if (!state) return G_SOURCE_REMOVE;
    // Returning G_SOURCE_REMOVE ends the source, so its id is stale from here on.
    state->timeout = 0;
    // GLib reads a CA file only by an absolute path; a relative one is taken
    // from the folder Quillfen was started in.
    const char* ca = g_getenv("QUILLFEN_UPDATE_CA");
    GCharPtr ca_path(ca && *ca ? g_canonicalize_filename(ca, nullptr) : nullptr);
    std::string package_type = package_type_now();
    // Built on the main thread and freed by the task data's destroy function after the worker
    // finishes.
    auto* input = new CheckInput{
        fill_endpoint(update_endpoint(g_getenv("QUILLFEN_UPDATE_URL")), kVersion, package_type),
        package_type, ca_path ? ca_path.get() : ""};
    GObjectPtr<GTask> task =
        adopt(g_task_new(nullptr, state->cancellable.get(), on_check_done, new WeakState(state)));
    g_task_set_task_data(task.get(), input,
                         [](gpointer data) { delete static_cast<CheckInput*>(data); });
    g_task_run_in_thread(task.get(), check_thread);
    return G_SOURCE_REMOVE;
}

// Each call allocates a WeakState that is freed together with the timer source.
void schedule_check(const std::shared_ptr<UpdateTaskState>& state, unsigned seconds) {
    state->timeout =
        g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, seconds, on_check_time, new WeakState(state),
                                   [](gpointer weak) { delete static_cast<WeakState*>(weak); });
}

// ---------------------------------------------------------------------------
// The dialogs and the install.
// ---------------------------------------------------------------------------

void on_failed_response(GtkDialog* dialog, gint, gpointer) {
    // The dialog has a single OK button, and any response, including closing it, destroys the
    // dialog.
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void show_update_failed(GtkWindow* parent, const std::string& failure) {
    GtkWidget* dialog =
        gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
                               GTK_BUTTONS_OK, "%s", update_failed_message(failure).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Update failed");
    g_signal_connect(dialog, "response", G_CALLBACK(on_failed_response), nullptr);
    gtk_widget_show(dialog);
}

// An install in progress: what it puts in place, and where the answer goes.
struct Install {
    WeakState state;
    std::unique_ptr<ReadyRelease> release;
    // Empty until install_thread sets it; an empty string reaches the restart callback as is.
    std::string executable;  // what starts again afterwards
    std::string deb_path;    // for a package: the verified file dpkg reads
};

// If the task is already gone, the outcome is dropped. A failure shows a dialog; success calls
// restart only when a callback was given.
void finish_install(Install& install, const std::string& failure) {
    std::shared_ptr<UpdateTaskState> state = install.state.lock();
    if (!state) return;
    if (!failure.empty())
        show_update_failed(state->parent, failure);
    else if (state->restart)
        state->restart(install.executable);
}

// The signature is checked once more on the bytes as they lie on disk,
// just before they take the program's place.
std::optional<std::string> verify_release(const ReadyRelease& release,
                                          std::span<const uint8_t> bytes) {
    // The key is parsed again here so that a parse error can be reported with its own text.
    auto key = parse_minisign_public_key(kUpdatePublicKey);
    if (auto* error = std::get_if<SignatureError>(&key)) return error->text + ".";
    if (auto error = verify_minisign(std::get<MinisignKey>(key), bytes, release.signature))
        return error->text + ".";
    return std::nullopt;
}

// Runs on a worker thread and picks the target from the package type that was recorded when the
// check ran.
void install_thread(GTask* task, gpointer, gpointer task_data, GCancellable*) {
    auto* install = static_cast<Install*>(task_data);
    const ReadyRelease& release = *install->release;
    auto verify = [&release](std::span<const uint8_t> bytes) {
        return verify_release(release, bytes);
    };
    std::optional<std::string> failure;
    if (release.package_type == "appimage") {
        // The AppImage runtime names the file it was started from.
        const char* appimage = g_getenv("APPIMAGE");
        // An unset APPIMAGE leaves the path empty. The stat below then fails, so the mode falls
        // back to 0755.
        install->executable = appimage ? appimage : "";
        struct stat info {};
        // Keeps the file's current permission bits and forces owner read and execute; for example,
        // 0644 becomes 0744.
        mode_t mode = stat(install->executable.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0755;
        failure = place_verified_file(install->executable, release.bytes, mode | 0500, verify);
    } else if (release.package_type == "deb") {
        // The .deb file is written into a private folder under the user's cache directory, and
        // only the owner may read it (0600).
        PrivateFolder folder = private_update_folder(g_get_user_cache_dir());
        if (!folder.error.empty()) {
            failure = folder.error;
        } else {
            GCharPtr path(g_build_filename(folder.path.c_str(),
                                           kept_package_name(release.version).c_str(), nullptr));
            install->deb_path = path.get();
            install->executable = kDebExecutable;
            failure = place_verified_file(install->deb_path, release.bytes, 0600, verify);
        }
    } else {
        failure =
            "this copy of Quillfen was not installed from a package, so it cannot replace "
            "itself.";
    }
    // The failure text travels as the GError message, and on_written shows it as is.
    if (failure)
        g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_FAILED, "%s", failure->c_str());
    else
        g_task_return_boolean(task, TRUE);
}

// Takes back the Install that on_written handed over, so it is freed on every path.
void on_dpkg_done(GObject* source, GAsyncResult* result, gpointer user_data) {
    std::unique_ptr<Install> install(static_cast<Install*>(user_data));
    auto* process = G_SUBPROCESS(source);
    gchar* error_text = nullptr;
    GError* raw_error = nullptr;
    bool ran =
        g_subprocess_communicate_utf8_finish(process, result, nullptr, &error_text, &raw_error);
    GErrorPtr error(raw_error);
    GCharPtr owned_text(error_text);
    if (!ran) {
        finish_install(*install, error->message);
        return;
    }
    // A dpkg that did not exit normally, for example one killed by a signal, counts as status -1.
    int status = g_subprocess_get_if_exited(process) ? g_subprocess_get_exit_status(process) : -1;
    // dpkg has what it needs; the kept copy is not needed again.
    g_unlink(install->deb_path.c_str());
    finish_install(*install,
                   status == 0 ? "" : deb_install_failure(status, error_text ? error_text : ""));
}

// The task data was set without a destroy function, so this unique_ptr is the only owner of the
// Install.
void on_written(GObject*, GAsyncResult* result, gpointer user_data) {
    std::unique_ptr<Install> install(static_cast<Install*>(user_data));
    GError* raw_error = nullptr;
    if (!g_task_propagate_boolean(G_TASK(result), &raw_error)) {
        GErrorPtr error(raw_error);
        finish_install(*install, error->message);
        return;
    }
    // An AppImage needs no further step once its file is written.
    if (install->deb_path.empty()) {
        finish_install(*install, "");
        return;
    }
    // The strings in `command` stay alive until g_subprocess_newv has copied them.
    std::vector<std::string> command = deb_install_command(install->deb_path);
    std::vector<const char*> argv;
    for (const std::string& argument : command) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    GError* spawn_error = nullptr;
    GObjectPtr<GSubprocess> process =
        adopt(g_subprocess_newv(argv.data(),
                                static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                                              G_SUBPROCESS_FLAGS_STDERR_PIPE),
                                &spawn_error));
    if (!process) {
        GErrorPtr error(spawn_error);
        finish_install(*install, error->message);
        return;
    }
    // Ownership passes to on_dpkg_done.
    Install* handed = install.release();
    g_subprocess_communicate_utf8_async(process.get(), nullptr, nullptr, on_dpkg_done, handed);
}

// Owned by the response handler's closure and deleted when the dialog is destroyed and the handler
// goes.
struct Question {
    WeakState state;
    std::unique_ptr<ReadyRelease> release;
};

void on_ready_response(GtkDialog* dialog, gint response, gpointer user_data) {
    auto* question = static_cast<Question*>(user_data);
    // The release is moved out of the question, so another response after this one finds nothing
    // to install.
    if (response == GTK_RESPONSE_ACCEPT && question->release) {
        auto* install = new Install{question->state, std::move(question->release), "", ""};
        // The task owns nothing of the install: on_written takes it back.
        GObjectPtr<GTask> task = adopt(g_task_new(nullptr, nullptr, on_written, install));
        g_task_set_task_data(task.get(), install, nullptr);
        g_task_run_in_thread(task.get(), install_thread);
    }
    // "Later" or closed: the downloaded bytes go with the question.
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void show_update_ready(const std::shared_ptr<UpdateTaskState>& state,
                       std::unique_ptr<ReadyRelease> release) {
    GtkWidget* dialog = gtk_message_dialog_new(state->parent, GTK_DIALOG_DESTROY_WITH_PARENT,
                                               GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
                                               update_ready_message(release->version).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Update ready");
    // Shown as "Later" and "Restart Now"; the underlines give Alt+L and
    // Alt+R to keyboard users.
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Later", GTK_RESPONSE_CANCEL, "_Restart Now",
                           GTK_RESPONSE_ACCEPT, nullptr);
    // Enter chooses "Restart Now".
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    auto* question = new Question{state, std::move(release)};
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(on_ready_response), question,
        [](gpointer data, GClosure*) { delete static_cast<Question*>(data); }, G_CONNECT_DEFAULT);
    gtk_widget_show(dialog);
}

}  // namespace

UpdateTask::UpdateTask(GtkWindow* parent, std::function<void(const std::string&)> restart)
    : state_(std::make_shared<UpdateTaskState>()) {
    state_->parent = parent;
    state_->restart = std::move(restart);
    // The first check waits kFirstCheckDelaySeconds; each later one is scheduled from
    // on_check_done.
    schedule_check(state_, kFirstCheckDelaySeconds);
}

// Removes the pending timer and cancels any running check. Callbacks still queued then find the
// weak state expired.
UpdateTask::~UpdateTask() {
    if (state_->timeout) g_source_remove(state_->timeout);
    g_cancellable_cancel(state_->cancellable.get());
}

std::unique_ptr<UpdateTask> start_update_task(GtkWindow* parent,
                                              std::function<void(const std::string&)> restart) {
    // Returns no task when updates_disabled accepts the QUILLFEN_NO_UPDATES value.
    if (updates_disabled(std::getenv("QUILLFEN_NO_UPDATES"))) return nullptr;
    return std::make_unique<UpdateTask>(parent, std::move(restart));
}

std::string start_installed_executable(const std::string& executable, GDBusConnection* bus) {
    // Releases the single-instance name first, so the new process can claim it as Primary instead
    // of forwarding to this one. The reply and any error are ignored.
    if (bus) {
        GVariantPtr answer(g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "ReleaseName", g_variant_new("(s)", single_instance_bus_name().c_str()), nullptr,
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    }
    // The new process gets no arguments beyond its own path.
    const char* argv[] = {executable.c_str(), nullptr};
    GError* raw_error = nullptr;
    if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr,
                       nullptr, nullptr, &raw_error)) {
        GErrorPtr error(raw_error);
        // Returns the spawn error's text; an empty string means the process started.
        return error->message;
    }
    return "";
}

}  // namespace quillfen
