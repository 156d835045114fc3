#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

#include "glib_ptr.hpp"

namespace quillfen {

std::string single_instance_bus_name();
std::string single_instance_object_path();

enum class InstanceRole {
    Primary,    // we own the name and serve ExecuteCallback
    Forwarded,  // another instance runs and was told; this process should leave
    NoBus,      // no session bus: run without the check
};

// The bus object is unregistered when this goes, so the bus never calls into
// it (or the window its callback reaches) after the window is gone.
struct SingleInstance {
    GObjectPtr<GDBusConnection> bus;
    guint registration = 0;
    std::function<void()> on_second_launch;

    SingleInstance() = default;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    ~SingleInstance() {
        if (bus && registration) g_dbus_connection_unregister_object(bus.get(), registration);
    }
};

// Claims the bus name, or forwards argv and cwd to the instance that holds it.
// Returns the role, or sets `error` when the forwarding failed.
InstanceRole claim_single_instance(SingleInstance& instance, int argc, char** argv,
                                   std::string& error);

}  // namespace quillfen
