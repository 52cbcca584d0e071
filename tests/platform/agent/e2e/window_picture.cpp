// A window's own pixels on the display of $DISPLAY, read as a compositing
// manager reads them: the server keeps every top-level window off screen
// (automatic redirection, so the screen shows what it showed before) and a
// window's picture is the part of its top-level window's pixmap it covers,
// whatever lies over it on the screen.
//
//   e2e_window_picture hold           redirects the top-level windows, prints
//                                     "held", and keeps them so until its
//                                     input ends
//   e2e_window_picture read ID FILE   writes window ID's pixels to FILE (PPM);
//                                     exit status 2 when the window is gone or
//                                     not shown

#include <xcb/composite.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kGone = 2;
constexpr int kFailed = 1;

struct FreeReply {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

int failed(const std::string& why) {
  std::fprintf(stderr, "e2e_window_picture: %s\n", why.c_str());
  return kFailed;
}

bool hasComposite(xcb_connection_t* c) {
  Reply<xcb_composite_query_version_reply_t> v(
      xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 2), nullptr));
  // Naming a window's pixmap came with version 0.2.
  return v && (v->major_version > 0 || v->minor_version >= 2);
}

int hold(xcb_connection_t* c, xcb_window_t root) {
  Reply<xcb_generic_error_t> error(xcb_request_check(
      c, xcb_composite_redirect_subwindows_checked(c, root, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
  if (error) return failed("the top-level windows cannot be redirected");
  std::puts("held");
  std::fflush(stdout);
  // The redirection lasts as long as this connection.
  char buffer[256];
  while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
  }
  return 0;
}

// The child of the root that holds window (window itself for a top-level
// one); 0 when the window is gone.
xcb_window_t topLevel(xcb_connection_t* c, xcb_window_t root, xcb_window_t window) {
  for (;;) {
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    if (!tree) return 0;
    if (tree->parent == root) return window;
    window = tree->parent;
  }
}

int bitsPerPixel(xcb_connection_t* c, uint8_t depth) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  xcb_format_iterator_t it = xcb_setup_pixmap_formats_iterator(setup);
  for (; it.rem; xcb_format_next(&it))
    if (it.data->depth == depth) return it.data->bits_per_pixel;
  return 0;
}

int readWindow(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, const char* path) {
  Reply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
  if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return kGone;
  Reply<xcb_get_geometry_reply_t> shape(
      xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
  const xcb_window_t top = topLevel(c, root, window);
  if (!shape || !top) return kGone;
  Reply<xcb_translate_coordinates_reply_t> at(
      xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, top, 0, 0), nullptr));
  Reply<xcb_get_geometry_reply_t> topShape(
      xcb_get_geometry_reply(c, xcb_get_geometry(c, top), nullptr));
  if (!at || !topShape) return kGone;

  const xcb_pixmap_t pixmap = xcb_generate_id(c);
  Reply<xcb_generic_error_t> error(
      xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, top, pixmap)));
  if (error) {
    // Unmapped since it was asked, or never kept off screen.
    Reply<xcb_get_window_attributes_reply_t> now(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, top), nullptr));
    if (!now || now->map_state != XCB_MAP_STATE_VIEWABLE) return kGone;
    return failed("window " + std::to_string(top) +
                  " is not kept off screen (is \"e2e_window_picture hold\" running?)");
  }
  // The pixmap holds the top-level window's border too.
  const int border = topShape->border_width;
  const int pw = topShape->width + 2 * border, ph = topShape->height + 2 * border;
  const int x0 = std::max(0, border + at->dst_x), y0 = std::max(0, border + at->dst_y);
  const int x1 = std::min(pw, border + at->dst_x + shape->width);
  const int y1 = std::min(ph, border + at->dst_y + shape->height);
  if (x1 <= x0 || y1 <= y0) {
    xcb_free_pixmap(c, pixmap);
    return kGone;
  }
  const int w = x1 - x0, h = y1 - y0;
  Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, x0, y0, w, h, ~0u), nullptr));
  xcb_free_pixmap(c, pixmap);
  xcb_flush(c);
  if (!image) return kGone;
  if (bitsPerPixel(c, image->depth) != 32 ||
      xcb_get_setup(c)->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
    return failed("pixels of depth " + std::to_string(image->depth) + " are not read");
  const uint8_t* pixels = xcb_get_image_data(image.get());
  if (xcb_get_image_data_length(image.get()) < w * h * 4) return failed("a short picture");

  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    rgb[3 * i] = pixels[4 * i + 2];
    rgb[3 * i + 1] = pixels[4 * i + 1];
    rgb[3 * i + 2] = pixels[4 * i];
  }
  FILE* out = std::fopen(path, "wb");
  if (!out) return failed(std::string("cannot write ") + path);
  std::fprintf(out, "P6\n%d %d\n255\n", w, h);
  const bool written = std::fwrite(rgb.data(), 1, rgb.size(), out) == rgb.size();
  return std::fclose(out) == 0 && written ? 0 : failed(std::string("cannot write ") + path);
}

}  // namespace

int main(int argc, char** argv) {
  const bool holding = argc == 2 && !std::strcmp(argv[1], "hold");
  const bool reading = argc == 4 && !std::strcmp(argv[1], "read");
  if (!holding && !reading) {
    std::fprintf(stderr, "usage: %s hold | read WINDOW FILE\n", argv[0]);
    return kFailed;
  }
  int screen = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen);
  if (xcb_connection_has_error(c)) return failed("no display");
  if (!hasComposite(c)) return failed("the display has no Composite 0.2");
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
  const xcb_window_t root = it.data->root;
  int status = kFailed;
  if (holding) {
    status = hold(c, root);
  } else {
    char* end = nullptr;
    const unsigned long window = std::strtoul(argv[2], &end, 0);
    status = (*argv[2] && !*end && window) ? readWindow(c, root, xcb_window_t(window), argv[3])
                                           : failed(std::string("not a window: ") + argv[2]);
  }
  xcb_disconnect(c);
  return status;
}
