/*
 * Chooses CPU painting when no usable GPU render node exists. choose_painting sets the painting
 * variable to "1" unless it is already set. paints_on_cpu reads the variable back and treats any
 * value but "0" as on.
 */
#include "painting.h"

#include <dirent.h>
#include <glib.h>
#include <unistd.h>

namespace morvane {

bool has_render_node(const std::string& dri_dir) {
  DIR* dir = opendir(dri_dir.c_str());
  if (!dir) return false;
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.rfind("renderD", 0) != 0) continue;
    // A node the user may not open is no more use to the engine than none.
    if (access((dri_dir + "/" + name).c_str(), R_OK | W_OK) == 0) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

void choose_painting(const std::string& dri_dir) {
  // A value the user already set, "0" included, is kept, so the choice can be forced either way.
  if (g_getenv(k_cpu_painting_variable) != nullptr) return;
  if (!has_render_node(dri_dir)) g_setenv(k_cpu_painting_variable, "1", FALSE);
}

WebKitFeature* find_engine_feature(const char* identifier) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  WebKitFeature* found = nullptr;
  for (gsize i = 0; i < webkit_feature_list_get_length(features) && !found; ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    // The found feature gets its own reference before the list is released, so the caller owns it
    // and must unref it.
    if (g_strcmp0(webkit_feature_get_identifier(feature), identifier) == 0) found = webkit_feature_ref(feature);
  }
  webkit_feature_list_unref(features);
  return found;
}

bool paints_on_cpu() {
  const char* value = g_getenv(k_cpu_painting_variable);
  return value != nullptr && g_strcmp0(value, "0") != 0;
}

}  // namespace morvane
