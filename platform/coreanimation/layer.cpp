// Layer properties and the tree under one process-wide lock, and the
// transactions that group changes.

#include "platform/coreanimation/layer.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_set>

#include "platform/coreanimation/tree_lock.h"

namespace ca {

namespace {

struct tTreeState {
  // Recursive because a thread that holds it through tTransaction::Lock still calls setters,
  // getters and Composite, which lock it again.
  std::recursive_mutex lock;
  uint64_t generation = 0;
  int open = 0;  // threads inside a transaction
};

tTreeState& Tree() {
  static tTreeState* state = new tTreeState;  // outlives layers freed at exit
  return *state;
}

// Transaction depth belongs to the thread, so Begin and its Commit must run on the same one. A
// missing Commit leaves the open count raised, and TreeGeneration then keeps reporting unsettled.
thread_local int t_depth = 0;
thread_local bool t_disableActions = false;

// A change: under the lock, counted at once outside a transaction and at the
// outermost commit inside one.
template <typename F>
void Change(F&& f) {
  std::lock_guard<std::recursive_mutex> hold(Tree().lock);
  f();
  // Moves on every call, inside a transaction too, and even when f returns early without changing
  // anything. Readers tell an unfinished transaction by the open count instead.
  ++Tree().generation;
}

}  // namespace

std::recursive_mutex& TreeLock() { return Tree().lock; }

bool operator==(const tRect& a, const tRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
bool operator==(const tColor& a, const tColor& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}
bool operator==(const tAffine& a, const tAffine& b) {
  return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.tx == b.tx && a.ty == b.ty;
}

namespace {
// Has a lock of its own, so IsLayer never waits for a thread that is holding the tree. The
// destructor lets go of it before taking the tree lock, so the two aren't nested there.
struct tLiveLayers {
  std::mutex lock;
  std::unordered_set<const void*> layers;
};
tLiveLayers& Live() {
  static tLiveLayers live;
  return live;
}
}  // namespace

tLayerRef tLayer::Create() {
  // The constructor is private, which rules out make_shared.
  tLayerRef layer(new tLayer);
  std::lock_guard<std::mutex> hold(Live().lock);
  Live().layers.insert(layer.get());
  return layer;
}

bool tLayer::IsLayer(const void* pointer) {
  std::lock_guard<std::mutex> hold(Live().lock);
  // Only the address is compared and nothing is read through it, so any pointer value may be asked
  // about.
  return pointer && Live().layers.count(pointer) != 0;
}

tLayer::~tLayer() {
  {
    std::lock_guard<std::mutex> hold(Live().lock);
    Live().layers.erase(this);
  }
  // Sublayers that outlive this layer lose their superlayer.
  std::lock_guard<std::recursive_mutex> hold(Tree().lock);
  for (auto& sub : sublayers_) sub->superlayer_.reset();
}

void tLayer::SetFrame(const tRect& frame) {
  tRect f = frame;
  // x = 10 with width -4 becomes x = 6 with width 4.
  if (f.width < 0) f.x += f.width, f.width = -f.width;
  if (f.height < 0) f.y += f.height, f.height = -f.height;
  Change([&] { frame_ = f; });
}

tRect tLayer::Frame() const {
  std::lock_guard<std::recursive_mutex> hold(Tree().lock);
  return frame_;
}

void tLayer::SetBounds(const tRect& bounds) {
  const double w = std::fabs(bounds.width), h = std::fabs(bounds.height);
  Change([&] {
    // Half the change in size goes to the origin: x = 10, width 20 set to width 10 gives x = 15,
    // and the centre stays at 20. The origin of bounds is ignored.
    frame_.x += (frame_.width - w) / 2;
    frame_.y += (frame_.height - h) / 2;
    frame_.width = w;
    frame_.height = h;
  });
}

tRect tLayer::Bounds() const {
  std::lock_guard<std::recursive_mutex> hold(Tree().lock);
  return {0, 0, frame_.width, frame_.height};
}

void tLayer::SetContents(tImageRef image) {
  tImageRef old;
  Change([&] {
    old = std::move(contents_);
    contents_ = std::move(image);
  });
  // old is released after the lock: its keeper may take locks of its own.
}

tImageRef tLayer::Contents() const {
  std::lock_guard<std::recursive_mutex> hold(Tree().lock);
  return contents_;
}

void tLayer::SetContentsGravity(tGravity gravity) {
  Change([&] { gravity_ = gravity; });
}
tGravity tLayer::ContentsGravity() const {
  std::lock_guard<std::recursive_mutex> hold(Tree().lock);
  return gravity_;
}
void tLayer::SetContentsScale(double scale) {
  // Zero, negative and NaN scales are ignored and the old one stays, because the compositor
  // divides by it.
  if (!(scale > 0)) return;
  Change([&] { contentsScale_ = scale; });
}
double tLayer::ContentsScale() const {
  std::lock_guard<std::recursive_mutex> hold(Tree().lock);
  return contentsScale_;
}
void tLayer::SetBackgroundColor(const tColor& color) {
  Change([&] { background_ = color; });
}
tColor tLayer::BackgroundColor() const {
  std::lock_guard<std::recursive_mutex> hold(Tree().lock);
  return background_;
}
void tLayer::SetBorderColor(const tColor& color) {
  Change([&] { borderColor_ = color; });
}
tColor tLayer::BorderColor() const {
  std::lock_guard<std::recursive_mutex> hold(Tree().lock);
  return borderColor_;
}
void tLayer::SetBorderWidth(double width) {
  // A NaN width becomes 0 as well, since std::max returns its first argument when the comparison
  // is false.
  Change([&] { borderWidth_ = std::max(0.0, width); });
}
double tLayer::BorderWidth() const {
  std::lock_guard<std::recursive_mutex> hold(Tree().lock);
  return borderWidth_;
}
void tLayer::SetHidden(bool hidden) {
  Change([&] { hidden_ = hidden; });
}
bool tLayer::IsHidden() const {
  std::lock_guard<std::recursive_mutex> hold(Tree().lock);
  return hidden_;
}
void tLayer::SetAffineTransform(const tAffine& transform) {
  Change([&] { transform_ = transform; });
}
tAffine tLayer::AffineTransform() const {
  std::lock_guard<std::recursive_mutex> hold(Tree().lock);
  return transform_;
}

// The caller must hold the tree lock and a reference to this layer, since the erase may drop the
// parent's, which could be the last.
void tLayer::DetachLocked() {
  tLayerRef parent = superlayer_.lock();
  superlayer_.reset();
  if (!parent) return;
  auto& list = parent->sublayers_;
  list.erase(
      std::remove_if(list.begin(), list.end(), [&](const tLayerRef& l) { return l.get() == this; }),
      list.end());
}

// The largest index is cut down to the list's size by InsertSublayer, so the layer goes on top.
void tLayer::AddSublayer(const tLayerRef& layer) { InsertSublayer(layer, size_t(-1)); }

void tLayer::InsertSublayer(const tLayerRef& layer, size_t index) {
  if (!layer || layer.get() == this) return;
  tLayerRef keep = layer;  // the old superlayer may hold the last reference
  Change([&] {
    // A layer never becomes a sublayer of its own sublayer.
    for (tLayerRef up = superlayer_.lock(); up; up = up->superlayer_.lock())
      if (up == layer) return;
    layer->DetachLocked();
    // Clamped after the detach, because the layer may come from this same list. Moving A to index
    // 2 in [A, B, C] first leaves [B, C], then gives [B, C, A].
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + std::ptrdiff_t(index), layer);
    // The link upward is weak, so parent and child don't keep each other alive.
    layer->superlayer_ = shared_from_this();
  });
}

void tLayer::RemoveFromSuperlayer() {
  // Declared outside the change, so if this is the last reference the layer is destroyed only
  // after Change has released its lock.
  tLayerRef self = shared_from_this();
  Change([&] { DetachLocked(); });
}

std::vector<tLayerRef> tLayer::Sublayers() const {
  std::lock_guard<std::recursive_mutex> hold(Tree().lock);
  // A copy, so the caller can walk it without the lock; later insertions and removals don't show
  // in it.
  return sublayers_;
}

tLayerRef tLayer::Superlayer() const {
  std::lock_guard<std::recursive_mutex> hold(Tree().lock);
  return superlayer_.lock();
}

void tTransaction::Begin() {
  std::lock_guard<std::recursive_mutex> hold(Tree().lock);
  // Only the step from 0 to 1 counts: Begin, Begin, Commit, Commit raises and lowers the open
  // count once.
  if (t_depth++ == 0) ++Tree().open;
}

void tTransaction::Commit() {
  std::lock_guard<std::recursive_mutex> hold(Tree().lock);
  if (t_depth == 0) return;  // a commit without a begin
  if (--t_depth == 0) {
    --Tree().open;
    // Moves even if nothing changed, so a host that noted the count while the transaction was open
    // sees a new value once it closes.
    ++Tree().generation;
    t_disableActions = false;
  }
}

void tTransaction::Flush() {
  std::lock_guard<std::recursive_mutex> hold(Tree().lock);
  // Only moves the count; a transaction that is open stays open.
  ++Tree().generation;
}

void tTransaction::SetDisableActions(bool disable) { t_disableActions = disable; }
bool tTransaction::DisableActions() { return t_disableActions; }
// Each Lock needs an Unlock on the same thread, as the mutex belongs to the thread that took it.
void tTransaction::Lock() { Tree().lock.lock(); }
void tTransaction::Unlock() { Tree().lock.unlock(); }

uint64_t TreeGeneration(bool* settled) {
  std::lock_guard<std::recursive_mutex> hold(Tree().lock);
  // Read under the same lock as the count, so the two describe one moment. settled may be null.
  if (settled) *settled = Tree().open == 0;
  return Tree().generation;
}

}  // namespace ca
