/*
 * Cancels each download in the context's download-started handler, which takes no user data and
 * keeps no state.
 */
#include "download_refusal.h"

namespace morvane {

void refuse_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                     webkit_download_cancel(download);
                   }),
                   nullptr);
}

}  // namespace morvane
