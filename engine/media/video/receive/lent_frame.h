#pragma once

// A decoded picture handed to the sinks without a copy. Its planes are the
// decoder's, good only while the sinks' OnFrame runs: the first reference a
// sink takes beyond the lender's holds the decoder's picture where the
// decoder can keep it, else copies it into a frame of the pool and points
// the planes there, so a sink that keeps the frame never sees what the
// decoder writes next.

#include <stdint.h>

#include <atomic>
#include <mutex>

#include "engine/media/vcodec/colour/picture_queue.h"
#include "engine/media/video/decoder/video_decoder_object.h"

class tLentFrame final : public tiVideoFrame {
 public:
  explicit tLentFrame(tPictureQueue* pool) : m_pool(pool) {}

  int32_t AddRef() override;
  int32_t Release() override;
  int32_t GetRefCount() override { return m_refs.load(std::memory_order_acquire); }
  tPicture* GetPicture() override { return &m_picture; }

  // The lender holds the one reference while it lends `picture`, which
  // `decoder` (or null) gave last and may hold on.
  void Lend(const tPicture& picture, tiVideoDecoder* decoder = nullptr);
  // After the sinks ran: true when the lender may lend this frame again
  // (no sink holds it); its planes are cleared then.
  bool Return();
  bool WasCopied() const { return m_copied; }
  bool WasHeld() const { return m_held.held != nullptr; }

 private:
  ~tLentFrame() override { Unhold(); }
  void Keep();
  void Unhold();

  std::atomic<int32_t> m_refs{0};
  std::mutex m_lock;
  bool m_lent = false;
  bool m_copied = false;
  tPictureQueue* m_pool;
  tFrameRef m_copy;
  tiVideoDecoder* m_decoder = nullptr;
  tHeldPicture m_held = {};
  tPicture m_picture = {};
};
