/*
 * Defines a private GInputStream subclass that hands out a referenced GBytes piece by piece from a
 * running offset, and a factory that builds it around the caller's bytes.
 */
#include "bytes_stream.h"

#include <algorithm>
#include <cstring>

namespace morvane {

namespace {

// parent must stay the first member, because the GInputStream pointer GIO passes is cast straight
// to this struct.
struct BytesStream {
  GInputStream parent;
  GBytes* bytes;
  gsize offset;
};

struct BytesStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(BytesStream, bytes_stream, G_TYPE_INPUT_STREAM)

gssize bytes_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  auto* self = reinterpret_cast<BytesStream*>(stream);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(self->bytes, &size));
  // offset never passes size, so taken stays within what is left; once everything is handed out it
  // is 0, which GIO reads as the end of the stream.
  const gsize taken = std::min(count, size - self->offset);
  if (taken > 0) std::memcpy(buffer, data + self->offset, taken);
  self->offset += taken;
  return static_cast<gssize>(taken);
}

void bytes_stream_finalize(GObject* object) {
  // Drops the reference taken in make_bytes_stream.
  g_bytes_unref(reinterpret_cast<BytesStream*>(object)->bytes);
  G_OBJECT_CLASS(bytes_stream_parent_class)->finalize(object);
}

void bytes_stream_class_init(BytesStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = bytes_stream_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = bytes_stream_read;
}

void bytes_stream_init(BytesStream* self) {
  self->bytes = nullptr;
  self->offset = 0;
}

}  // namespace

GObjectPtr<GInputStream> make_bytes_stream(GBytes* bytes) {
  auto* stream = static_cast<BytesStream*>(g_object_new(bytes_stream_get_type(), nullptr));
  // The stream takes its own reference, so the caller still owns and releases its own.
  stream->bytes = g_bytes_ref(bytes);
  return GObjectPtr<GInputStream>(G_INPUT_STREAM(stream));
}

}  // namespace morvane
