// Turns the window icon PNG into the constant RGBA pixel block of the host.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <32x32.png> <output.cpp>\n", argv[0]);
    return 2;
  }
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(argv[1], &error);
  if (!pixbuf) {
    std::fprintf(stderr, "icon_pixels_gen: %s\n", error->message);
    g_error_free(error);
    return 1;
  }
  if (gdk_pixbuf_get_width(pixbuf) != 32 || gdk_pixbuf_get_height(pixbuf) != 32 || !gdk_pixbuf_get_has_alpha(pixbuf) ||
      gdk_pixbuf_get_n_channels(pixbuf) != 4 || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
    std::fprintf(stderr, "icon_pixels_gen: %s must be a 32x32 RGBA image\n", argv[1]);
    return 1;
  }
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  std::ofstream out(argv[2]);
  out << "// Generated from icons/32x32.png. Do not edit.\n#include \"app_config.h\"\n\n"
         "namespace morvane {\nnamespace {\nconstexpr std::uint8_t k_pixels[4096] = {";
  for (int y = 0; y < 32; ++y) {
    out << "\n   ";
    for (int x = 0; x < 32 * 4; ++x) out << ' ' << static_cast<int>(pixels[y * stride + x]) << ',';
  }
  out << "\n};\n}  // namespace\n\nstd::span<const std::uint8_t> default_window_icon_pixels() { return k_pixels; }\n\n"
         "}  // namespace morvane\n";
  g_object_unref(pixbuf);
  return out ? 0 : 1;
}
