#pragma once

#include <glib.h>

#include <memory>
#include <type_traits>
#include <utility>

namespace morvane {

// Runs the work on the GUI thread's main context, from any thread: at once
// when called there, soon otherwise. The work is destroyed there too.
template <typename F>
void on_gui_thread(F&& work) {
  using Work = std::decay_t<F>;
  auto owned = std::make_unique<Work>(std::forward<F>(work));
  g_main_context_invoke_full(
      g_main_context_default(), G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Work*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned.release(), [](gpointer data) { std::unique_ptr<Work> done(static_cast<Work*>(data)); });
}

}  // namespace morvane
