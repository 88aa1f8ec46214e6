#pragma once

#include <gio/gio.h>

#include "gobject_ptr.h"

namespace morvane {

// A stream over bytes held in memory that is not pollable, so that GIO serves
// its asynchronous reads on its worker threads: the web engine, which reads
// an answer in small pieces, then copies a large one off the GUI thread, and
// the page gets it as it comes instead of in one burst.
GObjectPtr<GInputStream> make_bytes_stream(GBytes* bytes);

}  // namespace morvane
