/*
 * Lets only one process of the app run per session bus. claim_single_instance registers an object
 * that answers ExecuteCallback, then asks the bus daemon for the app's name without queueing. If
 * this process gets the name, it stays Primary and each later launch reaches on_second_launch
 * through on_method_call. If another process holds the name, the object is removed again and argv
 * and cwd are sent to that process instead. The SingleInstance keeps the connection and
 * registration id, and its destructor removes the registration.
 */
#include "single_instance.hpp"

#include <vector>

#include "app_identity.hpp"

namespace quillfen {
namespace {

// The interface name that forward_to_running_instance calls must match the one declared in the
// introspection below.
constexpr const char* kInterface = "org.SingleInstance.DBus";
// Declares one method that takes a string array (argv) and a string (cwd) and returns nothing,
// matching the empty reply on_method_call sends.
constexpr const char* kIntrospection =
    "<node><interface name='org.SingleInstance.DBus'>"
    "<method name='ExecuteCallback'><arg name='argv' type='as' direction='in'/>"
    "<arg name='cwd' type='s' direction='in'/></method>"
    "</interface></node>";

// RequestName's flag and answers, as the D-Bus daemon defines them.
constexpr guint32 kDoNotQueue = 4;
// With the no-queue flag, any other nonzero answer means a different process already holds the
// name.
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;

// Runs on the connection's thread context for every call to the registered object; any method
// other than ExecuteCallback is also answered with an empty reply.
void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant*, GDBusMethodInvocation* invocation, gpointer user_data) {
    auto* instance = static_cast<SingleInstance*>(user_data);
    // The caller's argv and cwd are ignored on purpose: a second launch only
    // brings the window forward and never changes anything.
    if (g_strcmp0(method, "ExecuteCallback") == 0 && instance->on_second_launch)
        instance->on_second_launch();
    // Always replies, so the forwarding side's synchronous call returns instead of waiting out its
    // timeout.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Only method calls are handled; the interface has no properties, so the get and set slots stay
// empty.
constexpr GDBusInterfaceVTable kVTable = {on_method_call, nullptr, nullptr, {}};

using NodeInfoPtr = GLibPtr<GDBusNodeInfo, g_dbus_node_info_unref>;

bool register_object(SingleInstance& instance) {
    // The XML is a constant, so a parse failure here is treated like having no bus.
    NodeInfoPtr node(g_dbus_node_info_new_for_xml(kIntrospection, nullptr));
    if (!node) return false;
    std::string path = single_instance_object_path();
    instance.registration =
        g_dbus_connection_register_object(instance.bus.get(), path.c_str(), node->interfaces[0],
                                          &kVTable, &instance, nullptr, nullptr);
    // A registration id of 0 means the object could not be put on the bus.
    return instance.registration != 0;
}

// Returns the RequestName answer, or 0 on failure.
guint32 request_name(GDBusConnection* bus, const std::string& name, GError** error) {
    GVariantPtr reply(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error));
    // The error, if any, is left in `error` for the caller to free.
    if (!reply) return 0;
    guint32 answer = 0;
    g_variant_get(reply.get(), "(u)", &answer);
    return answer;
}

bool forward_to_running_instance(GDBusConnection* bus, int argc, char** argv, GError** error) {
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("as"));
    for (int i = 0; i < argc; ++i) g_variant_builder_add(&arguments, "s", argv[i]);
    GCharPtr cwd(g_get_current_dir());
    std::string name = single_instance_bus_name();
    std::string path = single_instance_object_path();
    GVariantPtr reply(
        g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), kInterface, "ExecuteCallback",
                                    g_variant_new("(ass)", &arguments, cwd.get()), nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error));
    return reply != nullptr;
}

}  // namespace

std::string single_instance_bus_name() { return std::string(kAppId) + ".SingleInstance"; }

// Turns the bus name into an object path, since paths allow neither '.' nor '-'. For example,
// "a.b-c.SingleInstance" becomes "/a/b_c/SingleInstance".
std::string single_instance_object_path() {
    std::string path(1, '/');
    path.append(single_instance_bus_name());
    for (char& c : path) {
        if (c == '.') c = '/';
        if (c == '-') c = '_';
    }
    return path;
}

InstanceRole claim_single_instance(SingleInstance& instance, int argc, char** argv,
                                   std::string& error) {
    // The connection error is not kept; a missing session bus only turns the check off.
    instance.bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!instance.bus) return InstanceRole::NoBus;

    // The object is in place before the name is claimed, so a launch racing
    // with ours never calls a name that has no object behind it yet.
    if (!register_object(instance)) return InstanceRole::NoBus;

    GError* raw_error = nullptr;
    guint32 answer = request_name(instance.bus.get(), single_instance_bus_name(), &raw_error);
    // Owns the request error so it is freed on every return below.
    GErrorPtr request_error(raw_error);
    if (answer == kPrimaryOwner || answer == kAlreadyOwner) return InstanceRole::Primary;
    if (answer == 0) return InstanceRole::NoBus;

    // This process will not serve the name, so its object is removed before it forwards and
    // leaves.
    g_dbus_connection_unregister_object(instance.bus.get(), instance.registration);
    instance.registration = 0;
    GError* forward_error = nullptr;
    if (!forward_to_running_instance(instance.bus.get(), argc, argv, &forward_error)) {
        GErrorPtr owned(forward_error);
        error = "failed to forward arguments to the running instance: " +
                std::string(owned ? owned->message : "unknown error");
    }
    // Returned even when forwarding failed; in that case `error` says why, and the caller is still
    // told to leave.
    return InstanceRole::Forwarded;
}

}  // namespace quillfen
