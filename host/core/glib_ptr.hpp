#pragma once

#include <glib-object.h>

#include <memory>

// Owning pointers for everything the host gets from GLib, GObject, GTK and
// WebKit, shared by both layers so that no object is ever freed by hand.
namespace quillfen {

// Calls `Free` on a non-null pointer; one deleter type per release function.
template <auto Free>
struct ReleaseWith {
    template <typename T>
    void operator()(T* object) const {
        if (object) Free(object);
    }
};

// A pointer released by `Free`: GLibPtr<GUri, g_uri_unref>.
template <typename T, auto Free>
using GLibPtr = std::unique_ptr<T, ReleaseWith<Free>>;

// Owns one reference to a GObject for as long as the pointer lives.
template <typename T>
using GObjectPtr = GLibPtr<T, g_object_unref>;

// Takes over a reference the caller already holds (a `_new` result).
template <typename T>
GObjectPtr<T> adopt(T* object) {
    return GObjectPtr<T>(object);
}

// Adds a reference of our own, for objects we are only lent.
template <typename T>
GObjectPtr<T> retain(T* object) {
    return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

using GCharPtr = GLibPtr<gchar, g_free>;
using GErrorPtr = GLibPtr<GError, g_error_free>;
using GVariantPtr = GLibPtr<GVariant, g_variant_unref>;
using GBytesPtr = GLibPtr<GBytes, g_bytes_unref>;
using GUriPtr = GLibPtr<GUri, g_uri_unref>;

// A signal handler whose user data is not a GObject (a struct of ours) is
// disconnected when this goes, so the object can never call into freed
// memory if it outlives that struct.
class SignalConnection {
 public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, const char* signal, GCallback handler, gpointer data)
        : instance_(retain(G_OBJECT(instance))),
          id_(g_signal_connect(instance, signal, handler, data)) {}
    SignalConnection(SignalConnection&&) = default;
    SignalConnection& operator=(SignalConnection&& other) noexcept {
        disconnect();
        instance_ = std::move(other.instance_);
        id_ = other.id_;
        other.id_ = 0;
        return *this;
    }
    ~SignalConnection() { disconnect(); }

    void disconnect() {
        if (instance_ && id_ && g_signal_handler_is_connected(instance_.get(), id_))
            g_signal_handler_disconnect(instance_.get(), id_);
        id_ = 0;
        instance_.reset();
    }

 private:
    GObjectPtr<GObject> instance_;
    gulong id_ = 0;
};

}  // namespace quillfen
