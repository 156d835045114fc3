#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

// The update task: a check 15 seconds after start and every six hours after
// the end of the one before, the Update ready question, and the install.
namespace quillfen {

struct UpdateTaskState;

class UpdateTask {
 public:
    // `restart` is called on the main thread once a release is installed,
    // with the executable to start again in place of this process.
    UpdateTask(GtkWindow* parent, std::function<void(const std::string&)> restart);
    ~UpdateTask();
    UpdateTask(const UpdateTask&) = delete;
    UpdateTask& operator=(const UpdateTask&) = delete;

 private:
    std::shared_ptr<UpdateTaskState> state_;
};

// Starts the task unless QUILLFEN_NO_UPDATES says not to; nothing then.
std::unique_ptr<UpdateTask> start_update_task(GtkWindow* parent,
                                              std::function<void(const std::string&)> restart);

// Starts `executable` on its own after letting go of the single-instance
// name on `bus` (when there is one), which the new process must be able to
// claim instead of handing itself back to this one. Returns a failure's text.
std::string start_installed_executable(const std::string& executable, GDBusConnection* bus);

}  // namespace quillfen
