#include "commands.hpp"

#include <gtk/gtk.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "file_name.hpp"

namespace quillfen {
namespace {

constexpr const char* kSaveFailed = "Could not save the file: ";

struct Cancelled {};
struct Saved {
    std::string path;
};
struct SaveFailed {
    std::string text;  // the system's description
};
using SaveOutcome = std::variant<Cancelled, Saved, SaveFailed>;

// Where the user chose to save, not yet written.
struct Chosen {
    std::string path;
};
using DialogChoice = std::variant<Cancelled, Chosen, SaveFailed>;

// The Save dialog's answer, handed from the main thread to the task that
// waits for it.
class DialogAnswer {
 public:
    // Only the first answer counts.
    void give(DialogChoice choice) {
        std::lock_guard guard(lock_);
        if (choice_) return;
        choice_ = std::move(choice);
        changed_.notify_all();
    }

    DialogChoice wait() {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [this] { return choice_.has_value(); });
        return *choice_;
    }

 private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::optional<DialogChoice> choice_;
};

struct SaveDialogSetup {
    std::string name;  // already cleaned
    std::optional<std::string> folder;
    std::optional<SaveFilter> filter;
};

// One open Save dialog, on the main thread. Whatever way it goes (an
// answer, or the dialog gone without one), the waiting task hears of it.
struct SaveDialog {
    SaveDialogSetup setup;
    std::shared_ptr<DialogAnswer> answer;
    ~SaveDialog() { answer->give(Cancelled{}); }
};

void delete_save_dialog(gpointer dialog, GClosure*) { delete static_cast<SaveDialog*>(dialog); }

void on_save_dialog_response(GtkNativeDialog* dialog, int response, gpointer user_data) {
    // The reference that open_save_dialog handed over ends here, and with it
    // the dialog and this handler's SaveDialog.
    GObjectPtr<GtkNativeDialog> done(dialog);
    auto* save = static_cast<SaveDialog*>(user_data);
    try {
        if (response != GTK_RESPONSE_ACCEPT) return save->answer->give(Cancelled{});
        GCharPtr path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
        // A place the dialog can name only by URI (a network share that is
        // not mounted locally) has no path, and the write could not reach it.
        if (path)
            save->answer->give(Chosen{path.get()});
        else
            save->answer->give(SaveFailed{"the chosen place is not a folder on this computer"});
    } catch (...) {
    }
}

// Runs on the main thread, at the background task's request.
gboolean open_save_dialog(gpointer data) {
    std::unique_ptr<SaveDialog> save(static_cast<SaveDialog*>(data));
    try {
        // GTK's own words, in the user's language where GTK has them.
        const char* title = g_dgettext("gtk30", "Save File");
        auto chooser = adopt(gtk_file_chooser_native_new(
            title, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr));
        auto* files = GTK_FILE_CHOOSER(chooser.get());
        gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
        if (save->setup.folder)
            gtk_file_chooser_set_current_folder(files, save->setup.folder->c_str());
        gtk_file_chooser_set_current_name(files, save->setup.name.c_str());
        if (save->setup.filter) {
            GtkFileFilter* filter = gtk_file_filter_new();  // floating; the chooser takes it
            gtk_file_filter_set_name(filter, save->setup.filter->name.c_str());
            gtk_file_filter_add_pattern(filter, ("*." + save->setup.filter->extension).c_str());
            gtk_file_chooser_add_filter(files, filter);
        }
        g_signal_connect_data(chooser.get(), "response", G_CALLBACK(on_save_dialog_response),
                              save.release(), delete_save_dialog, G_CONNECT_DEFAULT);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser.get()));
        // The dialog lives on after this returns: on_save_dialog_response
        // takes over the reference.
        chooser.release();
    } catch (...) {
    }
    return G_SOURCE_REMOVE;
}

// One save_file call, from the request to the written file.
struct SaveJob {
    SaveDialogSetup setup;
    std::string contents;
    // Until the task has run to its end, nothing was saved.
    SaveOutcome outcome = SaveFailed{"the save was interrupted"};
};

void delete_save_job(gpointer job) { delete static_cast<SaveJob*>(job); }

// The background task: asks the main thread for the dialog, waits for its
// answer and writes the file here, off the main loop.
void save_in_background(GTask* task, gpointer, gpointer task_data, GCancellable*) {
    auto& job = *static_cast<SaveJob*>(task_data);
    try {
        auto answer = std::make_shared<DialogAnswer>();
        g_main_context_invoke(nullptr, open_save_dialog, new SaveDialog{job.setup, answer});
        DialogChoice choice = answer->wait();
        if (auto* chosen = std::get_if<Chosen>(&choice)) {
            if (auto failure = replace_file_contents(chosen->path, job.contents))
                job.outcome = SaveFailed{*failure};
            else
                job.outcome = Saved{chosen->path};
        } else if (auto* failed = std::get_if<SaveFailed>(&choice)) {
            job.outcome = *failed;
        } else {
            job.outcome = Cancelled{};
        }
    } catch (...) {
    }
    g_task_return_boolean(task, TRUE);
}

// Back on the main thread, where the page's promise is settled.
void on_saved(GObject*, GAsyncResult* result, gpointer user_data) {
    std::unique_ptr<BridgeReply> reply(static_cast<BridgeReply*>(user_data));
    try {
        const auto& outcome = static_cast<SaveJob*>(g_task_get_task_data(G_TASK(result)))->outcome;
        if (std::holds_alternative<Cancelled>(outcome))
            reply->resolve(nullptr);
        else if (auto* saved = std::get_if<Saved>(&outcome))
            // A path is bytes; the answer replaces what is not UTF-8 with U+FFFD.
            reply->resolve(saved->path);
        else
            reply->reject(kSaveFailed + std::get<SaveFailed>(outcome).text);
    } catch (...) {
    }
}

bool is_folder(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_IS_DIR); }

void save_file(const nlohmann::json& args, BridgeReply reply) {
    auto read = read_save_file_args(args);
    if (auto* error = std::get_if<ArgumentError>(&read)) return reply.reject(error->text);
    auto& request = std::get<SaveRequest>(read);

    auto job = std::make_unique<SaveJob>();
    job->setup.name = clean_file_name(request.name);
    job->setup.filter = save_filter_for(job->setup.name);
    job->setup.folder =
        save_start_folder(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD),
                          g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS), is_folder);
    job->contents = std::move(request.contents);

    auto settle = std::make_unique<BridgeReply>(std::move(reply));
    auto task = adopt(g_task_new(nullptr, nullptr, on_saved, settle.release()));
    g_task_set_task_data(task.get(), job.release(), delete_save_job);
    g_task_run_in_thread(task.get(), save_in_background);
}

// print_page blocks in the dialog's own loop, in which the page can still
// call; a second dialog over the first would only confuse, so that call is
// answered at once.
void print_page(Bridge& bridge, bool& printing, const nlohmann::json& args, BridgeReply reply) {
    if (auto error = check_print_page_args(args)) return reply.reject(error->text);
    if (!bridge.web_view) return reply.reject("print_page: the page is not in a window");
    if (printing) return reply.resolve(nullptr);
    printing = true;
    auto operation = adopt(webkit_print_operation_new(bridge.web_view.get()));
    // WebKit holds the operation itself while the pages print.
    webkit_print_operation_run_dialog(operation.get(), nullptr);
    printing = false;
    reply.resolve(nullptr);
}

}  // namespace

void add_page_commands(Bridge& bridge) {
    bridge.commands["save_file"] = save_file;
    auto printing = std::make_shared<bool>(false);
    bridge.commands["print_page"] = [&bridge, printing](const nlohmann::json& args,
                                                        BridgeReply reply) {
        print_page(bridge, *printing, args, std::move(reply));
    };
}

}  // namespace quillfen
