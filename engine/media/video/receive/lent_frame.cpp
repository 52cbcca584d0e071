/*
 * Lends a decoder's picture to the sinks and keeps it valid for a sink that holds on to it. Lend
 * records the picture, the first extra AddRef runs Keep, which asks the decoder for a hold or else
 * copies, and Return takes the frame back once just the lender's reference is left. m_lock guards
 * this state, and m_lent makes Keep act once per loan.
 */
#include "engine/media/video/receive/lent_frame.h"

int32_t tLentFrame::AddRef() {
  const int32_t n = m_refs.fetch_add(1, std::memory_order_acq_rel) + 1;
  if (n > 1) Keep();
  return n;
}

int32_t tLentFrame::Release() {
  const int32_t n = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (n == 0) delete this;
  return n;
}

void tLentFrame::Unhold() {
  if (m_held.held && m_held.release) m_held.release(m_held.held);
  m_held = {};
}

void tLentFrame::Lend(const tPicture& picture, tiVideoDecoder* decoder) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_copy.Reset(nullptr);
  Unhold();
  m_decoder = decoder;
  m_picture = picture;
  m_lent = true;
  m_copied = false;
}

// A picture the pool cannot hold is kept empty rather than pointing into the decoder.
void tLentFrame::Keep() {
  std::lock_guard<std::mutex> hold(m_lock);
  if (!m_lent) return;
  m_lent = false;
  tiVideoDecoder* decoder = m_decoder;
  m_decoder = nullptr;
  if (decoder) {
    m_held = decoder->HoldPicture(m_picture);
    if (m_held.held) return;
  }
  const tPicture& p = m_picture;
  if (m_pool && m_pool->Obtain(p.format, p.width, p.height, p.captureTime, p.timestamp, &m_copy) &&
      ColorFormats_CopyPicture(m_copy->GetPicture(), &p)) {
    // p refers to m_picture itself, so both times are read out before the assignment overwrites
    // them.
    const uint32_t captureTime = p.captureTime, timestamp = p.timestamp;
    m_picture = *m_copy->GetPicture();
    m_picture.captureTime = captureTime;
    m_picture.timestamp = timestamp;
    m_copied = true;
    return;
  }
  m_copy.Reset(nullptr);
  m_picture.width = m_picture.height = 0;
  for (int i = 0; i < 3; ++i) m_picture.plane[i] = nullptr, m_picture.pitch[i] = 0;
}

bool tLentFrame::Return() {
  // A sink still has a reference, so its picture stays as it is.
  if (GetRefCount() != 1) return false;
  std::lock_guard<std::mutex> hold(m_lock);
  m_lent = false;
  m_decoder = nullptr;
  m_copy.Reset(nullptr);
  Unhold();
  for (int i = 0; i < 3; ++i) m_picture.plane[i] = nullptr;
  return true;
}
