// A web process extension for the chat benchmark's profile runs: it starts the
// JavaScript engine's sampling profiler in the page and offers the page
// `__jscSamples()`, which hands over (and clears) the stack traces sampled so
// far as the engine's JSON. The engine has no other profiler reachable here.

#include <JavaScriptCore/JSContextRef.h>
#include <JavaScriptCore/JSStringRef.h>
#include <webkit2/webkit-web-extension.h>

#include <string>

// Exported by the engine's library without a public header.
extern "C" {
bool JSContextGroupEnableSamplingProfiler(JSContextGroupRef);
JSStringRef JSContextGroupTakeSamplesFromSamplingProfiler(JSContextGroupRef);
}

namespace {

char* take_samples(gpointer group) {
  JSStringRef json = JSContextGroupTakeSamplesFromSamplingProfiler(static_cast<JSContextGroupRef>(group));
  if (!json) return g_strdup("null");
  std::string text(JSStringGetMaximumUTF8CStringSize(json), '\0');
  text.resize(JSStringGetUTF8CString(json, text.data(), text.size()) - 1);
  JSStringRelease(json);
  return g_strdup(text.c_str());
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSGlobalContextRef global = webkit_frame_get_javascript_context_for_script_world(frame, world);
  G_GNUC_END_IGNORE_DEPRECATIONS
  JSContextGroupRef group = JSContextGetGroup(global);
  JSContextGroupEnableSamplingProfiler(group);
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* take = jsc_value_new_function(context, "__jscSamples", G_CALLBACK(take_samples),
                                          const_cast<OpaqueJSContextGroup*>(group), nullptr, G_TYPE_STRING, 0);
  jsc_context_set_value(context, "__jscSamples", take);
  g_object_unref(take);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}
