/*
 * Adapts libvpx's VP8 decoder and encoder to the operation tables at the end, with the instance's
 * state in memory the caller provides. The decoder is ready after DOpen, while the encoder is
 * prepared by Open but created in libvpx only by the first SetParams, so Encode yields nothing
 * before that. Later SetParams calls change the running encoder in place. Encode copies the
 * picture into its own image, chooses the reference flags and key frames itself, and gathers
 * libvpx's packets into the caller's buffer.
 */
#include "engine/media/vcodec/vp8/vp8_codec.h"

#include <string.h>

#include <vpx/vp8cx.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include <vpx/vpx_encoder.h>

namespace {

// iter is libvpx's position among the images of the last decode; while it is not null, DDecode
// asks for a further image before it takes new data.
struct Decoder {
  vpx_codec_ctx_t ctx;
  vpx_codec_iter_t iter;
  int ready;
};

int32_t DOpen(void* i, uint32_t, uint32_t, uint32_t*) {
  Decoder* d = static_cast<Decoder*>(i);
  memset(d, 0, sizeof(*d));
  if (vpx_codec_dec_init(&d->ctx, vpx_codec_vp8_dx(), nullptr, 0) != VPX_CODEC_OK) return 0;
  d->ready = 1;
  return 1;
}

int32_t DClose(void* i) {
  Decoder* d = static_cast<Decoder*>(i);
  // Closing a decoder that failed to open or is already closed counts as success. ready keeps
  // vpx_codec_destroy from running twice.
  if (!d->ready) return 1;
  d->ready = 0;
  return vpx_codec_destroy(&d->ctx) == VPX_CODEC_OK ? 1 : 0;
}

// Hands out pointers into libvpx's own image, without a copy. They hold only until the next decode
// or close.
void Output(NORVAN_VC_SDecoderOutput* out, const vpx_image_t* img, int key) {
  out->Width = int32_t(img->d_w);
  out->Height = int32_t(img->d_h);
  out->KeyFrame = key;
  for (int p = 0; p < 3; ++p) {
    out->Picture.Plane[p] = img->planes[p];
    out->Picture.Pitch[p] = img->stride[p];
  }
}

uint32_t DDecode(void* i, NORVAN_VC_SDecoderOutput* out, const uint8_t* data, uint32_t length) {
  Decoder* d = static_cast<Decoder*>(i);
  // The return value is the length in each case, also when decoding fails, so a null first plane
  // is what tells the caller that no picture came out.
  out->Picture.Plane[0] = nullptr;
  out->Timestamp = 0;
  if (d->iter) {
    if (vpx_image_t* img = vpx_codec_get_frame(&d->ctx, &d->iter)) {
      Output(out, img, 0);
      return length;
    }
    d->iter = nullptr;
  }
  if (!data || !length) return length;
  if (vpx_codec_decode(&d->ctx, data, length, nullptr, 0) != VPX_CODEC_OK) return length;
  d->iter = nullptr;
  vpx_image_t* img = vpx_codec_get_frame(&d->ctx, &d->iter);
  if (!img) {
    d->iter = nullptr;
    return length;
  }
  // Bit 0 of a VP8 frame's first byte is 0 for a key frame.
  Output(out, img, (data[0] & 1) == 0 ? 1 : 0);
  return length;
}

struct Encoder {
  vpx_codec_ctx_t ctx;
  vpx_codec_enc_cfg_t cfg;
  vpx_image_t img;
  int imgAllocated;
  uint32_t gop;
  uint32_t sinceKey;
  int initialized;
  NORVAN_VC_SVP8EncoderParams block;
  uint64_t pts;
};

void InitParams(void* b) {
  auto* p = static_cast<NORVAN_VC_SVP8EncoderParams*>(b);
  memset(p, 0, sizeof(*p));
  p->ErrorResilient = 1;
}

// Answers the bytes an instance needs; the settings themselves are checked in Open.
int32_t CheckSettings(uint32_t, const NORVAN_VC_SVideoEncoderSettings*) { return int32_t(sizeof(Encoder)); }

// Does not set initialized, sinceKey or pts, so the instance memory must be zeroed beforehand. A
// failure frees the image again and leaves nothing to close.
int32_t Open(void* i, const NORVAN_VC_SOpenContext*, const NORVAN_VC_SVideoEncoderSettings* s) {
  Encoder* e = static_cast<Encoder*>(i);
  if (s->MaxThreadNumber > 32 || s->OptionFlags > 1) return 0;
  if (!vpx_img_alloc(&e->img, VPX_IMG_FMT_I420, unsigned(s->FrameWidth), unsigned(s->FrameHeight), 1)) return 0;
  e->imgAllocated = 1;
  if (vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &e->cfg, 0) != VPX_CODEC_OK) {
    vpx_img_free(&e->img);
    e->imgAllocated = 0;
    return 0;
  }
  e->cfg.g_w = unsigned(s->FrameWidth);
  e->cfg.g_h = unsigned(s->FrameHeight);
  e->cfg.rc_end_usage = VPX_CBR;
  e->cfg.rc_target_bitrate = 256;
  e->cfg.g_error_resilient = 1;
  e->block.ErrorResilient = 1;
  // libvpx places no periodic key frames of its own; Encode forces them by request or by the gop
  // count.
  e->cfg.kf_mode = VPX_KF_DISABLED;
  e->cfg.g_threads = unsigned(s->MaxThreadNumber < 0 ? 0 : s->MaxThreadNumber);
  e->gop = 50;
  return 1;
}

unsigned Below100(uint32_t v) { return v >= 100 ? 99 : v; }

int32_t SetParams(void* i, const NORVAN_VC_SVideoEncoderParam* p, uint32_t) {
  Encoder* e = static_cast<Encoder*>(i);
  e->gop = p->GOPSize;
  // libvpx takes kilobits, so the rate is held at 1000 bit/s or more; this also keeps the division
  // by t below from being by zero.
  uint32_t t = p->BitRate > 1000 ? p->BitRate : 1000;
  e->cfg.rc_target_bitrate = t / 1000;
  // Without a given buffer size, two seconds of data are assumed. At 500000 bit/s that is 1000000
  // bits, or 2000 ms, with the initial and optimal levels at 1000 ms.
  uint64_t buffer = p->eRC_BufferSizeInBits ? p->eRC_BufferSizeInBits : 2ull * t;
  uint32_t ms = uint32_t(buffer * 1000 / t);
  if (ms < 50) ms = 50;
  e->cfg.rc_buf_sz = ms;
  e->cfg.rc_buf_initial_sz = e->cfg.rc_buf_optimal_sz = ms / 2;
  // One time unit is one frame's duration, which is why Encode can advance pts by 1 a frame.
  e->cfg.g_timebase.num = int(p->FrameRateBase);
  e->cfg.g_timebase.den = int(p->FrameRate ? p->FrameRate : 1);
  if (p->pCodecSpecificParams) {
    e->block = *static_cast<const NORVAN_VC_SVP8EncoderParams*>(p->pCodecSpecificParams);
    e->cfg.g_error_resilient = e->block.ErrorResilient;
    e->cfg.rc_resize_allowed = e->block.ResizeAllowed;
    e->cfg.rc_undershoot_pct = e->block.UndershootPct;
    e->cfg.rc_overshoot_pct = e->block.OvershootPct;
  }
  e->cfg.rc_resize_up_thresh = Below100(e->block.ResizeUpThreshold);
  e->cfg.rc_resize_down_thresh = Below100(e->block.ResizeDownThreshold);
  // A running encoder takes the new configuration and keeps its references and pts. The first call
  // creates it; if that fails, initialized stays 0 and a later call tries again.
  if (e->initialized) return vpx_codec_enc_config_set(&e->ctx, &e->cfg) == VPX_CODEC_OK ? 1 : 0;
  if (vpx_codec_enc_init(&e->ctx, vpx_codec_vp8_cx(), &e->cfg, 0) != VPX_CODEC_OK) return 0;
  // A call's frame must be coded within its frame time whatever the frame
  // rate says: libvpx's own choice at a low rate can take 200 ms a frame.
  vpx_codec_control(&e->ctx, VP8E_SET_CPUUSED, kVp8EncoderCpuUsed);
  e->initialized = 1;
  return 1;
}

// Works after any stage of opening: each part is released only if its flag is set, so a second
// call does nothing and succeeds.
int32_t Close(void* i) {
  Encoder* e = static_cast<Encoder*>(i);
  int ok = 1;
  if (e->initialized) {
    ok = vpx_codec_destroy(&e->ctx) == VPX_CODEC_OK;
    e->initialized = 0;
  }
  if (e->imgAllocated) vpx_img_free(&e->img);
  e->imgAllocated = 0;
  return ok;
}

int32_t Encode(void* i, NORVAN_VC_SFrameRecord* rec, uint8_t* out, uint32_t capacity, NORVAN_VC_SFrameControl* ctl) {
  Encoder* e = static_cast<Encoder*>(i);
  if (!e->initialized) return 0;
  vpx_image_t* img = nullptr;
  vpx_enc_frame_flags_t flags = 0;
  // A null rec passes libvpx a null image, which asks it to flush what it still holds.
  if (rec) {
    const unsigned w = e->img.d_w, h = e->img.d_h;
    // Rows are copied one by one because the strides may differ. The signed offset lets a source
    // with a negative pitch be read bottom up.
    for (unsigned y = 0; y < h; ++y)
      memcpy(e->img.planes[0] + size_t(y) * e->img.stride[0], rec->Picture.Plane[0] + ptrdiff_t(y) * rec->Picture.Pitch[0], w);
    if (h >= 2)
      for (int p = 1; p <= 2; ++p)
        for (unsigned y = 0; y < h / 2; ++y)
          memcpy(e->img.planes[p] + size_t(y) * e->img.stride[p],
                 rec->Picture.Plane[p] + ptrdiff_t(y) * rec->Picture.Pitch[p], w / 2);
    rec->FrameType = 0;
    img = &e->img;
    int32_t req = ctl ? ctl->FrameTypeRequest : 0, ref = ctl ? ctl->ReferenceControl : 0;
    // A request of -1 with normal reference control forces a key frame. Other negative requests
    // predict from the last frame only and do not replace it, and a negative ref updates no
    // reference buffer at all.
    if (req == -1 && ref == 0) flags |= VPX_EFLAG_FORCE_KF;
    if (req < 0) flags |= VP8_EFLAG_NO_REF_GF | VP8_EFLAG_NO_REF_ARF | VP8_EFLAG_NO_UPD_LAST;
    if (ref < 0) flags |= VP8_EFLAG_NO_UPD_LAST | VP8_EFLAG_NO_UPD_GF | VP8_EFLAG_NO_UPD_ARF;
    if (flags & VPX_EFLAG_FORCE_KF) {
      // A requested key frame is coded and kept as a reference.
      flags &= ~vpx_enc_frame_flags_t(VP8_EFLAG_NO_UPD_LAST | VP8_EFLAG_NO_REF_GF | VP8_EFLAG_NO_REF_ARF);
      e->sinceKey = 0;
    }
    // With a gop of 50 and no requests, frames 0, 50 and 100 are key frames. A requested key frame
    // restarts the count, and a gop of 0 turns the periodic ones off.
    if (e->gop && e->sinceKey >= e->gop) {
      flags |= VPX_EFLAG_FORCE_KF;
      e->sinceKey = 0;
    }
    ++e->sinceKey;
  }
  if (vpx_codec_encode(&e->ctx, img, e->pts, 1, flags, VPX_DL_REALTIME) != VPX_CODEC_OK) return 0;
  ++e->pts;
  uint32_t total = 0;
  vpx_codec_iter_t iter = nullptr;
  while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(&e->ctx, &iter)) {
    if (pkt->kind != VPX_CODEC_CX_FRAME_PKT) continue;
    // total never exceeds capacity, so the subtraction cannot wrap; a packet that does not fit
    // ends the gathering.
    if (pkt->data.frame.sz > capacity - total) break;
    if (rec && (pkt->data.frame.flags & VPX_FRAME_IS_KEY)) rec->FrameType = 1;
    // A frame that updates no reference is one nothing refers to.
    else if (rec && (flags & VP8_EFLAG_NO_UPD_LAST) && (flags & VP8_EFLAG_NO_UPD_GF) && (flags & VP8_EFLAG_NO_UPD_ARF))
      rec->FrameType = 4;
    memcpy(out + total, pkt->data.frame.buf, pkt->data.frame.sz);
    total += uint32_t(pkt->data.frame.sz);
  }
  return int32_t(total);
}

}  // namespace

const NORVAN_VC_SVideoDecoderOps kVp8DecoderOps = {sizeof(Decoder), DOpen, DClose, DDecode, nullptr, nullptr, nullptr};
const NORVAN_VC_SVideoEncoderOps kVp8EncoderOps = {sizeof(NORVAN_VC_SVP8EncoderParams), 0, InitParams, CheckSettings,
                                                   Open, SetParams, Close, Encode, nullptr};

bool vcVp8InstanceConfig(void* instance, void* out) {
  const Encoder* e = static_cast<const Encoder*>(instance);
  // Before the first successful SetParams there is no running configuration to report.
  if (!e || !out || !e->initialized) return false;
  *static_cast<vpx_codec_enc_cfg_t*>(out) = e->cfg;
  return true;
}
