// The real host (run() with its built-in configuration), timed from exec to
// the first painted frame of the page, then its memory once the page shows.

#include "measure.h"
#include "run.h"

int main() {
  morvane::RunHooks hooks;
  hooks.on_window_created = [](GtkWindow* window, WebKitWebView* view) { bench::probe(window, view); };
  return morvane::run(hooks);
}
