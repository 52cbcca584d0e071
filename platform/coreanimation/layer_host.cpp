// Repaints shared by the hosts, and the host in memory.

#include "platform/coreanimation/layer_host.h"

#include "platform/coreanimation/tree_lock.h"

namespace ca {

// Composites a layer tree into a stored picture, passes it to the derived class's Show and counts
// the repaints that succeed. Both repaint paths take the host's lock first and the tree's second,
// and release the tree before Show runs, so slow output does not hold up changes to the layers.
bool tLayerHostBase::Repaint() {
  std::lock_guard<std::mutex> hold(lock_);
  {
    std::lock_guard<std::recursive_mutex> tree(TreeLock());
    painted_ = TreeGeneration(nullptr);
    Composite(layer_, &picture_);
  }
  return ShowLocked();
}

bool tLayerHostBase::RepaintIfChanged() {
  std::lock_guard<std::mutex> hold(lock_);
  {
    // Checked and drawn under one hold of the tree: no transaction begins
    // between the two.
    std::lock_guard<std::recursive_mutex> tree(TreeLock());
    bool settled = false;
    const uint64_t generation = TreeGeneration(&settled);
    // A failed Show or Invalidate leaves valid_ false, so even an unchanged tree is drawn again.
    // With valid_ true, generation 7 against painted_ 7 returns false.
    if (!settled || (valid_ && generation == painted_)) return false;
    painted_ = generation;
    Composite(layer_, &picture_);
  }
  return ShowLocked();
}

bool tLayerHostBase::ShowLocked() {
  valid_ = Show(picture_);
  if (valid_) ++repaints_;
  return valid_;
}

tRGBAImage tLayerHostBase::Picture() {
  std::lock_guard<std::mutex> hold(lock_);
  return picture_;
}

uint64_t tLayerHostBase::Repaints() {
  std::lock_guard<std::mutex> hold(lock_);
  return repaints_;
}

void tLayerHostBase::Invalidate() {
  std::lock_guard<std::mutex> hold(lock_);
  valid_ = false;
}

tVirtualLayerHost::tVirtualLayerHost(uint32_t width, uint32_t height)
    : tLayerHostBase(tLayer::Create()) {
  Resize(width, height);
}

void tVirtualLayerHost::Resize(uint32_t width, uint32_t height) {
  Layer()->SetFrame({0, 0, double(width), double(height)});
}

bool tVirtualLayerHost::Show(const tRGBAImage&) { return !failing_; }

}  // namespace ca
