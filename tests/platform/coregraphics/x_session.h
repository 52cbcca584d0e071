#pragma once

// An X display of a test's own: Xvfb on a free display number (its lock
// file keeps two tests from taking the same one) (and, when
// asked, openbox managing it), stopped with the object on every path; plus
// small helpers: running X tools on it and windows of the test's own with a
// known picture.

#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/peer_process.h"
#include "tests/support/temp_folder.h"

// A picture xwd wrote, as 0xRRGGBB words (24- and 32-bit TrueColor only).
struct XwdPicture {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
};

inline bool ReadXwd(const std::string& path, XwdPicture* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<uint8_t> data;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
  std::fclose(f);
  if (data.size() < 100) return false;
  auto word = [&](size_t index) {  // big-endian header fields
    const uint8_t* p = data.data() + index * 4;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  };
  const uint32_t headerSize = word(0), width = word(4), height = word(5), byteOrder = word(7);
  const uint32_t bitsPerPixel = word(11), bytesPerLine = word(12), redMask = word(14),
                 greenMask = word(15), blueMask = word(16), colours = word(19);
  if (bitsPerPixel != 32 || byteOrder != 0) return false;  // LSB first
  const size_t start = size_t(headerSize) + size_t(colours) * 12;
  if (data.size() < start + size_t(bytesPerLine) * height) return false;
  auto shift = [](uint32_t mask) {
    int s = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++s;
    return s;
  };
  out->width = width;
  out->height = height;
  out->pixels.resize(size_t(width) * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = data.data() + start + size_t(y) * bytesPerLine + size_t(x) * 4;
      const uint32_t v =
          uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
      out->pixels[size_t(y) * width + x] = ((v & redMask) >> shift(redMask)) << 16 |
                                           ((v & greenMask) >> shift(greenMask)) << 8 |
                                           ((v & blueMask) >> shift(blueMask));
    }
  return true;
}

class XSession {
 public:
  ~XSession() {
    wm_.Stop();
    server_.Stop();
  }

  // Xvfb with one screen of the size given; with a window manager when wm.
  // On failure why() says which step failed, with the programs' output.
  bool Start(bool wm, const std::string& size = "1280x800x24") {
    int out[2];
    if (pipe(out) != 0) return Fail("no pipe");
    PeerProcess::Io io;
    io.out_fd = out[1];
    io.errors = folder_.Path("xvfb.err");
    if (!server_.Start(
            {"Xvfb", "-displayfd", "1", "-noreset", "-screen", "0", size, "-nolisten", "tcp"}, io)) {
      close(out[0]);
      close(out[1]);
      return Fail("Xvfb did not start");
    }
    close(out[1]);
    std::string number;
    char c;
    while (number.find('\n') == std::string::npos && read(out[0], &c, 1) == 1) number += c;
    close(out[0]);
    if (number.empty()) return Fail("Xvfb gave no display number");
    name_ = ":" + number.substr(0, number.find('\n'));
    if (wm) {
      wmIo_.output = folder_.Path("openbox.log");
      wmIo_.append = true;
      wmIo_.environment = {"DISPLAY=" + name_};
      rc_ = folder_.Path("rc.xml");
      FILE* f = std::fopen(rc_.c_str(), "w");
      if (!f) return Fail("no rc.xml");
      std::fputs(
          "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
          "<desktops><number>1</number></desktops>\n"
          "<focus><focusNew>yes</focusNew></focus>\n</openbox_config>\n",
          f);
      std::fclose(f);
      if (!StartWm()) return false;
    }
    return true;
  }

  const std::string& why() const { return why_; }

  const std::string& name() const { return name_; }
  const TempFolder& folder() const { return folder_; }

  // Runs shell text with DISPLAY set for each of its commands; its standard
  // output.
  std::string Run(const std::string& command, int* status = nullptr) {
    std::string text = "export DISPLAY=" + name_ + "; " + command;
    FILE* p = popen(text.c_str(), "r");
    std::string out;
    if (!p) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    int s = pclose(p);
    if (status) *status = s;
    return out;
  }

  // Starts an X program on the display; stopped with the session.
  PeerProcess& Launch(const std::vector<std::string>& argv) {
    programs_.emplace_back(new PeerProcess);
    PeerProcess::Io io;
    io.output = folder_.Path("program" + std::to_string(programs_.size()) + ".log");
    io.environment = {"DISPLAY=" + name_};
    programs_.back()->Start(argv, io);
    return *programs_.back();
  }

  static bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
    for (int waited = 0; waited < ms; waited += 50) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
  }

  // xwd's picture of a window ("-root" for the screen).
  bool Xwd(const std::string& window, XwdPicture* out) {
    const std::string path = folder_.Path("picture.xwd");
    int status = 0;
    Run("xwd -silent " + (window == "-root" ? window : "-id " + window) + " -out " + path, &status);
    return status == 0 && ReadXwd(path, out);
  }

  // Waits until xwininfo shows the window mapped and viewable. An openbox
  // that ended meanwhile took the window's map request with it: it is
  // started again and the window mapped again.
  bool WaitViewable(uint32_t window) {
    return WaitFor([&] {
      if (!rc_.empty() && wm_.Exited(&wmStatus_)) {
        if (!StartWm()) return false;
        Run("xdotool windowmap " + std::to_string(window));
      }
      return Run("xwininfo -id " + std::to_string(window)).find("IsViewable") != std::string::npos;
    });
  }

  // Waits until the window manager no longer lists the window.
  bool WaitUnmanaged(uint32_t window) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", window);
    return WaitFor([&] {
      const std::string list = Run("xprop -root _NET_CLIENT_LIST") + ",";
      return list.find(std::string(" ") + hex + ",") == std::string::npos;
    });
  }

  // The window the title names, 0 when none (through xdotool).
  uint32_t FindWindow(const std::string& title) {
    std::string out = Run("xdotool search --name '^" + title + "$' 2>/dev/null | head -1");
    return uint32_t(std::strtoul(out.c_str(), nullptr, 10));
  }

 private:
  // openbox now and then ends at once, silently, on a loaded machine:
  // started again, up to three times, when it has.
  bool StartWm() {
    for (int attempt = 0;; ++attempt) {
      if (!wm_.Start({"openbox", "--sm-disable", "--config-file", rc_}, wmIo_))
        return Fail("openbox did not start");
      // Up once it has set its root properties, the client lists last.
      const bool up = WaitFor([&] {
        return wm_.Exited(&wmStatus_) ||
               (Run("xprop -root _NET_SUPPORTING_WM_CHECK _NET_CLIENT_LIST_STACKING 2>&1")
                        .find("not found") == std::string::npos &&
                Run("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos);
      });
      if (up && wm_.started()) return true;
      if (wm_.started() || attempt == 2)
        return Fail("openbox did not set its root properties on " + name_ + WmState() + "; xprop: " +
                    Run("xprop -root _NET_SUPPORTING_WM_CHECK _NET_CLIENT_LIST_STACKING 2>&1"));
    }
  }
  std::string WmState() const {
    if (wm_.started()) return " (openbox runs)";
    return " (openbox ended, status " + std::to_string(wmStatus_) + ")";
  }
  bool Fail(const std::string& step) {
    why_ = step + "\n--- Xvfb:\n" + Slurp(folder_.Path("xvfb.err")) + "--- openbox:\n" +
           Slurp(folder_.Path("openbox.log"));
    return false;
  }
  static std::string Slurp(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
      std::fclose(f);
    }
    return text;
  }

  TempFolder folder_{"lc_xsession"};
  PeerProcess server_;
  PeerProcess wm_;
  std::vector<std::unique_ptr<PeerProcess>> programs_;
  std::string name_;
  std::string why_;
  int wmStatus_ = 0;
  PeerProcess::Io wmIo_;
  std::string rc_;
};

// A window of the test's own on an X display: its picture is a background
// pixmap the server paints by itself, so no event loop is needed.
class PatternWindow {
 public:
  using Painter = std::function<uint32_t(uint32_t x, uint32_t y)>;  // 0xRRGGBB

  static uint32_t Stripes(uint32_t x, uint32_t y) {
    return ((x * 7 + y * 3) & 0xff) << 16 | ((x ^ y) & 0xff) << 8 | ((y * 5) & 0xff);
  }

  // The window goes; its connection stays open until the program ends, so
  // that the server does not hand the same ids to the next window: openbox,
  // slow to manage a window destroyed at once, keeps it in its client list
  // and takes a later window of that id for managed, never mapping it.
  ~PatternWindow() {
    if (!conn_) return;
    Close();
    // Closed at the program's end (so no leak is left either).
    static struct Retired {
      std::vector<xcb_connection_t*> connections;
      ~Retired() {
        for (xcb_connection_t* c : connections) xcb_disconnect(c);
      }
    } retired;
    retired.connections.push_back(conn_);
  }

  bool Open(const std::string& display, const std::string& title, const std::string& owner, int x,
            int y, uint16_t w, uint16_t h, Painter painter = Stripes) {
    conn_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(conn_)) return false;
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    window_ = xcb_generate_id(conn_);
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, screen_->root, int16_t(x), int16_t(y),
                      w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, 0, nullptr);
    painter_ = painter;
    Paint(w, h);
    SetTitle(title);
    std::string cls = owner + '\0' + owner + '\0';
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING,
                        8, uint32_t(cls.size()), cls.data());
    uint32_t pid = uint32_t(getpid());
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window_, Atom("_NET_WM_PID"),
                        XCB_ATOM_CARDINAL, 32, 1, &pid);
    // The window manager keeps the asked position.
    uint32_t hints[18] = {};
    hints[0] = 1 | 2 | 4 | 8;  // USPosition, USSize, PPosition, PSize
    hints[1] = uint32_t(x);
    hints[2] = uint32_t(y);
    hints[3] = w;
    hints[4] = h;
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    xcb_map_window(conn_, window_);
    Sync();
    return true;
  }

  uint32_t id() const { return window_; }

  void SetTitle(const std::string& title) {
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        uint32_t(title.size()), title.data());
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window_, Atom("_NET_WM_NAME"),
                        Atom("UTF8_STRING"), 8, uint32_t(title.size()), title.data());
    Sync();
  }

  void Resize(uint16_t w, uint16_t h) {
    Paint(w, h);
    uint32_t values[2] = {w, h};
    xcb_configure_window(conn_, window_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    Sync();
  }

  // A new picture at the present size.
  void Repaint(Painter painter) {
    painter_ = std::move(painter);
    Paint(width_, height_);
    Sync();
  }

  void Close() {
    if (closed_) return;
    xcb_destroy_window(conn_, window_);
    closed_ = true;
    Sync();
  }

  void Sync() { free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }

 private:
  xcb_atom_t Atom(const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, strlen(name), name), nullptr);
    xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
  }

  void Paint(uint16_t w, uint16_t h) {
    width_ = w;
    height_ = h;
    xcb_pixmap_t pixmap = xcb_generate_id(conn_);
    xcb_create_pixmap(conn_, screen_->root_depth, pixmap, window_, w, h);
    xcb_gcontext_t gc = xcb_generate_id(conn_);
    xcb_create_gc(conn_, gc, pixmap, 0, nullptr);
    std::vector<uint32_t> row(w);
    for (uint16_t y = 0; y < h; ++y) {
      for (uint16_t x = 0; x < w; ++x) row[x] = painter_(x, y);
      xcb_put_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, w, 1, 0, int16_t(y), 0,
                    screen_->root_depth, uint32_t(w * 4),
                    reinterpret_cast<const uint8_t*>(row.data()));
    }
    xcb_change_window_attributes(conn_, window_, XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_clear_area(conn_, 0, window_, 0, 0, 0, 0);
    xcb_free_pixmap(conn_, pixmap);
    xcb_free_gc(conn_, gc);
  }

  xcb_connection_t* conn_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  xcb_window_t window_ = 0;
  bool closed_ = false;
  Painter painter_;
  uint16_t width_ = 0, height_ = 0;
};
