// GL views over X11: a child window with a GLX context (double-buffered,
// 8 bits a colour) that follows its parent's size through the parent's
// configure events, polled in the display cycle.

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/appkit/gl_view.h"

namespace ak {

namespace {

int g_attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None};

// Errors on a view's own connection are the view's: its parent is the
// application's, which may destroy it at any time, its child with it (the
// default handler would end the process). They are noted for the view;
// errors on every other connection go on to the handler that was in force.
std::mutex g_viewsLock;
std::vector<std::pair<::Display*, int>> g_views;  // a view's connection, its last error
std::atomic<XErrorHandler> g_next{nullptr};

int ViewErrors(::Display* d, XErrorEvent* e) {
  {
    std::lock_guard<std::mutex> hold(g_viewsLock);
    for (auto& v : g_views)
      if (v.first == d) {
        v.second = e->error_code;
        return 0;
      }
  }
  const XErrorHandler next = g_next.load();
  return next ? next(d, e) : 0;
}

// Puts ViewErrors in force (again, where another was set since).
void TrapViewErrors() {
  const XErrorHandler old = XSetErrorHandler(ViewErrors);
  if (old != ViewErrors) g_next.store(old);
}

void AddView(::Display* d) {
  std::lock_guard<std::mutex> hold(g_viewsLock);
  g_views.emplace_back(d, 0);
}

void RemoveView(::Display* d) {
  std::lock_guard<std::mutex> hold(g_viewsLock);
  g_views.erase(std::remove_if(g_views.begin(), g_views.end(), [d](const auto& v) { return v.first == d; }),
                g_views.end());
}

// The view's last error since the last call; 0 for none.
int TakeViewError(::Display* d) {
  std::lock_guard<std::mutex> hold(g_viewsLock);
  for (auto& v : g_views)
    if (v.first == d) return std::exchange(v.second, 0);
  return 0;
}

// The first connection that found a GLX visual stays open for the process's
// life: the GL driver it loaded stays loaded (Mesa frees nothing when its
// driver is unloaded with the last connection; what its globals held would
// be lost).
std::atomic<::Display*> g_kept{nullptr};
void KeepDriverLoaded(::Display* dpy) {
  ::Display* none = nullptr;
  if (!g_kept.compare_exchange_strong(none, dpy)) XCloseDisplay(dpy);
}

// The visual of every view: double-buffered RGB (g_attributes); null when
// the display has none. XFree the answer.
XVisualInfo* defaultPixelFormat(::Display* dpy) {
  return glXChooseVisual(dpy, DefaultScreen(dpy), g_attributes);
}

// Whether the display has a GLX visual; the first such connection is kept.
bool OpenKeptConnection(const std::string& name) {
  ::Display* dpy = XOpenDisplay(name.empty() ? nullptr : name.c_str());
  if (!dpy) return false;
  int error = 0, event = 0;
  XVisualInfo* vi = glXQueryExtension(dpy, &error, &event) ? defaultPixelFormat(dpy) : nullptr;
  if (vi) XFree(vi);
  if (vi) KeepDriverLoaded(dpy);
  else XCloseDisplay(dpy);
  return vi != nullptr;
}

class tXGLView : public tGLView {
 public:
  ~tXGLView() override {
    RemoveFromDisplayCycle(this);
    RemoveFromSuperview();
    if (dpy_) XCloseDisplay(dpy_);
    RemoveView(dpy_);
  }

  static std::unique_ptr<tGLView> Create(const std::string& name, uintptr_t parent) {
    ::Display* dpy = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (!dpy) return nullptr;
    AddView(dpy);
    TrapViewErrors();
    std::unique_ptr<tXGLView> v(new tXGLView(dpy, Window(parent)));
    if (!v->Open()) return nullptr;
    AddToDisplayCycle(v.get());
    return v;
  }

  bool MakeCurrent() override { return ctx_ && glXMakeCurrent(dpy_, child_, ctx_); }
  void clearCurrentContext() override {
    if (ctx_) glXMakeCurrent(dpy_, None, nullptr);
  }
  void flushBuffer() override {
    if (!child_) return;
    glXSwapBuffers(dpy_, child_);
    XSync(dpy_, False);
  }
  tSize Bounds() override { return bounds_; }

  void ResizeSuperview(tSize size) override {
    if (!child_ || !size.width || !size.height) return;
    XResizeWindow(dpy_, parent_, size.width, size.height);
    XFlush(dpy_);
  }

  void RemoveFromSuperview() override {
    clearGLContext();
    if (child_) {
      XDestroyWindow(dpy_, child_);
      child_ = 0;
    }
    if (colormap_) {
      XFreeColormap(dpy_, colormap_);
      colormap_ = 0;
    }
    XSync(dpy_, False);
  }

  bool HasExtension(const char* name) override {
    const char* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!all || !name || !*name) return false;
    const size_t n = strlen(name);
    for (const char* p = strstr(all, name); p; p = strstr(p + 1, name))
      if ((p == all || p[-1] == ' ') && (p[n] == ' ' || p[n] == 0)) return true;
    return false;
  }

 protected:
  void Poll() override {
    while (dpy_ && XPending(dpy_)) {
      XEvent e;
      XNextEvent(dpy_, &e);
      if (e.type == ConfigureNotify && e.xconfigure.window == parent_) {
        const tSize size = {uint32_t(e.xconfigure.width), uint32_t(e.xconfigure.height)};
        if (child_ && size != bounds_) {
          XResizeWindow(dpy_, child_, size.width, size.height);
          bounds_ = size;
          setNeedsDisplay();
        }
      } else if (e.type == Expose && e.xexpose.window == child_ && e.xexpose.count == 0) {
        setNeedsDisplay();
      } else if (e.type == DestroyNotify && e.xdestroywindow.window == parent_) {
        child_ = 0;  // gone with its parent
        clearGLContext();
      }
    }
  }

 private:
  tXGLView(::Display* dpy, Window parent) : dpy_(dpy), parent_(parent) {}

  // Destroys the view's context, current or not.
  void clearGLContext() {
    if (!ctx_) return;
    if (glXGetCurrentContext() == ctx_) glXMakeCurrent(dpy_, None, nullptr);
    glXDestroyContext(dpy_, ctx_);
    ctx_ = nullptr;
  }

  bool Open() {
    TakeViewError(dpy_);
    XWindowAttributes a;
    const bool known = XGetWindowAttributes(dpy_, parent_, &a) && (XSync(dpy_, False), TakeViewError(dpy_) == 0);
    XVisualInfo* vi = known ? defaultPixelFormat(dpy_) : nullptr;
    if (vi) {
      XSetWindowAttributes wa = {};
      colormap_ = wa.colormap = XCreateColormap(dpy_, parent_, vi->visual, AllocNone);
      wa.event_mask = ExposureMask;
      wa.border_pixel = 0;
      // Black until the first picture is drawn, not what was on the screen.
      wa.background_pixel = 0;
      child_ = XCreateWindow(dpy_, parent_, 0, 0, uint32_t(a.width), uint32_t(a.height), 0, vi->depth, InputOutput,
                             vi->visual, CWColormap | CWEventMask | CWBorderPixel | CWBackPixel, &wa);
      XSelectInput(dpy_, parent_, StructureNotifyMask);
      XMapWindow(dpy_, child_);
      ctx_ = glXCreateContext(dpy_, vi, nullptr, True);
      XFree(vi);
      XSync(dpy_, False);
      bounds_ = {uint32_t(a.width), uint32_t(a.height)};
    }
    const bool ok = vi && ctx_ && TakeViewError(dpy_) == 0;
    if (!ok) RemoveFromSuperview();
    return ok;
  }

  ::Display* dpy_;
  Window parent_;
  Window child_ = 0;
  Colormap colormap_ = 0;
  GLXContext ctx_ = nullptr;
  tSize bounds_ = {0, 0};
};


class tXGLViewMaker : public tiGLViewMaker {
 public:
  explicit tXGLViewMaker(const char* name) : name_(name ? name : "") {}

  bool Available() override { return OpenKeptConnection(name_); }

  // A view closing the last connection would unload the driver.
  std::unique_ptr<tGLView> Create(uintptr_t parent) override {
    if (!g_kept.load()) OpenKeptConnection(name_);
    return tXGLView::Create(name_, parent);
  }

 private:
  std::string name_;
};

}  // namespace

std::unique_ptr<tiGLViewMaker> CreateXGLViewMaker(const char* display) {
  return std::unique_ptr<tiGLViewMaker>(new tXGLViewMaker(display));
}

}  // namespace ak
