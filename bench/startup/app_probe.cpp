// The real host (run() with its built-in configuration), timed from exec to
// the sign-in card's first contentful paint, then its memory once the card
// shows. Given two script files (bodies of async functions), it goes on: it
// signs in with the first, then has an answer streamed with the second, and
// prints the memory after each.
//   bench_startup_app [SIGN_IN_SCRIPT ANSWER_SCRIPT]

#include <fstream>
#include <iterator>

#include "measure.h"
#include "run.h"

namespace {

struct Step {
  std::string script;
  const char* phase;
};

std::vector<Step> g_steps;
std::size_t g_next = 0;

void run_next(GtkWindow* window, WebKitWebView* view);

void on_step_done(GObject* view, GAsyncResult* result, gpointer window) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    std::fprintf(stderr, "probe: %s failed: %s\n", g_steps[g_next].phase, error ? error->message : "no answer");
    if (error) g_error_free(error);
    gtk_widget_destroy(GTK_WIDGET(window));
    return;
  }
  g_object_unref(value);
  // Memory once the page has settled after the step.
  g_timeout_add(
      2000,
      [](gpointer data) -> gboolean {
        bench::report_memory(g_steps[g_next++].phase);
        run_next(bench::probe_state().window, WEBKIT_WEB_VIEW(data));
        return G_SOURCE_REMOVE;
      },
      view);
}

void run_next(GtkWindow* window, WebKitWebView* view) {
  if (g_next == g_steps.size()) {
    gtk_widget_destroy(GTK_WIDGET(window));
    return;
  }
  webkit_web_view_call_async_javascript_function(view, g_steps[g_next].script.c_str(), -1, nullptr, nullptr, nullptr,
                                                 nullptr, on_step_done, window);
}

std::string read_file(const char* path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3) g_steps = {{read_file(argv[1]), "signed-in"}, {read_file(argv[2]), "answer"}};
  morvane::RunHooks hooks;
  hooks.on_window_created = [](GtkWindow* window, WebKitWebView* view) {
    if (g_steps.empty())
      bench::probe(window, view);
    else
      bench::probe(window, view, run_next);
  };
  return morvane::run(hooks);
}
