/*
 * Provides unique_ptr deleters and aliases that release GLib and GObject resources with the
 * matching GLib call, so each owner drops its one reference or allocation when it goes out of
 * scope. retain turns a borrowed GObject pointer into an owned one by taking an extra reference.
 */
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>

namespace morvane {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};

struct GErrorFree {
  void operator()(GError* error) const {
    if (error) g_error_free(error);
  }
};

struct GVariantUnref {
  void operator()(GVariant* variant) const {
    if (variant) g_variant_unref(variant);
  }
};

struct GBytesUnref {
  void operator()(GBytes* bytes) const {
    if (bytes) g_bytes_unref(bytes);
  }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
using GCharPtr = std::unique_ptr<gchar, GFree>;
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

// Adds a reference and owns it.
template <typename T>
GObjectPtr<T> retain(T* object) {
  // A null object gives an empty pointer instead of a g_object_ref call.
  return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

}  // namespace morvane
