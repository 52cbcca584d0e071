// The host of an X window: the window's size taken from its geometry and its
// configure events, pictures put into it with PutImage in bands of rows that
// fit one request, repainted on the main-loop timer or on request.

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

#include "platform/carbon/main_loop_timer.h"
#include "platform/coreanimation/layer_host.h"

namespace ca {

namespace {

// Shows a layer tree in an X window over a connection of its own. Each repaint, from the timer or
// a caller, first drains the window's events, which may resize the layer, mark the picture stale
// or end painting for good, and then lets the base class composite and call Show. Poll takes
// pollLock_ and then, through Invalidate, the base's lock. Show runs with the base's lock held, so
// it must not call Poll or Invalidate.
class tXLayerHost : public tLayerHostBase {
 public:
  tXLayerHost(tLayerRef layer, xcb_connection_t* conn, xcb_window_t window, uint8_t depth)
      : tLayerHostBase(std::move(layer)), conn_(conn), window_(window), depth_(depth) {
    gc_ = xcb_generate_id(conn_);
    xcb_create_gc(conn_, gc_, window_, 0, nullptr);
    const uint32_t events = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(conn_, window_, XCB_CW_EVENT_MASK, &events);
    xcb_flush(conn_);
  }

  ~tXLayerHost() override {
    // A zero token means that no timer was installed and timer_ is null. The timer goes before the
    // connection because Tick reads events from it.
    if (token_) timer_->Remove(token_);
    xcb_disconnect(conn_);
  }

  void StartTimer() {
    timer_ = MainLoopTimer_Get();
    token_ = timer_->Install(&Tick, this, 16);
  }

  bool Repaint() override {
    Poll();
    return !gone_ && tLayerHostBase::Repaint();
  }

  bool RepaintIfChanged() override {
    Poll();
    return !gone_ && tLayerHostBase::RepaintIfChanged();
  }

 protected:
  bool Show(const tRGBAImage& picture) override {
    if (gone_ || picture.width == 0 || picture.height == 0) return false;
    const uint32_t rowBytes = picture.width * 4;
    // Request length in 4-byte units, less the PutImage header.
    const uint64_t maxBytes = uint64_t(xcb_get_maximum_request_length(conn_)) * 4 - 64;
    // At least one row goes out per request. With a limit of 65535 units and a width of 1920,
    // 262076 bytes over 7680 a row give 34 rows, so 1080 rows take 32 requests, the last with 26.
    const uint32_t band = uint32_t(std::max<uint64_t>(1, maxBytes / rowBytes));
    std::vector<uint8_t> bgrx(size_t(rowBytes) * std::min(band, picture.height));
    for (uint32_t y = 0; y < picture.height; y += band) {
      const uint32_t rows = std::min(band, picture.height - y);
      const uint8_t* from = picture.pixels.data() + size_t(y) * rowBytes;
      for (size_t i = 0; i < size_t(rows) * picture.width; ++i) {
        // RGBA becomes B, G, R and a filler byte, which read as a little-endian pixel matches the
        // masks UsableDepth insists on.
        bgrx[i * 4] = from[i * 4 + 2];
        bgrx[i * 4 + 1] = from[i * 4 + 1];
        bgrx[i * 4 + 2] = from[i * 4];
        bgrx[i * 4 + 3] = 255;
      }
      xcb_put_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, uint16_t(picture.width),
                    uint16_t(rows), 0, int16_t(y), 0, depth_, rows * rowBytes, bgrx.data());
    }
    // A round trip: the picture is in the window when Show returns.
    free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
    return !xcb_connection_has_error(conn_);
  }

 private:
  static void Tick(void* user) {
    auto* self = static_cast<tXLayerHost*>(user);
    self->Poll();
    // The qualified call skips this class's override, which would poll a second time.
    if (!self->gone_) self->tLayerHostBase::RepaintIfChanged();
  }

  // Takes the window's events: a new size goes to the layer, an exposure
  // or a size repaints, a destroyed window is painted no more.
  void Poll() {
    std::lock_guard<std::mutex> hold(pollLock_);
    while (xcb_generic_event_t* event = xcb_poll_for_event(conn_)) {
      // The top bit marks events sent by another client; masking it lets those match the same
      // cases.
      switch (event->response_type & 0x7f) {
        case XCB_EXPOSE:
          Invalidate();
          break;
        case XCB_CONFIGURE_NOTIFY: {
          auto* c = reinterpret_cast<xcb_configure_notify_event_t*>(event);
          if (c->window == window_) {
            const tRect frame = Layer()->Frame();
            // Configure events also arrive for moves, so the layer is touched only when the size
            // differs.
            if (frame.width != c->width || frame.height != c->height)
              Layer()->SetFrame({0, 0, double(c->width), double(c->height)});
            Invalidate();
          }
          break;
        }
        case XCB_DESTROY_NOTIFY:
          if (reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == window_) gone_ = true;
          break;
        default:
          break;
      }
      free(event);
    }
    // A broken connection delivers no more events, so it is checked after the queue is drained.
    // Nothing sets gone_ back to false.
    if (xcb_connection_has_error(conn_)) gone_ = true;
  }

  xcb_connection_t* conn_;
  xcb_window_t window_;
  uint8_t depth_;
  xcb_gcontext_t gc_ = 0;
  tiMainLoopTimer* timer_ = nullptr;
  uint64_t token_ = 0;
  std::mutex pollLock_;
  // Atomic because the repaint paths and Show read it without pollLock_.
  std::atomic<bool> gone_{false};
};

// The visual's depth when the window can take our pictures: TrueColor with
// 8-bit red, green and blue masks in a 32-bit little-endian pixel.
bool UsableDepth(xcb_connection_t* conn, xcb_window_t window, uint8_t* depth) {
  xcb_get_window_attributes_reply_t* attributes =
      xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, window), nullptr);
  xcb_get_geometry_reply_t* geometry =
      xcb_get_geometry_reply(conn, xcb_get_geometry(conn, window), nullptr);
  bool ok = false;
  if (attributes && geometry) {
    const xcb_setup_t* setup = xcb_get_setup(conn);
    bool bpp32 = false;
    // Depth alone does not tell the pixel's size: depth 24 may be stored in 24 or 32 bits, and
    // Show writes 4 bytes a pixel.
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
      if (f.data->depth == geometry->depth) bpp32 = f.data->bits_per_pixel == 32;
    for (auto s = xcb_setup_roots_iterator(setup); s.rem && !ok; xcb_screen_next(&s))
      for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem && !ok; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
          if (v.data->visual_id == attributes->visual) {
            ok = v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xff0000 &&
                 v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff && bpp32 &&
                 setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
            break;
          }
    *depth = geometry->depth;
  }
  // A request that failed left its reply null, which free accepts; ok is then still false.
  free(attributes);
  free(geometry);
  return ok;
}

}  // namespace

std::unique_ptr<tiLayerHost> BindXWindow(tLayerRef layer, const char* display, uint32_t window,
                                         tRepaintMode mode) {
  if (!layer || window == 0) return nullptr;
  xcb_connection_t* conn = xcb_connect(display, nullptr);
  // xcb_connect returns an object even on failure, and it still has to be disconnected.
  if (xcb_connection_has_error(conn)) {
    xcb_disconnect(conn);
    return nullptr;
  }
  uint8_t depth = 0;
  xcb_get_geometry_reply_t* geometry =
      xcb_get_geometry_reply(conn, xcb_get_geometry(conn, window), nullptr);
  if (!geometry || !UsableDepth(conn, window, &depth)) {
    free(geometry);
    xcb_disconnect(conn);
    return nullptr;
  }
  // The layer is changed only after the window has passed the checks, so a refused window leaves
  // its frame alone.
  layer->SetFrame({0, 0, double(geometry->width), double(geometry->height)});
  free(geometry);
  // From here the host owns the connection and closes it in its destructor.
  auto host = std::make_unique<tXLayerHost>(std::move(layer), conn, window, depth);
  if (mode == tRepaintMode::kOnMainThread) host->StartTimer();
  return host;
}

}  // namespace ca
