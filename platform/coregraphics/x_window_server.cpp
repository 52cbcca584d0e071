// The window server over an X display: window descriptions from the EWMH
// window manager's stacking list and window properties, pictures by
// GetImage through MIT-SHM (large ones in bands), the cursor from XFixes,
// a window's own picture from its Composite pixmap.

#include <poll.h>
#include <xcb/composite.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>

#include "platform/coregraphics/window_server.h"

namespace cg {

namespace {

// Sends X requests well before their answers are read, to save round trips. A snapshot sends the
// stacking list, pointer, cursor and expected picture requests together; later calls claim those
// cookies when they match and ask anew otherwise. Unclaimed answers are discarded, at the latest
// by the next snapshot. Pictures land directly in shared bitmap memory when the layout allows it,
// else they are copied from a private segment or a plain reply. Two mutexes guard this state, and
// code that needs both takes lock_ before pointerLock_. Images and bitmap memory hold a shared_ptr
// to the server, so it outlives them.
enum eAtom {
  aClientListStacking,
  aNetWmName,
  aUtf8String,
  aNetWmPid,
  aNetWmState,
  aNetWmStateHidden,
  aNetWmWindowType,
  aTypeNormal,
  aTypeDialog,
  aTypeDesktop,
  aTypeDock,
  aNetActiveWindow,
  aCount
};
// Same order as eAtom: Open interns entry i and stores the answer in atoms_[i], so a name added
// here needs its enumerator at the same position.
const char* const kAtomNames[aCount] = {"_NET_CLIENT_LIST_STACKING",
                                        "_NET_WM_NAME",
                                        "UTF8_STRING",
                                        "_NET_WM_PID",
                                        "_NET_WM_STATE",
                                        "_NET_WM_STATE_HIDDEN",
                                        "_NET_WM_WINDOW_TYPE",
                                        "_NET_WM_WINDOW_TYPE_NORMAL",
                                        "_NET_WM_WINDOW_TYPE_DIALOG",
                                        "_NET_WM_WINDOW_TYPE_DESKTOP",
                                        "_NET_WM_WINDOW_TYPE_DOCK",
                                        "_NET_ACTIVE_WINDOW"};

// A large picture is read in up to this many bands, each over a connection
// of its own: the server answers each as soon as it has copied it, so the
// caller works on one band while the server copies the next.
const uint32_t kBands = 4;
// Picture bytes that earn one band. A read of 100 x 100 pixels is 40000 bytes, 40000 / 65536 gives
// 0, and AskRead raises that to a single band.
const size_t kBandBytes = 64 * 1024;

// Counts the zero bits below a colour mask: 0xff00 gives 8, 0xff0000 gives 16. The test for a
// nonzero mask ends the loop for 0, which gives 0.
int Shift(uint32_t mask) {
  int s = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}

// Has to be owned by a shared_ptr, as CreateXWindowServer makes it: the images and pixel memory
// handed out come from shared_from_this().
class tXWindowServer : public tiWindowServer, public std::enable_shared_from_this<tXWindowServer> {
  // A picture asked into a bitmap segment, in bands of rows.
  struct tPart {
    // Not owned: either conn_ or one of bandConns_. The cookie means something on this connection
    // only.
    xcb_connection_t* conn;
    xcb_shm_get_image_cookie_t cookie;
    uint32_t first, count;  // rows of the read
    // Set once the reply is taken or its connection has failed; DiscardRead must not discard such
    // a part again.
    bool done;
  };
  // A picture request in flight. Rectangle, segment and offset are kept so that ReadRoot can tell
  // whether a read sent ahead is exactly the one now wanted.
  struct tRead {
    bool pending = false;
    uint32_t x = 0, y = 0, width = 0, height = 0, offset = 0;
    xcb_shm_seg_t segment = 0;
    std::vector<tPart> parts;
  };

 public:
  // Runs after the last image and bitmap are gone, since they share ownership. It also cleans up
  // after an Open that failed halfway, hence the tests for what was really made.
  ~tXWindowServer() override {
    if (segment_) {
      xcb_shm_detach(conn_, segment_);
      shmdt(shmAddress_);
    }
    free(pointerReply_);
    for (xcb_connection_t* c : bandConns_) xcb_disconnect(c);
    if (conn_) xcb_disconnect(conn_);
  }

  // Connects, finds the root's pixel layout, then learns atoms and extensions. False leaves the
  // object unusable; the destructor then closes the connection.
  bool Open(const char* display) {
    int screenNumber = 0;
    conn_ = xcb_connect(display, &screenNumber);
    if (!conn_ || xcb_connection_has_error(conn_)) return false;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
    // The screen number comes from the display name (":0.1" means 1), and the setup data offers
    // its screens by iterator only, so they are stepped through.
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return false;
    screen_ = it.data;
    root_ = screen_->root;
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen_); d.rem;
         xcb_depth_next(&d))
      for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem;
           xcb_visualtype_next(&v))
        if (v.data->visual_id == screen_->root_visual) {
          // The shifts tell ReadPlain where each channel sits. Red 16, green 8, blue 0 is the
          // layout callers want, and pictures can then be taken over without conversion.
          redShift_ = Shift(v.data->red_mask);
          greenShift_ = Shift(v.data->green_mask);
          blueShift_ = Shift(v.data->blue_mask);
        }
    // The reading code handles pixels as 32-bit little-endian words, so a display with another
    // layout is refused here rather than at each read.
    if (!PixmapIs32Bits()) return false;
    xcb_intern_atom_cookie_t cookies[aCount];
    // All names are sent before any answer is awaited, so the atoms cost about one round trip
    // instead of one each.
    for (int i = 0; i < aCount; ++i)
      cookies[i] = xcb_intern_atom(conn_, 0, strlen(kAtomNames[i]), kAtomNames[i]);
    for (int i = 0; i < aCount; ++i) {
      xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(conn_, cookies[i], nullptr);
      // A failed answer leaves XCB_ATOM_NONE, which ActivateWindow and HasAtom test for.
      atoms_[i] = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
      free(r);
    }
    xcb_shm_query_version_reply_t* shm =
        xcb_shm_query_version_reply(conn_, xcb_shm_query_version(conn_), nullptr);
    hasShm_ = shm != nullptr;
    free(shm);
    xcb_xfixes_query_version_reply_t* fixes =
        xcb_xfixes_query_version_reply(conn_, xcb_xfixes_query_version(conn_, 4, 0), nullptr);
    hasFixes_ = fixes != nullptr;
    // Cursor changes come as events: the cursor's picture is asked again only then.
    if (fixes && fixes->major_version >= 2) {
      const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn_, &xcb_xfixes_id);
      if (ext && ext->present) {
        // Extension event codes are assigned by the server at run time: a first_event of 87 with a
        // cursor notify number of 1 gives 88. While cursorEvent_ stays 0 there are no change
        // events, and CurrentCursor keeps no picture between calls.
        cursorEvent_ = uint8_t(ext->first_event + XCB_XFIXES_CURSOR_NOTIFY);
        xcb_xfixes_select_cursor_input(conn_, root_,
                                       XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
      }
    }
    free(fixes);
    xcb_composite_query_version_reply_t* composite = xcb_composite_query_version_reply(
        conn_, xcb_composite_query_version(conn_, 0, 2), nullptr);
    // Naming a window's pixmap came with version 0.2.
    hasComposite_ = composite && (composite->major_version > 0 || composite->minor_version >= 2);
    free(composite);
    // Kept so that OpenBands reaches the same server. Left empty for null, which OpenBands turns
    // back into null, meaning $DISPLAY.
    if (display) display_ = display;
    return true;
  }

  tImageRef CreateWindowImage(uint32_t number) override;

  // The window's contents kept off screen (redirected once, automatically:
  // the server still shows it as before) and a pixmap naming them now; 0
  // when the server has no such pixmap for it.
  xcb_pixmap_t NameWindowPixmap(uint32_t number, uint32_t* w, uint32_t* h) {
    if (!hasComposite_ || !number) return 0;
    std::lock_guard<std::mutex> hold(lock_);
    // The redirect is sent only when the number is new to the set. Its own error is dropped on
    // purpose: the naming request below fails too if the window cannot be used.
    if (redirected_.insert(number).second)
      free(xcb_request_check(conn_, xcb_composite_redirect_window_checked(
                                        conn_, number, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
    // The id is chosen on our side before the server has accepted it, so it names a pixmap only
    // once the checked request comes back without error.
    const xcb_pixmap_t pixmap = xcb_generate_id(conn_);
    xcb_generic_error_t* error =
        xcb_request_check(conn_, xcb_composite_name_window_pixmap_checked(conn_, number, pixmap));
    if (error) {
      free(error);
      // Forgetting the number makes the next call try the redirect again, for instance once the
      // window is mapped.
      redirected_.erase(number);
      return 0;
    }
    // The size is asked of the pixmap, not the window: the window may be resized at any moment,
    // while reads must stay inside the pixmap named here.
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, pixmap), nullptr);
    if (!g || !g->width || !g->height) {
      free(g);
      xcb_free_pixmap(conn_, pixmap);
      // Freeing has no reply, so nothing else would push the request out of the output buffer
      // soon.
      xcb_flush(conn_);
      return 0;
    }
    *w = g->width;
    *h = g->height;
    free(g);
    return pixmap;
  }

  // Called from the destructor of tXWindowImage. It takes lock_, so such an image must not be
  // released by code already holding that lock.
  void FreePixmap(xcb_pixmap_t pixmap) {
    std::lock_guard<std::mutex> hold(lock_);
    xcb_free_pixmap(conn_, pixmap);
    xcb_flush(conn_);
  }

  // Reads a rectangle of a pixmap as blue, green, red, pad bytes.
  bool ReadPixmap(xcb_pixmap_t pixmap, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                  uint8_t* out, uint32_t stride) {
    std::lock_guard<std::mutex> hold(lock_);
    return ReadPlain(pixmap, x, y, w, h, out, stride);
  }

  // Picks window numbers first, describes them in one batch, then filters, because visibility and
  // layer are known only from the descriptions. Events are drained on the way so that errors from
  // vanished windows do not pile up.
  std::vector<tWindowInfo> CopyWindowInfo(uint32_t options, uint32_t relativeTo) override {
    DrainEvents();
    std::vector<xcb_window_t> chosen;
    // A window looked up alone needs no list.
    const bool alone = options & kListIncludingWindow;
    std::vector<xcb_window_t> order = alone ? std::vector<xcb_window_t>() : StackingFrontFirst();
    if (alone) {
      if (relativeTo) chosen.push_back(relativeTo);
    } else if (options & (kListOnScreenAboveWindow | kListOnScreenBelowWindow)) {
      bool seen = false;
      for (xcb_window_t w : order) {
        if (w == relativeTo) {
          seen = true;
          continue;
        }
        // The order is front first, so windows above come before the match. With order {5, 7, 9}
        // and relativeTo 7, above gives {5} and below gives {9}. With both options set, above
        // wins.
        if ((options & kListOnScreenAboveWindow) ? !seen : seen) chosen.push_back(w);
      }
      // A window missing from the list has nothing above it. Without this, order {5, 7, 9} and
      // relativeTo 8 would return all three as lying above.
      if (!seen) chosen.clear();
    } else {
      chosen = order;
    }
    std::vector<tWindowInfo> out = Describe(chosen);
    // The including option is not among these, so a window looked up alone is returned even when
    // hidden, unless an on-screen option is given as well.
    const bool onScreenOnly =
        options & (kListOnScreenOnly | kListOnScreenAboveWindow | kListOnScreenBelowWindow);
    std::vector<tWindowInfo> kept;
    for (tWindowInfo& info : out) {
      if (onScreenOnly && !info.onScreen) continue;
      if ((options & kListExcludeDesktopElements) && info.layer == kLayerDesktop) continue;
      kept.push_back(std::move(info));
    }
    return kept;
  }

  tImageRef CreateImage(const tRect& bounds, uint32_t options) override;
  tImageRef CreateImageExpecting(const tRect& bounds, uint32_t options,
                                 const tExpected& next) override;
  // A snapshot is mostly followed by window lists, the cursor and the
  // pointer: their requests leave with it, the answers read when asked.
  // What the caller expects (origin: the snapshot's in root pixels) goes
  // too, the picture last; it is kept for the snapshot numbered as returned.
  uint64_t Prefetch(const tExpected* next, uint32_t originX, uint32_t originY) {
    // lock_ protects the bitmap segments and band connections, pointerLock_ the cookies. ReadRoot
    // and FreePixels take them in this order too; the opposite order could deadlock.
    std::lock_guard<std::mutex> holdPixels(lock_);
    std::lock_guard<std::mutex> hold(pointerLock_);
    // DropAheadLocked leaves the cursor request alone, so it is dropped here. A cookie overwritten
    // without discarding would leave its reply stored in the connection.
    if (cursorPending_) xcb_discard_reply(conn_, cursorCookie_.sequence);
    DropAheadLocked();
    stackingCookie_ = AskStacking();
    stackingPending_ = true;
    pointerCookie_ = xcb_query_pointer(conn_, root_);
    pointerPending_ = true;
    if (next && next->window) {
      // The window and those in front of it in the last stacking order.
      described_.push_back({next->window, AskDescription(next->window)});
      // That order may be out of date. This costs little: Describe asks afresh for windows not
      // found here, and descriptions nobody takes are discarded.
      auto at = std::find(lastStacking_.begin(), lastStacking_.end(), next->window);
      if (at != lastStacking_.end())
        for (auto w = lastStacking_.begin(); w != at; ++w)
          described_.push_back({*w, AskDescription(*w)});
    }
    // The cursor's picture, when not known, is the largest answer: it goes last.
    cursorPending_ = hasFixes_ && !CursorKnownLocked();
    if (cursorPending_) cursorCookie_ = xcb_xfixes_get_cursor_image(conn_);
    xcb_flush(conn_);
    // The picture last, its bands on connections of their own: the small
    // answers are not held up behind its copy.
    if (next && next->out) {
      // Null when the target is not in one of our shared bitmaps, or its rows are not packed.
      // Nothing is then sent ahead, and the read happens when ReadRoot is called.
      const tSegment* s = WholeRowsSegment(next->out, next->width, next->height, next->stride);
      if (s) {
        // The expected rectangle is relative to the snapshot and is moved to root pixels here,
        // just as tXImage does for its reads. Only then can ReadRoot find it equal.
        read_ = AskRead(*s, originX + next->x, originY + next->y, next->width, next->height,
                        uint32_t(next->out - s->address));
        xcb_flush(conn_);
      }
    }
    // The number ties what was sent to one image, see DropAhead.
    return ++generation_;
  }
  // The snapshot numbered is gone: what was sent ahead for it is dropped.
  void DropAhead(uint64_t generation) {
    // An older image may die after a newer snapshot was made. If image 1 goes while generation_ is
    // 2, the numbers differ and the requests of image 2 stay.
    std::lock_guard<std::mutex> hold(pointerLock_);
    if (generation == generation_) DropAheadLocked();
  }
  std::unique_ptr<tiPixelMemory> AllocatePixels(size_t bytes) override;
  void FreePixels(xcb_shm_seg_t segment, void* address);

  // The whole root counts as one display, even when several monitors show parts of it.
  std::vector<tRect> Displays() override {
    return {tRect{0, 0, double(screen_->width_in_pixels), double(screen_->height_in_pixels)}};
  }
  // Points equal pixels here. The cursor sizes, the mouse location and the snapshot's rectangle
  // all use pixel values as points and depend on this.
  double BackingScaleFactor() override { return 1.0; }

  // Answers from the kept picture while it is still the one shown, else takes the picture sent
  // ahead or asks for one. The locks are released while waiting for replies.
  bool CurrentCursor(tCursor* cursor) override {
    if (!hasFixes_) return false;
    // The pointer's answer first (MouseLocation takes it): a cursor change
    // made before it has arrived as an event by then.
    xcb_query_pointer_cookie_t pointer;
    bool ask = false;
    {
      std::lock_guard<std::mutex> hold(pointerLock_);
      if (!pointerReply_) {
        // Clearing the pending flag under the lock hands the cookie to this call alone; a reply
        // can be fetched just once.
        pointer = pointerPending_ ? pointerCookie_ : xcb_query_pointer(conn_, root_);
        pointerPending_ = false;
        ask = true;
      }
    }
    if (ask) {
      xcb_query_pointer_reply_t* r = xcb_query_pointer_reply(conn_, pointer, nullptr);
      std::lock_guard<std::mutex> hold(pointerLock_);
      // Another thread may have stored an answer while this one waited without the lock, so the
      // old one is freed before being replaced.
      free(pointerReply_);
      pointerReply_ = r;
    }
    // Has to come after the pointer's reply: the X server sends events and replies in order, so
    // earlier cursor changes are in the queue by now. DrainEvents takes pointerLock_ itself, so it
    // must not be held here.
    DrainEvents();
    // A picture asked ahead may predate a change: then once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
      xcb_xfixes_get_cursor_image_cookie_t cookie;
      {
        std::lock_guard<std::mutex> hold(pointerLock_);
        if (CursorKnownLocked()) {
          // The kept picture suffices, so the request in flight is no longer needed.
          if (cursorPending_) xcb_discard_reply(conn_, cursorCookie_.sequence);
          cursorPending_ = false;
          *cursor = cursor_;
          return true;
        }
        cookie = cursorPending_ ? cursorCookie_ : xcb_xfixes_get_cursor_image(conn_);
        cursorPending_ = false;
      }
      xcb_xfixes_get_cursor_image_reply_t* r =
          xcb_xfixes_get_cursor_image_reply(conn_, cookie, nullptr);
      if (!r) return false;
      std::lock_guard<std::mutex> hold(pointerLock_);
      cursor_.width = r->width;
      cursor_.height = r->height;
      cursor_.pointWidth = r->width;
      cursor_.pointHeight = r->height;
      cursor_.hotSpot = {double(r->xhot), double(r->yhot)};
      const uint32_t* px = xcb_xfixes_get_cursor_image_cursor_image(r);
      // The pixels follow the fixed part of the reply, one word each, width x height of them. They
      // must be copied before the reply is freed.
      cursor_.argb.assign(px, px + size_t(r->width) * r->height);
      cursorSerial_ = r->cursor_serial;
      cursorKnown_ = true;
      free(r);
      if (!cursorEvent_ || attempt == 1 || CursorKnownLocked()) {
        *cursor = cursor_;
        // Without change events the picture is asked every time.
        cursorKnown_ = cursorEvent_ != 0;
        return true;
      }
    }
    return false;
  }

  // Uses the answer CurrentCursor left behind, else the request sent with the snapshot, else a new
  // one. Without a reply the result is (0, 0).
  tPoint MouseLocation() override {
    xcb_query_pointer_reply_t* r = nullptr;
    xcb_query_pointer_cookie_t cookie;
    {
      std::lock_guard<std::mutex> hold(pointerLock_);
      // Taking the reply out makes this call its owner and leaves null, so the next call does not
      // get the same old position.
      std::swap(r, pointerReply_);
      if (!r) cookie = pointerPending_ ? pointerCookie_ : xcb_query_pointer(conn_, root_);
      pointerPending_ = false;
    }
    if (!r) r = xcb_query_pointer_reply(conn_, cookie, nullptr);
    tPoint p;
    if (r) {
      // X counts down from the top and callers count up from the bottom: on a root 1080 high,
      // root_y 100 becomes 980.
      p = {double(r->root_x), double(screen_->height_in_pixels) - r->root_y};
      free(r);
    }
    return p;
  }

  bool ActivateWindow(uint32_t number) override {
    // Without the atom the message would have no type a window manager could recognise.
    if (!atoms_[aNetActiveWindow]) return false;
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = number;
    event.type = atoms_[aNetActiveWindow];
    event.data.data32[0] = 2;  // a pager's request: window managers honour it
    event.data.data32[1] = XCB_CURRENT_TIME;
    // Sent to the root with the substructure masks, as EWMH asks, so that it reaches the window
    // manager and not the window itself.
    xcb_send_event(conn_, 0, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    // The focus answer is not used. Waiting for it pushes the message out and makes sure the
    // server has handled it before the connection is checked. True therefore means delivered, not
    // that the window was raised.
    free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
    return !xcb_connection_has_error(conn_);
  }

  // Reads the root rectangle as blue, green, red, pad bytes; ready (may be
  // null) is told each band as it lands.
  bool ReadRoot(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t* out, uint32_t stride,
                const tRowsReady& ready) {
    // Held for the whole read, because the segment found below points into bitmaps_ and must stay
    // attached until the picture has landed.
    std::lock_guard<std::mutex> hold(lock_);
    // Into shared memory of ours in whole rows: the server writes it there,
    // or has already when the same read was sent ahead.
    if (const tSegment* s = WholeRowsSegment(out, w, h, stride)) {
      const uint32_t offset = uint32_t(out - s->address);
      tRead read;
      {
        std::lock_guard<std::mutex> holdAhead(pointerLock_);
        // An exact match is swapped out, which leaves read_ empty and this call its owner. A
        // different read into the same segment is dropped; one into another bitmap stays pending
        // for its own caller.
        if (read_.pending && read_.segment == s->segment) {
          if (read_.offset == offset && read_.x == x && read_.y == y && read_.width == w &&
              read_.height == h)
            std::swap(read, read_);
          else
            DiscardRead(&read_);
        }
      }
      if (!read.pending) read = AskRead(*s, x, y, w, h, offset);
      // ready runs on this thread with lock_ held. The mutex is not recursive, so the callback
      // must not read pictures from this server or allocate or release its bitmaps.
      return AwaitRead(&read, ready);
    }
    // The general path: it copies the rows out, so any stride and any target memory will do. The
    // picture comes in one piece and is told as one band.
    if (!ReadPlain(root_, x, y, w, h, out, stride)) return false;
    if (ready) ready(0, h);
    return true;
  }

  // One read of the drawable's rectangle, through the shared segment when
  // there is one (under lock_).
  bool ReadPlain(xcb_drawable_t drawable, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                 uint8_t* out, uint32_t stride) {
    const size_t bytes = size_t(w) * h * 4;
    // In this layout the words already are blue, green, red, pad in memory, and rows can be copied
    // whole.
    const bool native = redShift_ == 16 && greenShift_ == 8 && blueShift_ == 0;
    const uint32_t* words = nullptr;
    xcb_get_image_reply_t* plain = nullptr;
    // When no segment can be had, Segment returns false and the same picture comes through the
    // socket instead.
    if (hasShm_ && Segment(bytes)) {
      xcb_shm_get_image_reply_t* r = xcb_shm_get_image_reply(
          conn_,
          xcb_shm_get_image(conn_, drawable, int16_t(x), int16_t(y), uint16_t(w), uint16_t(h), ~0u,
                            XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0),
          nullptr);
      // The reply carries no pixels; its arrival means the server has finished writing the
      // segment.
      if (!r) return false;
      free(r);
      words = static_cast<const uint32_t*>(shmAddress_);
    } else {
      plain = xcb_get_image_reply(conn_,
                                  xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, int16_t(x),
                                                int16_t(y), uint16_t(w), uint16_t(h), ~0u),
                                  nullptr);
      // A reply shorter than the rectangle would make the copy below run past its end.
      if (!plain || size_t(xcb_get_image_data_length(plain)) < bytes) {
        free(plain);
        return false;
      }
      words = reinterpret_cast<const uint32_t*>(xcb_get_image_data(plain));
    }
    const int rs = redShift_, gs = greenShift_, bs = blueShift_;
    for (uint32_t row = 0; row < h; ++row) {
      // The source rows are packed, since 32-bit pixels need no padding. The target rows are
      // stride bytes apart.
      const uint32_t* from = words + size_t(row) * w;
      uint32_t* to = reinterpret_cast<uint32_t*>(out + size_t(row) * stride);
      if (native) {
        std::memcpy(to, from, size_t(w) * 4);
      } else {
        for (uint32_t i = 0; i < w; ++i) {
          const uint32_t v = from[i];
          // With red at shift 0, green at 8 and blue at 16, the word 0x00332211 becomes
          // 0x00112233, which lies in memory as 33 22 11 00. The pad byte is 0 here, while the
          // direct copy keeps what the server put there.
          to[i] = ((v >> bs) & 0xffu) | (((v >> gs) & 0xffu) << 8) | (((v >> rs) & 0xffu) << 16);
        }
      }
    }
    // Null after a shared read, which free accepts. The words point into this reply, so it has to
    // last until the rows are copied.
    free(plain);
    return true;
  }

  uint32_t RootWidth() const { return screen_->width_in_pixels; }
  uint32_t RootHeight() const { return screen_->height_in_pixels; }

 private:
  // Depth and storage size differ: a root of depth 24 is commonly stored in 32 bits per pixel, and
  // the storage size is what counts for reading.
  bool PixmapIs32Bits() {
    const xcb_setup_t* setup = xcb_get_setup(conn_);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
    for (xcb_format_iterator_t f = xcb_setup_pixmap_formats_iterator(setup); f.rem;
         xcb_format_next(&f))
      if (f.data->depth == screen_->root_depth) return f.data->bits_per_pixel == 32;
    return false;
  }

  // Makes sure the private segment holds at least this many bytes. It grows and never shrinks, so
  // repeated reads of similar size reuse it. Called under lock_.
  bool Segment(size_t bytes) {
    if (segment_ && shmSize_ >= bytes) return true;
    if (segment_) {
      xcb_shm_detach(conn_, segment_);
      shmdt(shmAddress_);
      segment_ = 0;
    }
    if (!Attach(bytes, &segment_, &shmAddress_)) {
      // One failure turns shared memory off for good: later reads use the socket, and
      // AllocatePixels gives plain memory.
      hasShm_ = false;
      return false;
    }
    shmSize_ = bytes;
    return true;
  }

 public:
  // A shared memory segment of the size, attached to the server; with
  // bands, also for each band connection (none when one fails).
  bool Attach(size_t bytes, xcb_shm_seg_t* segment, void** address,
              std::vector<xcb_shm_seg_t>* bands = nullptr) {
    // A new System V segment is zero-filled, which gives AllocatePixels the zeroed memory it
    // promises.
    int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* at = shmat(id, nullptr, 0);
    if (at == reinterpret_cast<void*>(-1)) {
      shmctl(id, IPC_RMID, nullptr);
      return false;
    }
    xcb_shm_seg_t seg = xcb_generate_id(conn_);
    // Checked, so the call waits for the server's verdict; a server on another machine, for
    // example, cannot attach a local segment.
    xcb_generic_error_t* error =
        xcb_request_check(conn_, xcb_shm_attach_checked(conn_, seg, id, 0));
    // Each connection is a client of its own and needs its own attachment and id. The requests all
    // leave first and are checked afterwards, so the waits overlap.
    if (bands && !error) {
      std::vector<xcb_void_cookie_t> checks;
      for (xcb_connection_t* c : bandConns_) {
        bands->push_back(xcb_generate_id(c));
        checks.push_back(xcb_shm_attach_checked(c, bands->back(), id, 0));
      }
      std::vector<xcb_shm_seg_t> attached;
      for (size_t i = 0; i < checks.size(); ++i) {
        xcb_generic_error_t* e = xcb_request_check(bandConns_[i], checks[i]);
        attached.push_back(e ? 0 : (*bands)[i]);
        free(e);
      }
      // All or nothing: AskRead pairs s.bands[i] with bandConns_[i], and a gap would send a band
      // with a segment id that does not exist. With the list empty, reads go over conn_.
      if (std::count(attached.begin(), attached.end(), 0u)) {
        DetachBands(attached);
        bands->clear();
      }
    }
    // Marks the segment for removal once the last process detaches, so it does not outlive a
    // crash. It comes after the answers to all attach requests, because attaching to a marked
    // segment is not portable.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
      free(error);
      shmdt(at);
      return false;
    }
    *segment = seg;
    *address = at;
    return true;
  }

  // Connections for the bands of large pictures, made with the first
  // bitmap (none: pictures come in one read; under lock_).
  void OpenBands() {
    if (bandsOpened_) return;
    // Set before trying, so a failure is not retried. The list must not change afterwards, since
    // every tSegment holds its band ids by position in it.
    bandsOpened_ = true;
    for (uint32_t i = 0; i < kBands; ++i) {
      xcb_connection_t* c = xcb_connect(display_.empty() ? nullptr : display_.c_str(), nullptr);
      if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        // The connections made so far stay in use: with two of them, large pictures come in up to
        // two bands.
        break;
      }
      bandConns_.push_back(c);
    }
  }

  // The segment on each band connection (0: not attached there).
  void DetachBands(const std::vector<xcb_shm_seg_t>& bands) {
    // Also used by Attach for a partly failed list, where 0 marks a connection that has nothing to
    // detach.
    for (size_t i = 0; i < bands.size() && i < bandConns_.size(); ++i)
      if (bands[i]) {
        xcb_shm_detach(bandConns_[i], bands[i]);
        // A band connection may carry nothing more for a long time, and the detach would wait in
        // its buffer.
        xcb_flush(bandConns_[i]);
      }
  }

  // A shared bitmap handed out by AllocatePixels. The entry is only a record: tShmPixels owns the
  // memory and gives it back through FreePixels.
  struct tSegment {
    xcb_shm_seg_t segment;
    uint8_t* address;
    size_t size;
    std::vector<xcb_shm_seg_t> bands;  // the segment on each band connection
  };
  std::vector<tSegment> bitmaps_;  // under lock_

  // The bitmap segment holding whole native rows at out, if any (under lock_).
  const tSegment* WholeRowsSegment(const uint8_t* out, uint32_t w, uint32_t h, uint32_t stride) {
    const bool native = redShift_ == 16 && greenShift_ == 8 && blueShift_ == 0;
    // The server writes rows without gaps, so a larger stride cannot be filled in place. A width
    // of 100 needs a stride of exactly 400.
    if (!native || !w || stride != w * 4) return nullptr;
    const size_t bytes = size_t(w) * h * 4;
    // The whole read must lie inside one segment. The pointer returned is good only until bitmaps_
    // changes, so the caller keeps lock_ while using it.
    for (const tSegment& s : bitmaps_)
      if (out >= s.address && out + bytes <= s.address + s.size) return &s;
    return nullptr;
  }

  // A picture read ahead into a bitmap segment is dropped with the bitmap.
  void ForgetReadInto(xcb_shm_seg_t segment) {
    // Takes pointerLock_ on top of the lock_ that FreePixels holds, in the usual order.
    std::lock_guard<std::mutex> hold(pointerLock_);
    if (read_.pending && read_.segment == segment) DiscardRead(&read_);
  }
  bool HasShm() const { return hasShm_; }

  // Sends the read of the root rectangle into the segment at offset, in
  // bands over the band connections when it is large.
  tRead AskRead(const tSegment& s, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                uint32_t offset) {
    tRead read;
    read.pending = true;
    read.x = x;
    read.y = y;
    read.width = w;
    read.height = h;
    read.segment = s.segment;
    read.offset = offset;
    const size_t rowBytes = size_t(w) * 4;
    // For 1920 x 1080 a row is 7680 bytes and the picture 8294400; divided by 65536 that is 126,
    // cut to the four band connections. Without any, the result 0 becomes 1 below. There are never
    // more bands than rows.
    uint32_t bands = uint32_t(std::min<size_t>(s.bands.size(), rowBytes * h / kBandBytes));
    bands = std::max<uint32_t>(1, std::min(bands, h));
    const bool own = !s.bands.empty();
    // Rounded up so the bands cover all rows: 1081 rows in 4 bands give 271, 271, 271 and 268. It
    // also keeps i below the number of bands.
    const uint32_t rows = (h + bands - 1) / bands;
    for (uint32_t i = 0, first = 0; first < h; ++i, first += rows) {
      const uint32_t count = std::min(rows, h - first);
      xcb_connection_t* c = own ? bandConns_[i] : conn_;
      const xcb_shm_seg_t seg = own ? s.bands[i] : s.segment;
      // Each band writes to its own place in the segment: with 270 rows of 7680 bytes per band,
      // the third starts at row 540, 4147200 bytes after the offset.
      read.parts.push_back({c,
                            xcb_shm_get_image(c, root_, int16_t(x), int16_t(y + first),
                                              uint16_t(w), uint16_t(count), ~0u,
                                              XCB_IMAGE_FORMAT_Z_PIXMAP, seg,
                                              uint32_t(offset + first * rowBytes)),
                            first, count, false});
      // conn_ is not flushed here; Prefetch and AwaitRead do that for it.
      if (own) xcb_flush(c);
    }
    return read;
  }

  // Drops the replies only: requests already sent are still carried out by the server. Does
  // nothing for a read that is not pending.
  void DiscardRead(tRead* read) {
    if (read->pending)
      for (const tPart& part : read->parts)
        if (!part.done) xcb_discard_reply(part.conn, part.cookie.sequence);
    read->parts.clear();
    read->pending = false;
  }

  // Waits for the bands of a read, telling each as it lands; false when one
  // failed (the others are still waited for).
  bool AwaitRead(tRead* read, const tRowsReady& ready) {
    // A read in one part over conn_ may still be sitting in the output buffer.
    xcb_flush(conn_);
    bool ok = true;
    // Counts parts neither answered nor given up. Each pass asks every open part without blocking,
    // so bands can land in any order.
    size_t left = read->parts.size();
    std::vector<pollfd> fds;
    while (left) {
      bool landed = false;
      for (tPart& part : read->parts) {
        if (part.done) continue;
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        // The last one is simply waited for.
        if (left == 1) {
          reply = xcb_shm_get_image_reply(part.conn, part.cookie, &error);
        } else if (!xcb_poll_for_reply(part.conn, part.cookie.sequence, &reply, &error)) {
          // No reply will come over a broken connection; counting the part as finished keeps the
          // loop from waiting forever.
          if (xcb_connection_has_error(part.conn)) {
            ok = false;
            part.done = true;
            --left;
          }
          continue;
        }
        part.done = true;
        --left;
        landed = true;
        // After one failure no further bands are told, though the rest are still collected. Rows
        // told earlier have landed, but the caller gets false for the read as a whole.
        if (!reply || error || xcb_connection_has_error(part.conn))
          ok = false;
        else if (ready && ok)
          ready(part.first, part.count);
        free(reply);
        free(error);
      }
      // When something landed, the others are asked again at once, since more may have come while
      // the callback worked.
      if (landed || !left) continue;
      fds.clear();
      for (const tPart& part : read->parts)
        if (!part.done) fds.push_back({xcb_get_file_descriptor(part.conn), POLLIN, 0});
      // Nothing yet: sleep until one of them has something to read.
      poll(fds.data(), fds.size(), 1);
    }
    read->parts.clear();
    read->pending = false;
    return ok;
  }
  std::mutex& Lock() { return lock_; }

 private:
  xcb_get_property_cookie_t AskStacking() {
    // The length counts 32-bit units, so up to 65536 windows fit in the answer.
    return xcb_get_property(conn_, 0, root_, atoms_[aClientListStacking], XCB_ATOM_WINDOW, 0,
                            65536);
  }

  // Without a window manager's stacking list: the root's children, the
  // ones an application maps itself (no pop-ups, no input-only windows).
  std::vector<xcb_window_t> TopLevelsFrontFirst() {
    std::vector<xcb_window_t> out;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, root_), nullptr);
    if (!tree) return out;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int n = xcb_query_tree_children_length(tree);
    std::vector<xcb_get_window_attributes_cookie_t> asked;
    asked.reserve(size_t(n));
    for (int i = 0; i < n; ++i) asked.push_back(xcb_get_window_attributes(conn_, children[i]));
    // The tree lists children bottom first, so it is walked backwards: children {10, 11, 12} with
    // 11 a pop-up give {12, 10}. Windows that have vanished yield no attributes and are skipped.
    for (int i = n - 1; i >= 0; --i) {
      xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(conn_, asked[size_t(i)], nullptr);
      if (a && !a->override_redirect && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT) out.push_back(children[i]);
      free(a);
    }
    free(tree);
    return out;
  }

  std::vector<xcb_window_t> StackingFrontFirst() {
    std::vector<xcb_window_t> out;
    xcb_get_property_cookie_t cookie;
    {
      std::lock_guard<std::mutex> hold(pointerLock_);
      // The cookie sent with the snapshot is used once; later calls ask again.
      cookie = stackingPending_ ? stackingCookie_ : AskStacking();
      stackingPending_ = false;
    }
    xcb_get_property_reply_t* r = xcb_get_property_reply(conn_, cookie, nullptr);
    // A missing property comes back with another type. An empty list of the right type counts as
    // managed and stays empty, without falling back to the root's children.
    const bool managed = r && r->type == XCB_ATOM_WINDOW;
    if (r) {
      const xcb_window_t* w = static_cast<const xcb_window_t*>(xcb_get_property_value(r));
      int n = xcb_get_property_value_length(r) / 4;
      // EWMH keeps this list bottom to top, hence the reversal. The value length is in bytes, four
      // to a window id.
      for (int i = n - 1; i >= 0; --i) out.push_back(w[i]);
      free(r);
    }
    if (!managed) out = TopLevelsFrontFirst();
    std::lock_guard<std::mutex> hold(pointerLock_);
    // Prefetch uses this order to guess which windows lie in front of the expected one.
    lastStacking_ = out;
    return out;
  }

  // Takes over the reply and frees it. Null or a property that is not made of bytes gives an empty
  // string.
  std::string Text(xcb_get_property_reply_t* r) {
    std::string s;
    if (r && r->format == 8)
      s.assign(static_cast<const char*>(xcb_get_property_value(r)),
               xcb_get_property_value_length(r));
    free(r);
    return s;
  }

  // The requests behind one tWindowInfo. Each cookie must be either read, as Describe does, or
  // discarded.
  struct tCookies {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
    xcb_get_property_cookie_t netName, name, wmClass, pid, state, type;
  };

  // Only sends; nothing is awaited here, so many windows can be asked about in a row.
  tCookies AskDescription(xcb_window_t w) {
    tCookies c;
    c.attributes = xcb_get_window_attributes(conn_, w);
    c.geometry = xcb_get_geometry(conn_, w);
    // Geometry is relative to the parent, which is often a window manager's frame. Translating the
    // window's own (0, 0) to the root gives its place on screen.
    c.origin = xcb_translate_coordinates(conn_, w, root_, 0, 0);
    c.netName = xcb_get_property(conn_, 0, w, atoms_[aNetWmName], atoms_[aUtf8String], 0, 4096);
    c.name = xcb_get_property(conn_, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096);
    c.wmClass = xcb_get_property(conn_, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 1024);
    c.pid = xcb_get_property(conn_, 0, w, atoms_[aNetWmPid], XCB_ATOM_CARDINAL, 0, 1);
    c.state = xcb_get_property(conn_, 0, w, atoms_[aNetWmState], XCB_ATOM_ATOM, 0, 64);
    c.type = xcb_get_property(conn_, 0, w, atoms_[aNetWmWindowType], XCB_ATOM_ATOM, 0, 64);
    return c;
  }

  void DiscardDescription(const tCookies& c) {
    // Has to name every cookie AskDescription fills; a request added there and not here would
    // leave its reply behind.
    for (unsigned sequence :
         {c.attributes.sequence, c.geometry.sequence, c.origin.sequence, c.netName.sequence,
          c.name.sequence, c.wmClass.sequence, c.pid.sequence, c.state.sequence, c.type.sequence})
      xcb_discard_reply(conn_, sequence);
  }

  // What was sent ahead and not taken (under pointerLock_): the stacking
  // order and the pointer serve only the snapshot they left with.
  void DropAheadLocked() {
    if (stackingPending_) xcb_discard_reply(conn_, stackingCookie_.sequence);
    stackingPending_ = false;
    if (pointerPending_) xcb_discard_reply(conn_, pointerCookie_.sequence);
    pointerPending_ = false;
    // A position already fetched is as old as the snapshot, so it goes as well and the next
    // question is sent anew.
    free(pointerReply_);
    pointerReply_ = nullptr;
    for (const auto& d : described_) DiscardDescription(d.second);
    described_.clear();
    DiscardRead(&read_);
  }

  // Errors of windows that went meanwhile queue as events, nobody reads
  // them; cursor changes are noted.
  void DrainEvents() {
    // Polling does not block. The top bit of the type only marks events sent by other clients and
    // is masked off. Errors have type 0, which cannot match because cursorEvent_ is tested first.
    while (xcb_generic_event_t* e = xcb_poll_for_event(conn_)) {
      if (cursorEvent_ && (e->response_type & 0x7f) == cursorEvent_) {
        std::lock_guard<std::mutex> hold(pointerLock_);
        shownSerial_ = reinterpret_cast<xcb_xfixes_cursor_notify_event_t*>(e)->cursor_serial;
        shownKnown_ = true;
      }
      free(e);
    }
  }

  // The cursor kept is the one shown (under pointerLock_).
  bool CursorKnownLocked() const {
    // Change events are selected in Open before any picture is asked for, so as long as none has
    // come the kept picture is current. Afterwards the serials must agree: picture 12 with event
    // 13 means it is out of date.
    return cursorKnown_ && (!shownKnown_ || shownSerial_ == cursorSerial_);
  }

  // Sends the requests for all windows first and reads the answers after, so the wait hardly grows
  // with their number. The result keeps the given order but may be shorter.
  std::vector<tWindowInfo> Describe(const std::vector<xcb_window_t>& windows) {
    std::vector<tCookies> cookies;
    cookies.reserve(windows.size());
    {
      std::lock_guard<std::mutex> hold(pointerLock_);
      for (xcb_window_t w : windows) {
        auto ahead = std::find_if(described_.begin(), described_.end(),
                                  [w](const auto& d) { return d.first == w; });
        if (ahead != described_.end()) {
          cookies.push_back(ahead->second);
          // Once taken, the cookies belong to this call; left in the list, DropAheadLocked would
          // discard replies still to be read.
          described_.erase(ahead);
        } else {
          cookies.push_back(AskDescription(w));
        }
      }
    }
    std::vector<tWindowInfo> out;
    for (size_t i = 0; i < windows.size(); ++i) {
      tCookies& c = cookies[i];
      tWindowInfo info;
      info.number = windows[i];
      xcb_get_window_attributes_reply_t* a =
          xcb_get_window_attributes_reply(conn_, c.attributes, nullptr);
      xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(conn_, c.geometry, nullptr);
      xcb_translate_coordinates_reply_t* o =
          xcb_translate_coordinates_reply(conn_, c.origin, nullptr);
      std::string netName = Text(xcb_get_property_reply(conn_, c.netName, nullptr));
      std::string name = Text(xcb_get_property_reply(conn_, c.name, nullptr));
      std::string wmClass = Text(xcb_get_property_reply(conn_, c.wmClass, nullptr));
      xcb_get_property_reply_t* pid = xcb_get_property_reply(conn_, c.pid, nullptr);
      xcb_get_property_reply_t* state = xcb_get_property_reply(conn_, c.state, nullptr);
      xcb_get_property_reply_t* type = xcb_get_property_reply(conn_, c.type, nullptr);
      // A window closed since it was listed answers with errors, which arrive as null replies; it
      // is left out. The property replies are still fetched and freed.
      const bool exists = a && g && o;
      if (exists) {
        info.bounds = {double(o->dst_x), double(o->dst_y), double(g->width), double(g->height)};
        // Both tests are needed: a minimised window may stay mapped and be marked hidden only
        // through its state.
        info.onScreen =
            a->map_state == XCB_MAP_STATE_VIEWABLE && !HasAtom(state, atoms_[aNetWmStateHidden]);
        info.layer = Layer(type);
        info.name = netName.empty() ? name : netName;
        // WM_CLASS: instance and class, each terminated.
        size_t cut = wmClass.find('\0');
        if (cut != std::string::npos) {
          std::string cls = wmClass.substr(cut + 1);
          info.owner = cls.substr(0, cls.find('\0'));
        }
        if (pid && pid->format == 32 && xcb_get_property_value_length(pid) >= 4)
          info.pid = int32_t(*static_cast<const uint32_t*>(xcb_get_property_value(pid)));
        if (info.owner.empty() && info.pid > 0) info.owner = ProcessName(info.pid);
      }
      free(a);
      free(g);
      free(o);
      free(pid);
      free(state);
      free(type);
      if (exists) out.push_back(std::move(info));
    }
    return out;
  }

  static bool HasAtom(xcb_get_property_reply_t* r, xcb_atom_t atom) {
    // Refuses atom 0, so an atom that could not be interned never counts as present.
    if (!r || r->format != 32 || !atom) return false;
    const xcb_atom_t* a = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
    for (int i = 0, n = xcb_get_property_value_length(r) / 4; i < n; ++i)
      if (a[i] == atom) return true;
    return false;
  }

  int32_t Layer(xcb_get_property_reply_t* type) {
    // A window that states no type is taken for an ordinary one.
    if (!type || type->format != 32 || xcb_get_property_value_length(type) < 4) return kLayerNormal;
    // Applications list their types by preference, and only the first is looked at. One that is
    // none of the four known, such as a menu or a tooltip, ends up on the utility layer.
    const xcb_atom_t first = *static_cast<const xcb_atom_t*>(xcb_get_property_value(type));
    if (first == atoms_[aTypeNormal] || first == atoms_[aTypeDialog]) return kLayerNormal;
    if (first == atoms_[aTypeDesktop]) return kLayerDesktop;
    if (first == atoms_[aTypeDock]) return kLayerDock;
    return kLayerUtility;
  }

  static std::string ProcessName(int32_t pid) {
    // Linux keeps the name here, cut to 15 characters. If the process is gone the file does not
    // open and the name stays empty.
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
  }

  xcb_connection_t* conn_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_atom_t atoms_[aCount] = {};
  int redShift_ = 16, greenShift_ = 8, blueShift_ = 0;
  bool hasShm_ = false, hasFixes_ = false, hasComposite_ = false;
  // Windows already redirected by NameWindowPixmap, so that it is asked once per window.
  std::set<uint32_t> redirected_;  // under lock_
  // Guards picture reads, the segments and the band connections. It may be held for as long as a
  // picture takes.
  std::mutex lock_;
  // Guards what is sent ahead and the cursor state. Taken after lock_ when both are needed.
  std::mutex pointerLock_;
  // Requests sent ahead, under pointerLock_.
  bool pointerPending_ = false, cursorPending_ = false, stackingPending_ = false;
  xcb_query_pointer_cookie_t pointerCookie_ = {};
  xcb_xfixes_get_cursor_image_cookie_t cursorCookie_ = {};
  xcb_get_property_cookie_t stackingCookie_ = {};
  // Descriptions and a picture sent ahead for the current snapshot, and the
  // stacking order last read (front first), under pointerLock_.
  std::vector<std::pair<xcb_window_t, tCookies>> described_;
  tRead read_;
  std::vector<xcb_window_t> lastStacking_;
  // Number of the latest snapshot; the first one made gets 1.
  uint64_t generation_ = 0;
  // The pointer's answer taken for the cursor, the cursor kept and the
  // serial of the one shown (from change events), under pointerLock_.
  xcb_query_pointer_reply_t* pointerReply_ = nullptr;
  tCursor cursor_;
  bool cursorKnown_ = false, shownKnown_ = false;
  uint32_t cursorSerial_ = 0, shownSerial_ = 0;
  uint8_t cursorEvent_ = 0;
  std::string display_;
  bool bandsOpened_ = false;
  std::vector<xcb_connection_t*> bandConns_;  // under lock_
  // Private segment for ReadPlain, apart from the bitmaps handed out. The address and size below
  // count only while this is nonzero.
  xcb_shm_seg_t segment_ = 0;
  void* shmAddress_ = nullptr;
  size_t shmSize_ = 0;
};

// The root window's picture inside a rectangle, read when drawn.
class tXImage : public tiImage {
 public:
  tXImage(std::shared_ptr<tXWindowServer> server, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
          uint64_t generation)
      : server_(std::move(server)), x_(x), y_(y), w_(w), h_(h), generation_(generation) {}
  // May run on any thread that drops the last reference; it takes pointerLock_.
  ~tXImage() override { server_->DropAhead(generation_); }
  uint32_t Width() override { return w_; }
  uint32_t Height() override { return h_; }
  bool ReadPixels(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t* out,
                  uint32_t stride) override {
    return ReadPixelsInBands(x, y, w, h, out, stride, nullptr);
  }
  bool ReadPixelsInBands(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t* out,
                         uint32_t stride, const tRowsReady& ready) override {
    // Empty rectangles and those reaching past the picture are refused before any request is sent;
    // the band arithmetic in AskRead relies on at least one row.
    if (!w || !h || x + w > w_ || y + h > h_) return false;
    // Moves the rectangle to root pixels: for a picture at (100, 50), a read at (10, 20) starts at
    // (110, 70).
    return server_->ReadRoot(x_ + x, y_ + y, w, h, out, stride, ready);
  }

 private:
  std::shared_ptr<tXWindowServer> server_;
  uint32_t x_, y_, w_, h_;
  uint64_t generation_;
};

tImageRef tXWindowServer::CreateImage(const tRect& bounds, uint32_t options) {
  return CreateImageExpecting(bounds, options, tExpected());
}

tImageRef tXWindowServer::CreateImageExpecting(const tRect& bounds, uint32_t,
                                               const tExpected& next) {
  // The server refuses reads beyond the root, so the picture shrinks to the visible part: bounds
  // from x 1800 with width 400 on a root 1920 wide give a width of 120. Callers should take the
  // size from the image.
  tRect area = RectIntersection(bounds, tRect{0, 0, double(RootWidth()), double(RootHeight())});
  if (RectIsEmpty(area)) return nullptr;
  const uint32_t x = uint32_t(area.x), y = uint32_t(area.y);
  // The origin is cut to whole pixels and the size rounded: a width of 10.6 becomes 11.
  const uint32_t w = uint32_t(area.width + 0.5), h = uint32_t(area.height + 0.5);
  // A read outside the picture is not sent ahead: the call would refuse it.
  tExpected expected = next;
  if (expected.out && (!expected.width || !expected.height || expected.x + expected.width > w ||
                       expected.y + expected.height > h))
    expected.out = nullptr;
  const uint64_t generation = Prefetch(&expected, x, y);
  return std::make_shared<tXImage>(shared_from_this(), x, y, w, h, generation);
}

// A window's own picture: its Composite pixmap as it was when made.
class tXWindowImage : public tiImage {
 public:
  tXWindowImage(std::shared_ptr<tXWindowServer> server, xcb_pixmap_t pixmap, uint32_t w,
                uint32_t h)
      : server_(std::move(server)), pixmap_(pixmap), w_(w), h_(h) {}
  ~tXWindowImage() override { server_->FreePixmap(pixmap_); }
  uint32_t Width() override { return w_; }
  uint32_t Height() override { return h_; }
  bool ReadPixels(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t* out,
                  uint32_t stride) override {
    // The limits are those of the pixmap, stored when it was named; the window's present size
    // plays no part.
    if (!w || !h || x + w > w_ || y + h > h_) return false;
    return server_->ReadPixmap(pixmap_, x, y, w, h, out, stride);
  }

 private:
  std::shared_ptr<tXWindowServer> server_;
  xcb_pixmap_t pixmap_;
  uint32_t w_, h_;
};

tImageRef tXWindowServer::CreateWindowImage(uint32_t number) {
  uint32_t w = 0, h = 0;
  const xcb_pixmap_t pixmap = NameWindowPixmap(number, &w, &h);
  // Zero means no Composite, no such window or no usable pixmap; otherwise the new image takes
  // over the pixmap and frees it.
  if (!pixmap) return nullptr;
  return std::make_shared<tXWindowImage>(shared_from_this(), pixmap, w, h);
}

// Bitmap memory the server writes pictures into.
class tShmPixels : public tiPixelMemory {
 public:
  tShmPixels(std::shared_ptr<tXWindowServer> server, xcb_shm_seg_t segment, void* address)
      : server_(std::move(server)), segment_(segment), address_(address) {}
  ~tShmPixels() override { server_->FreePixels(segment_, address_); }
  uint8_t* Data() override { return static_cast<uint8_t*>(address_); }

 private:
  std::shared_ptr<tXWindowServer> server_;
  xcb_shm_seg_t segment_;
  void* address_;
};

std::unique_ptr<tiPixelMemory> tXWindowServer::AllocatePixels(size_t bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  xcb_shm_seg_t segment;
  void* address;
  std::vector<xcb_shm_seg_t> bands;
  // Comes before Attach, which attaches the segment to the band connections existing at that
  // moment.
  if (hasShm_) OpenBands();
  // Reads into plain memory still work: WholeRowsSegment does not find it and ReadRoot copies
  // instead.
  if (!hasShm_ || !Attach(bytes, &segment, &address, &bands))
    return tiWindowServer::AllocatePixels(bytes);
  // Registering the range lets WholeRowsSegment recognise pointers into this bitmap.
  bitmaps_.push_back({segment, static_cast<uint8_t*>(address), bytes, std::move(bands)});
  return std::make_unique<tShmPixels>(shared_from_this(), segment, address);
}

void tXWindowServer::FreePixels(xcb_shm_seg_t segment, void* address) {
  std::lock_guard<std::mutex> hold(lock_);
  // Comes first, so that no pending read still refers to the segment when it is detached and its
  // id goes out of use.
  ForgetReadInto(segment);
  for (size_t i = 0; i < bitmaps_.size(); ++i)
    if (bitmaps_[i].segment == segment) {
      DetachBands(bitmaps_[i].bands);
      bitmaps_.erase(bitmaps_.begin() + i);
      break;
    }
  xcb_shm_detach(conn_, segment);
  xcb_flush(conn_);
  // Ends our own mapping; pointers from Data() are invalid from here on.
  shmdt(address);
}

std::mutex g_serverLock;
std::shared_ptr<tiWindowServer> g_server;
// True while a server given to SetWindowServer is in place, which keeps WindowServer from making
// one.
bool g_serverSet = false;

}  // namespace

std::shared_ptr<tiWindowServer> CreateXWindowServer(const char* display) {
  auto server = std::make_shared<tXWindowServer>();
  // On failure the shared_ptr goes out of scope and the destructor closes whatever Open had begun.
  if (!server->Open(display)) return nullptr;
  return server;
}

std::shared_ptr<tiWindowServer> WindowServer() {
  std::lock_guard<std::mutex> hold(g_serverLock);
  // A failed attempt is not remembered: g_server stays null and the next call tries again. The
  // lock is held while connecting, so two first callers share one server.
  if (!g_serverSet && !g_server) g_server = CreateXWindowServer(nullptr);
  return g_server;
}

void SetWindowServer(std::shared_ptr<tiWindowServer> server) {
  std::lock_guard<std::mutex> hold(g_serverLock);
  // Read before the move below, which leaves the parameter null. After a null both variables are
  // clear, and the next WindowServer call connects anew; callers still holding the previous server
  // keep it alive.
  g_serverSet = server != nullptr;
  g_server = std::move(server);
}

}  // namespace cg
