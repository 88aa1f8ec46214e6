#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace morvane {

// With no GPU render node the engine's GPU painting runs on a software GL
// driver, which is several times slower than its CPU painter and stalls for
// seconds compiling shaders the first time a kind of layer appears.
inline constexpr const char* k_cpu_painting_variable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// Whether `dri_dir` holds a render node (renderD*) this process may open.
bool has_render_node(const std::string& dri_dir = "/dev/dri");

// Picks CPU painting for the web processes when there is no render node,
// unless the variable is already set (the user's choice stands). Call before
// the first web process starts; they inherit the environment.
void choose_painting(const std::string& dri_dir = "/dev/dri");

// Whether the web processes paint on the CPU: the variable is set to anything
// but "0".
bool paints_on_cpu();

// The engine feature that scrolls overflow areas (the message list among them)
// on a thread of their own, in layers of their own.
inline constexpr const char* k_async_overflow_scrolling = "AsyncOverflowScrolling";

// The engine feature that draws canvases with the GPU painter: on a software GL
// driver its first use compiles shaders on the page's thread for a tenth of a
// second and more, and every putImageData is a texture upload.
inline constexpr const char* k_accelerated_canvas = "CanvasUsesAcceleratedDrawing";

// The engine feature of that identifier, a reference the caller drops
// (webkit_feature_unref), or null when this engine has none.
WebKitFeature* find_engine_feature(const char* identifier);

}  // namespace morvane
