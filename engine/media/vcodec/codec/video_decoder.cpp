/*
 * Runs a codec's decoder behind a locked handle and turns its pictures into what the caller asked
 * for. Input goes straight to the codec or is first joined from RTP payloads in a buffer; H.264
 * packets with sequence numbers pass through H264FrameAssembler before that. Both decode entry
 * points end in DecodeLocked, which feeds the codec, applies the post-filters and then converts to
 * the destination format. A frame that the codec takes in parts stays pending over several calls.
 * Option flags are refused while open; post-filters and destination format may change between
 * pictures.
 */
#include <string.h>

#include "engine/media/vcodec/codec/picture_convert.h"
#include "engine/media/vcodec/codec/vc_base.h"
#include "engine/media/vcodec/codec/vc_filters.h"
#include "engine/media/vcodec/codec/video_codec.h"

#include <new>
#include <vector>

#include "engine/media/vcodec/h264/h264_nal_assembler.h"

namespace {
// Bound on one assembled frame, for joined payloads and whole H.264 access units alike.
constexpr uint32_t kMaxAssembled = 0x1000000;  // 16 MiB
// Option bit: the input is RTP payloads, so DoOpen creates a depacketizer where the codec has one.
constexpr uint32_t kPacketInput = 0x2;
}  // namespace

// Comes from vcAllocZeroed and goes by vcFree, so no constructor or destructor runs: members must
// be usable as all zeros, and a class that needs construction is held by pointer, as frames is.
struct NORVAN_VC_SVideoDecoder {
  const NORVAN_VC_SVideoDecoderOps* ops;
  void* instance;
  uint32_t instanceSize;
  int32_t codecId;
  uint32_t cpu;
  const NORVAN_VC_SDepacketizerOps* depackOps;
  void* depack;
  uint8_t* buffer;
  uint32_t capacity;
  // Bytes gathered so far while pending is null, afterwards the bytes the codec has not taken yet.
  uint32_t length;
  // Read position in buffer for a finished frame; null while a frame is still being gathered.
  uint8_t* pending;
  // Set when a frame is given up: payloads are dropped up to and including the next one with the
  // marker.
  int resync;
  uint32_t assemblyTimestamp;  // of the frame being assembled, when given
  H264FrameAssembler* frames;  // H.264 packets with their sequence numbers
  vcMutex lock;
  uint32_t options;
  NORVAN_VC_SPostfilterSettings post;
  NORVAN_VC_SImageFormat dest;
  vcOutputConverter converter;
  vcPostfilterState postState;
  NORVAN_VC_SDecoderOutput out;
  // What the caller sees: starts as a copy of out.Picture, then filters and conversion redirect
  // its planes.
  NORVAN_VC_SPicture picture;
  int open;
  uint32_t state;  // bit 0 conversion, bit 2 fixed output size
  // Size of the last decoded picture, which a destination without a fixed size follows; 0 before
  // the first one.
  int32_t lastWidth, lastHeight;
};

namespace {

// Frees the buffer too, unlike reset and discard, which only forget its content and keep the
// memory for the next frame.
void ClearAssembly(NORVAN_VC_HVideoDecoder h) {
  vcFree(h->buffer, 1);
  h->buffer = nullptr;
  h->capacity = h->length = 0;
  h->pending = nullptr;
  h->resync = 0;
}

uint32_t DoOpen(NORVAN_VC_HVideoDecoder h) {
  h->instance = vcAllocZeroed(h->instanceSize ? h->instanceSize : 1, 1);
  if (!h->instance) return NORVAN_VC_ERR_MEMORY;
  // Open gets a pointer to the options and may change them, so the packet bit is tested only
  // afterwards.
  bool opened = h->ops->Open(h->instance, h->cpu, 0, &h->options) != 0;
  bool ok = opened;
  // VP8 gets its depacketizer even without the packet bit. H.264 alone also gets the assembler
  // that DecodeVideoPacket looks for.
  if (ok && ((h->options & kPacketInput) || h->codecId == NORVAN_VC_CODEC_VP8) && h->depackOps) {
    h->depack = h->depackOps->Create();
    ok = h->depack != nullptr;
    if (ok && h->codecId == NORVAN_VC_CODEC_H264) {
      h->frames = new (std::nothrow) H264FrameAssembler();
      ok = h->frames != nullptr;
    }
  }
  // Undoes just what succeeded: Close runs only if the codec opened. frames needs no care here, as
  // making it is the last step that can fail.
  if (!ok) {
    if (h->depack) h->depackOps->Destroy(h->depack);
    h->depack = nullptr;
    if (opened) h->ops->Close(h->instance);
    vcFreeAndClear(&h->instance);
    return NORVAN_VC_ERR_FAIL;
  }
  // Planes of an earlier session must not look like a current picture to HoldDecodedPicture.
  memset(&h->out, 0, sizeof(h->out));
  h->open = 1;
  return NORVAN_VC_OK;
}

// Tears everything down even if the codec's Close fails, and then only reports it. Options,
// post-filter settings, destination format and converter stay for the next open.
uint32_t DoClose(NORVAN_VC_HVideoDecoder h) {
  uint32_t r = h->ops->Close(h->instance) ? NORVAN_VC_OK : NORVAN_VC_ERR_FAIL;
  vcFreeAndClear(&h->instance);
  vcPostfilterFree(&h->postState);
  if (h->depack) h->depackOps->Destroy(h->depack);
  h->depack = nullptr;
  delete h->frames;
  h->frames = nullptr;
  ClearAssembly(h);
  h->open = 0;
  return r;
}

// The destination-format step with a fixed size, or following the stream.
uint32_t ApplyDest(NORVAN_VC_HVideoDecoder h, const NORVAN_VC_SImageFormat* f) {
  // A fixed size: DecodeLocked then refuses pictures of another size instead of scaling them.
  // Format 0 needs no converter, so state bit 0 stays clear.
  if (f && f->Width && f->Height) {
    if (f->Format > 17) return NORVAN_VC_ERR_FORMAT;
    h->state &= ~1u;
    if (f->Format != 0) {
      uint32_t r = vcOutputConverterInit(&h->converter, f);
      // A failed converter leaves no half-set destination: format and size are zeroed and the
      // fixed-size bit is cleared.
      if (r != NORVAN_VC_OK) {
        memset(&h->dest, 0, sizeof(h->dest));
        h->state &= ~4u;
        return r;
      }
      h->state |= 1;
    }
    h->state |= 4;
    h->dest = *f;
    return NORVAN_VC_OK;
  }
  // No size, or a null f, means follow the stream. Null also keeps the present format, which is
  // how DecodeLocked calls it.
  h->state &= ~4u;
  if (f) {
    if (f->Format > 17) return NORVAN_VC_ERR_FORMAT;
    h->dest.Format = f->Format;
  }
  if (h->lastWidth > 0 && h->lastHeight > 0) {
    // Remakes the converter only when something changed. With format 7 set before the first
    // picture, dest is 0x0; a 640x480 picture then makes a converter for 640x480, and later ones
    // of that size leave it alone while its buffer and format still match.
    if (h->dest.Width != uint32_t(h->lastWidth) || h->dest.Height != uint32_t(h->lastHeight) ||
        (h->dest.Format != 0 && !h->converter.buffer) || h->converter.format != h->dest.Format) {
      h->dest.Width = uint32_t(h->lastWidth);
      h->dest.Height = uint32_t(h->lastHeight);
      if (h->dest.Format != 0) {
        uint32_t r = vcOutputConverterInit(&h->converter, &h->dest);
        if (r != NORVAN_VC_OK) {
          // A zero size differs from any decoded one, so the next call tries again.
          h->dest.Width = h->dest.Height = 0;
          h->state &= ~1u;
          return r;
        }
      }
    }
  } else {
    // No size is known until a picture is decoded; the converter is made then.
    h->dest.Width = h->dest.Height = 0;
  }
  if (h->dest.Format != 0) h->state |= 1;
  else h->state &= ~1u;
  return NORVAN_VC_OK;
}

}  // namespace

extern "C" {

// Keeps the descriptor's tables, not the descriptor. No codec function runs before
// OpenVideoDecoder.
uint32_t NORVAN_VC_CreateVideoDecoder(NORVAN_VC_HVideoDecoder* handle, const NORVAN_VC_SCodecDescriptor* d) {
  if (!handle || !d) return NORVAN_VC_ERR_HANDLE;
  *handle = nullptr;
  if (!d->DecoderOps) return NORVAN_VC_ERR_NO_CODEC;
  auto* h = static_cast<NORVAN_VC_HVideoDecoder>(vcAllocZeroed(sizeof(NORVAN_VC_SVideoDecoder), 1));
  if (!h) return NORVAN_VC_ERR_MEMORY;
  if (!vcMutexInit(&h->lock)) {
    vcFree(h, 1);
    return NORVAN_VC_ERR_MEMORY;
  }
  h->ops = d->DecoderOps;
  h->instanceSize = d->DecoderOps->InstanceSize;
  h->codecId = d->Id;
  h->cpu = vcGetCpuFeatures();
  h->depackOps = d->DepacketizerOps;
  h->post.Contrast = h->post.Saturation = 256;
  *handle = h;
  return NORVAN_VC_OK;
}

uint32_t NORVAN_VC_DestroyVideoDecoder(NORVAN_VC_HVideoDecoder* handle) {
  if (!handle || !*handle) return NORVAN_VC_ERR_HANDLE;
  NORVAN_VC_HVideoDecoder h = *handle;
  vcMutexLock(&h->lock);
  uint32_t r = h->open ? DoClose(h) : NORVAN_VC_OK;
  vcOutputConverterFree(&h->converter);
  vcPostfilterFree(&h->postState);
  // The mutex lives inside the handle, so it is released and destroyed before the memory goes. The
  // caller must ensure that no other call on this handle is running or waiting.
  vcMutexUnlock(&h->lock);
  vcMutexDestroy(&h->lock);
  vcFree(h, 1);
  *handle = nullptr;
  return r;
}

uint32_t NORVAN_VC_OpenVideoDecoder(NORVAN_VC_HVideoDecoder h) {
  if (!h) return NORVAN_VC_ERR_HANDLE;
  vcLockGuard g(&h->lock);
  if (h->open) return NORVAN_VC_ERR_STATE;
  return DoOpen(h);
}

uint32_t NORVAN_VC_CloseVideoDecoder(NORVAN_VC_HVideoDecoder h) {
  if (!h) return NORVAN_VC_ERR_HANDLE;
  vcLockGuard g(&h->lock);
  // Closing a closed decoder counts as success, unlike the encoder's close, which answers
  // NORVAN_VC_ERR_STATE.
  return h->open ? DoClose(h) : NORVAN_VC_OK;
}

// Drops gathered input and resets the codec. A codec without Reset is closed and opened again with
// the same options; if that open fails, the decoder stays closed.
uint32_t NORVAN_VC_ResetVideoDecoder(NORVAN_VC_HVideoDecoder h) {
  if (!h) return NORVAN_VC_ERR_HANDLE;
  vcLockGuard g(&h->lock);
  if (!h->open) return NORVAN_VC_ERR_STATE;
  h->length = 0;
  h->pending = nullptr;
  if (h->frames) h->frames->Reset();
  if (h->ops->Reset) return h->ops->Reset(h->instance);
  DoClose(h);
  return DoOpen(h);
}

// Forgets input only: the codec keeps its state, and the decoder need not be open.
uint32_t NORVAN_VC_DiscardVideoDecoderInput(NORVAN_VC_HVideoDecoder h) {
  if (!h) return NORVAN_VC_ERR_HANDLE;
  vcLockGuard g(&h->lock);
  h->length = 0;
  h->pending = nullptr;
  if (h->frames) h->frames->Reset();
  return NORVAN_VC_OK;
}

uint32_t NORVAN_VC_SetVideoDecoderSettings(NORVAN_VC_HVideoDecoder h, const uint32_t* flags) {
  if (!h) return NORVAN_VC_ERR_HANDLE;
  if (!flags) return NORVAN_VC_ERR_ARGUMENT;
  vcLockGuard g(&h->lock);
  // DoOpen uses the options to choose the input path, so a later change would come too late.
  if (h->open) return NORVAN_VC_ERR_STATE;
  h->options = *flags;
  return NORVAN_VC_OK;
}

uint32_t NORVAN_VC_GetVideoDecoderSettings(NORVAN_VC_HVideoDecoder h, uint32_t* flags) {
  if (!h) return NORVAN_VC_ERR_HANDLE;
  if (!flags) return NORVAN_VC_ERR_ARGUMENT;
  vcLockGuard g(&h->lock);
  *flags = h->options;
  return NORVAN_VC_OK;
}

uint32_t NORVAN_VC_SetVideoDecoderDestFormat(NORVAN_VC_HVideoDecoder h, const NORVAN_VC_SImageFormat* f) {
  if (!h) return NORVAN_VC_ERR_HANDLE;
  vcLockGuard g(&h->lock);
  return ApplyDest(h, f);
}

uint32_t NORVAN_VC_GetVideoDecoderDestFormat(NORVAN_VC_HVideoDecoder h, NORVAN_VC_SImageFormat* f) {
  if (!h) return NORVAN_VC_ERR_HANDLE;
  if (!f) return NORVAN_VC_ERR_ARGUMENT;
  vcLockGuard g(&h->lock);
  *f = h->dest;
  return NORVAN_VC_OK;
}

uint32_t NORVAN_VC_SetVideoDecoderPostfilterSettings(NORVAN_VC_HVideoDecoder h,
                                                     const NORVAN_VC_SPostfilterSettings* s) {
  if (!h) return NORVAN_VC_ERR_HANDLE;
  if (!s) return NORVAN_VC_ERR_ARGUMENT;
  vcLockGuard g(&h->lock);
  h->post = *s;
  // Keeps six flag bits: 0x48 is stored as 0x08. DecodeLocked makes the targets for newly set
  // filters with the next picture.
  h->post.Flags &= 0x3F;
  return NORVAN_VC_OK;
}

uint32_t NORVAN_VC_GetVideoDecoderPostfilterSettings(NORVAN_VC_HVideoDecoder h, NORVAN_VC_SPostfilterSettings* s) {
  if (!h) return NORVAN_VC_ERR_HANDLE;
  if (!s) return NORVAN_VC_ERR_ARGUMENT;
  vcLockGuard g(&h->lock);
  *s = h->post;
  return NORVAN_VC_OK;
}

namespace {

// One decode step; the caller holds the lock and has checked that the decoder is open. Input bit 0
// is the marker, bit 1 drops the frame in progress with this payload; output 1 means a key
// picture. With a depacketizer, consumed 0 after a picture asks for another call with the same
// payload, which is not added twice. If the codec takes 600 bytes of a 1000-byte frame, 400 stay
// pending and consumed is 0; the next call decodes those and reports the payload consumed.
uint32_t DecodeLocked(NORVAN_VC_HVideoDecoder h, const NORVAN_VC_SPicture** picture, uint32_t* timestampOut,
                      uint32_t* flagsIo, const uint8_t* data, uint32_t size, const uint32_t* timestampIn,
                      uint32_t* consumed) {
  if (consumed) *consumed = 0;
  if (timestampOut) *timestampOut = 0;
  uint32_t flags = flagsIo ? *flagsIo : 0;
  if (flags > 15) return NORVAN_VC_ERR_ARGUMENT;
  if (flagsIo) *flagsIo = 0;
  // Taken before they are overwritten, to notice a size change further down.
  const int32_t prevW = h->lastWidth, prevH = h->lastHeight;
  h->out.InputFlags = flags | ((h->post.Flags & 7) ? 0x10 : 0);
  const bool marker = flags & 1;
  const uint8_t* bytes = data;
  uint32_t length = size;
  // Reports the whole payload as consumed, so the caller moves on instead of offering it again.
  auto needData = [&]() {
    if (consumed) *consumed = size;
    return NORVAN_VC_ERR_NEED_DATA;
  };
  if (h->depack) {
    if (!h->pending) {
      if (data) {
        // With the marker also set the lost frame ends here and the next payload starts a new one;
        // otherwise resync waits for the marker.
        if (flags & 2) {
          h->length = 0;
          h->resync = marker ? 0 : 1;
          return needData();
        }
        if (h->resync) {
          if (marker) h->resync = 0;
          return needData();
        }
        // A payload of a new frame while one is still open: the open frame
        // lost its end and is dropped, so it cannot grow without bound.
        if (timestampIn) {
          if (h->length && *timestampIn != h->assemblyTimestamp) h->length = 0;
          h->assemblyTimestamp = *timestampIn;
        }
        uint32_t n = h->depackOps->GetOutputSize(h->depack, data, size, marker);
        if (n == 0) return needData();
        // Summed in 64 bits so that a large n cannot wrap. 0xFFFFFF bytes plus 2 exceed the bound,
        // and the frame gathered so far is dropped.
        if (uint64_t(h->length) + n > kMaxAssembled) {
          h->length = 0;
          return needData();
        }
        uint32_t total = h->length + n;
        if (h->capacity < total) {
          void* b = vcRealloc(h->buffer, total, 1);
          if (!b) {
            vcFree(h->buffer, 1);
            h->buffer = nullptr;
            h->capacity = h->length = 0;
            return NORVAN_VC_ERR_MEMORY;
          }
          h->buffer = static_cast<uint8_t*>(b);
          h->capacity = total;
        }
        // In: the room reserved. Out: the bytes written, clamped below because only n were
        // reserved.
        uint32_t written = n;
        int32_t r = h->depackOps->Depacketize(h->depack, h->buffer + h->length, data, &written, size, marker);
        if (r == 0) return needData();
        if (written > n) written = n;
        h->length += written;
        // A frame is complete at the marker or when the depacketizer returns 2, whichever comes
        // first.
        if (!marker && r == 1) return needData();
        h->pending = h->buffer;
      } else {
        // A call without data ends the frame early: once a buffer exists, whatever it has gathered
        // goes to the codec, possibly zero bytes.
        if (!h->buffer) {
          h->resync = 0;
          return needData();
        }
        h->pending = h->buffer;
      }
    }
    bytes = h->pending;
    length = h->length;
  }
  uint32_t used = h->ops->Decode(h->instance, &h->out, bytes, length);
  if (h->depack) {
    // Keeps pending inside the buffer and length from wrapping below zero.
    if (used > h->length) used = h->length;
    h->pending += used;
    h->length -= used;
    if (h->length == 0 || used == 0) {
      // Nothing left, or nothing the codec will take: the frame is done.
      h->pending = nullptr;
      h->length = 0;
      if (consumed) *consumed = size;
    }
  } else if (consumed) {
    *consumed = used;
  }
  if (!h->out.Picture.Plane[0]) return NORVAN_VC_ERR_NEED_DATA;
  h->lastWidth = h->out.Width;
  h->lastHeight = h->out.Height;
  const uint32_t w = uint32_t(h->out.Width), ht = uint32_t(h->out.Height);
  // Targets are remade for a new size, a newly set flag or an invalid state. Flags 0x28 over
  // targets made for 0x08 leave 0x20, so they are remade; clearing a flag alone remakes nothing.
  if (h->out.Width != prevW || h->out.Height != prevH || (h->post.Flags & ~h->postState.flags) ||
      (h->post.Flags && !h->postState.valid)) {
    if (h->post.Flags) vcPostfilterCreate(&h->postState, w, ht, h->post.Flags);
  }
  if ((h->state & 4) && (h->dest.Width != w || h->dest.Height != ht)) return NORVAN_VC_ERR_FAIL;
  h->out.Timestamp = timestampIn ? *timestampIn : h->out.Timestamp;
  if (timestampOut) *timestampOut = h->out.Timestamp;
  if (flagsIo) *flagsIo = h->out.KeyFrame == 1 ? 1 : 0;
  h->picture = h->out.Picture;
  // Without targets of this very size the picture goes on unfiltered. Each filter takes the planes
  // the one before it left in h->picture.
  if (h->postState.valid && h->postState.width == w && h->postState.height == ht) {
    if (h->post.Flags & 8) vcPostfilterColour(&h->postState, &h->picture, &h->post);
    if (h->post.Flags & 32) vcPostfilterMirror(&h->postState, &h->picture);
    if (h->post.Flags & 16) vcPostfilterFlip(&h->postState, &h->picture);
  }
  // Must come before the conversion, as the converter has to fit this picture's size.
  if (!(h->state & 4)) {
    uint32_t r = ApplyDest(h, nullptr);
    if (r != NORVAN_VC_OK) {
      // Forgets the size, so the next picture counts as a size change.
      h->lastWidth = h->lastHeight = 0;
      return r;
    }
  }
  // Comes last, since the post-filter targets are I420. The caller gets a pointer into the handle,
  // which the next decoded picture overwrites.
  if (h->state & 1) vcOutputConverterConvert(&h->converter, &h->picture);
  *picture = &h->picture;
  return NORVAN_VC_OK;
}

}  // namespace

uint32_t NORVAN_VC_DecodeVideoFrame(NORVAN_VC_HVideoDecoder h, const NORVAN_VC_SPicture** picture,
                                    uint32_t* timestampOut, uint32_t* flagsIo, const uint8_t* data, uint32_t size,
                                    const uint32_t* timestampIn, uint32_t* consumed) {
  if (!h) return NORVAN_VC_ERR_HANDLE;
  if (!picture) return NORVAN_VC_ERR_ARGUMENT;
  vcLockGuard g(&h->lock);
  vcEnterCodecCall();
  if (!h->open) return NORVAN_VC_ERR_STATE;
  return DecodeLocked(h, picture, timestampOut, flagsIo, data, size, timestampIn, consumed);
}

NORVAN_VC_SHeldPicture NORVAN_VC_HoldDecodedPicture(NORVAN_VC_HVideoDecoder h) {
  NORVAN_VC_SHeldPicture none = {nullptr, nullptr};
  if (!h) return none;
  vcLockGuard g(&h->lock);
  if (!h->open || !h->ops->HoldPicture || !h->ops->ReleasePicture || !h->out.Picture.Plane[0]) return none;
  // A difference means that the picture the caller has is not the codec's own, so holding the
  // codec's would keep the wrong one.
  for (int i = 0; i < 3; ++i)
    if (h->picture.Plane[i] != h->out.Picture.Plane[i] || h->picture.Pitch[i] != h->out.Picture.Pitch[i])
      return none;
  void* held = h->ops->HoldPicture(h->instance);
  return held ? NORVAN_VC_SHeldPicture{held, h->ops->ReleasePicture} : none;
}

uint32_t NORVAN_VC_DecodeVideoPacket(NORVAN_VC_HVideoDecoder h, const NORVAN_VC_SPicture** picture,
                                     uint32_t* timestampOut, uint32_t* flagsIo, const uint8_t* payload,
                                     uint32_t size, uint32_t timestamp, uint16_t sequence, uint64_t nowMs) {
  if (!h) return NORVAN_VC_ERR_HANDLE;
  if (!picture) return NORVAN_VC_ERR_ARGUMENT;
  vcLockGuard g(&h->lock);
  vcEnterCodecCall();
  if (!h->open) return NORVAN_VC_ERR_STATE;
  const uint32_t flags = flagsIo ? *flagsIo : 0;
  if (flags > 1) return NORVAN_VC_ERR_ARGUMENT;
  // Without the assembler, sequence and nowMs are not used: payloads are joined in the order they
  // arrive.
  if (!h->frames) return DecodeLocked(h, picture, timestampOut, flagsIo, payload, size, &timestamp, nullptr);
  if (timestampOut) *timestampOut = 0;
  if (flagsIo) *flagsIo = 0;
  // Pushed even while an access unit is pending, so the payload is not lost when the codec still
  // has bytes to take.
  if (payload && size) h->frames->Push(sequence, timestamp, flags & 1, payload, size, nowMs);
  // The next unit is popped only once the last one is used up, as both share the buffer.
  if (!h->pending) {
    std::vector<uint8_t> unit;
    uint32_t ts = 0;
    if (!h->frames->Pop(&unit, &ts)) return NORVAN_VC_ERR_NEED_DATA;
    if (unit.size() > kMaxAssembled) return NORVAN_VC_ERR_NEED_DATA;
    const uint32_t n = uint32_t(unit.size());
    if (h->capacity < n) {
      void* b = vcRealloc(h->buffer, n, 1);
      if (!b) return NORVAN_VC_ERR_MEMORY;
      h->buffer = static_cast<uint8_t*>(b);
      h->capacity = n;
    }
    memcpy(h->buffer, unit.data(), n);
    h->length = n;
    h->pending = h->buffer;
    h->assemblyTimestamp = ts;
  }
  // A whole access unit: the codec need not look for where it ends.
  const uint32_t ts = h->assemblyTimestamp;
  // Goes in as the marker and comes back as the key-picture flag. As pending is set, DecodeLocked
  // skips the depacketizer and needs no payload.
  uint32_t whole = 1;
  const uint32_t r = DecodeLocked(h, picture, timestampOut, &whole, nullptr, 0, &ts, nullptr);
  if (flagsIo) *flagsIo = whole;
  return r;
}

}  // extern "C"
