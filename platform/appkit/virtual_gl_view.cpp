// Virtual GL views: the parent's size from a table, no context, counted
// flushes and removals.

#include <map>
#include <mutex>

#include "platform/appkit/gl_view.h"

namespace ak {

// Held by shared_ptr in the maker and in its views, so a view that outlives its maker still finds
// the table and counters. The lock guards every member here.
struct tVirtualGLViewMaker::tState {
  std::mutex lock;
  std::map<uintptr_t, tSize> parents;
  int views = 0, flushes = 0, removed = 0;
};

namespace {

class tVirtualGLView : public tGLView {
 public:
  tVirtualGLView(std::shared_ptr<tVirtualGLViewMaker::tState> state, uintptr_t parent)
      : state_(std::move(state)), parent_(parent) {
    AddToDisplayCycle(this);
  }
  // Leaves the display cycle first, then counts the removal if RemoveFromSuperview was not called
  // earlier.
  ~tVirtualGLView() override {
    RemoveFromDisplayCycle(this);
    RemoveFromSuperview();
  }

  bool MakeCurrent() override { return !removed_; }
  void clearCurrentContext() override {}
  void flushBuffer() override {
    std::lock_guard<std::mutex> hold(state_->lock);
    ++state_->flushes;
  }
  tSize Bounds() override {
    std::lock_guard<std::mutex> hold(state_->lock);
    return removed_ ? tSize{0, 0} : state_->parents[parent_];
  }
  void ResizeSuperview(tSize size) override {
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->parents[parent_] = size;
  }
  void RemoveFromSuperview() override {
    // removed_ makes a view count once: an explicit removal followed by the destructor lowers
    // views by 1, not 2.
    if (removed_) return;
    removed_ = true;
    std::lock_guard<std::mutex> hold(state_->lock);
    --state_->views;
    ++state_->removed;
  }
  bool HasExtension(const char*) override { return false; }

 protected:
  void Poll() override {
    const tSize now = Bounds();
    // last_ starts at 0 x 0, so the first poll under a 640 x 480 parent already asks for a redraw;
    // later polls ask again when the size has changed.
    if (now != last_) last_ = now, setNeedsDisplay();
  }

 private:
  std::shared_ptr<tVirtualGLViewMaker::tState> state_;
  uintptr_t parent_;
  bool removed_ = false;
  tSize last_ = {0, 0};
};

}  // namespace

tVirtualGLViewMaker::tVirtualGLViewMaker() : state_(std::make_shared<tState>()) {}
tVirtualGLViewMaker::~tVirtualGLViewMaker() = default;

std::unique_ptr<tGLView> tVirtualGLViewMaker::Create(uintptr_t parent) {
  {
    std::lock_guard<std::mutex> hold(state_->lock);
    // A parent must be in the table before a view can be made in it; an unknown one gives null and
    // leaves views unchanged.
    if (!state_->parents.count(parent)) return nullptr;
    ++state_->views;
  }
  return std::unique_ptr<tGLView>(new tVirtualGLView(state_, parent));
}

void tVirtualGLViewMaker::SetParentSize(uintptr_t parent, tSize size) {
  std::lock_guard<std::mutex> hold(state_->lock);
  state_->parents[parent] = size;
}

tSize tVirtualGLViewMaker::ParentSize(uintptr_t parent) {
  std::lock_guard<std::mutex> hold(state_->lock);
  // operator[] enters an unknown parent with a value-initialised size, and Create accepts that
  // parent from then on.
  return state_->parents[parent];
}

int tVirtualGLViewMaker::Views() {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->views;
}

int tVirtualGLViewMaker::Flushes() {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->flushes;
}

int tVirtualGLViewMaker::Removed() {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->removed;
}

}  // namespace ak
