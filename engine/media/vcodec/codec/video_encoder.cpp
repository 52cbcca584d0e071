/*
 * Drives a codec's encoder behind a locked handle: source pictures are converted, pre-filtered,
 * scaled to the coded size, encoded and, when a packet callback is set, handed to a packetizer.
 * The usual order is create, settings, parameters and source format, open, encode, close, destroy.
 * Settings are refused while open, whereas parameters and source format may still change. Some
 * calls use others while they hold the handle's lock, so the lock must let the same thread in
 * again.
 */
#include <string.h>

#include "engine/media/vcodec/codec/picture_convert.h"
#include "engine/media/vcodec/codec/vc_base.h"
#include "engine/media/vcodec/codec/vc_filters.h"
#include "engine/media/vcodec/codec/video_codec.h"
#include "engine/media/vcodec/h264/x264_encoder.h"
#include "engine/media/vcodec/vp8/vp8_codec.h"

// One zeroed allocation holds this struct and, from the next multiple of 32 bytes, the codec's
// parameter block, so both are freed together.
struct NORVAN_VC_SVideoEncoder {
  const NORVAN_VC_SCodecDescriptor* descriptor;
  const NORVAN_VC_SVideoEncoderOps* ops;
  void* instance;
  // From CheckSettings; 0 until settings are first set, in which case open asks for it.
  int32_t instanceSize;
  int32_t codecId;
  uint32_t cpu;
  NORVAN_VC_SVideoEncoderSettings settings;
  uint32_t prefilter;
  NORVAN_VC_SVideoEncoderParam params;
  NORVAN_VC_SStatistics stats;
  // Zero width and height mean that none is set: pictures are then taken at the coded size.
  NORVAN_VC_SImageFormat source;
  NORVAN_VC_SCpuMeter meter;
  // Kept in the handle so that the pointer given to the codec's Open stays good after that call.
  NORVAN_VC_SOpenContext openContext;
  NORVAN_VC_SFrameControl control;
  vcScaler scaler;
  vcSourceConverter converter;
  uint8_t* rowBuffer;
  uint32_t rowBufferSize;
  // Exists only while open, and only with both a packet callback and a packetizer.
  void* payloader;
  int open;
  uint32_t state;  // bit 0 conversion, bit 1 scaling
  uint32_t lastKey, lastDropped, lastTimestamp;
  // Successful encodes since open.
  uint32_t frameCounter;
  vcMutex lock;
  uint8_t* block;  // codec-specific parameters, directly after the handle
};

extern const NORVAN_VC_SVideoEncoderOps kX264EncoderOps;

namespace {

// The operation table identifies the codec here, not codecId.
bool IsH264(const NORVAN_VC_HVideoEncoder h) { return h->ops == &kX264EncoderOps; }

// The buffer of 128000 bits is two seconds at 64000 bits per second. RTPPacketSizeBytes starts at
// 0, which fits the zero packet limit of the default settings, so open's size check passes with
// nothing set.
void DefaultParams(NORVAN_VC_SVideoEncoderParam* p) {
  memset(p, 0, sizeof(*p));
  p->FrameRate = 30;
  p->FrameRateBase = 1;
  p->BitRate = 64000;
  p->BitrateTolerance = 100;
  p->QuantMin = 2;
  p->QuantMax = 51;
  p->GOPSize = 50;
  p->IntraInterRatio = 40;
  p->eRC_BufferSizeInBits = 128000;
  p->eRC_MaxFrameIntervalInMsec = 1000;
}

// The scaler is made for one source size and one coded size.
bool ScalerFits(const vcScaler& s, uint32_t srcW, uint32_t srcH, uint32_t dstW, uint32_t dstH) {
  return s.buffer && s.srcW == srcW && s.srcH == srcH && s.dstW == dstW && s.dstH == dstH;
}

// Clears the pointer, so calling it again, or without a payloader, does nothing.
void FreePayloader(NORVAN_VC_HVideoEncoder h) {
  if (h->payloader && h->descriptor->PacketizerOps) h->descriptor->PacketizerOps->Destroy(h->payloader);
  h->payloader = nullptr;
}

}  // namespace

extern "C" {

uint32_t NORVAN_VC_CreateVideoEncoder(NORVAN_VC_HVideoEncoder* handle, const NORVAN_VC_SCodecDescriptor* d) {
  if (!handle || !d) return NORVAN_VC_ERR_HANDLE;
  *handle = nullptr;
  if (!d->EncoderOps) return NORVAN_VC_ERR_NO_CODEC;
  const NORVAN_VC_SVideoEncoderOps* ops = d->EncoderOps;
  // Rounds up to a multiple of 32, where the parameter block starts: a struct of 500 bytes would
  // give 531 & ~31 = 512.
  size_t headSize = (sizeof(NORVAN_VC_SVideoEncoder) + 31) & ~size_t(31);
  auto* h = static_cast<NORVAN_VC_HVideoEncoder>(vcAllocZeroed(uint32_t(headSize + ops->ParamsSize), 2));
  if (!h) return NORVAN_VC_ERR_MEMORY;
  if (!vcMutexInit(&h->lock)) {
    vcFree(h, 2);
    return NORVAN_VC_ERR_MEMORY;
  }
  h->descriptor = d;
  h->ops = ops;
  h->codecId = d->Id;
  h->cpu = vcGetCpuFeatures();
  h->block = reinterpret_cast<uint8_t*>(h) + headSize;
  // Gives a complete setup before any Set call: 176x144, one thread and the codec's own option
  // flags.
  h->settings.OptionFlags = ops->DefaultOptionFlags;
  h->settings.FrameWidth = 176;
  h->settings.FrameHeight = 144;
  h->settings.MaxThreadNumber = 1;
  DefaultParams(&h->params);
  if (ops->InitParams) ops->InitParams(h->block);
  // The stored pointer is the handle's own block or null, not caller memory; SetVideoEncoderParam
  // keeps to this too.
  h->params.pCodecSpecificParams = ops->ParamsSize ? h->block : nullptr;
  vcMeterInit(&h->meter);
  h->stats.CpuTimeUnitsPerSecond = 1000000;
  *handle = h;
  return NORVAN_VC_OK;
}

// Settings, parameters, source format, scaler and converter stay, so the encoder can be opened
// again as it was. The instance is freed even if the codec's Close fails; the failure is only
// returned.
uint32_t NORVAN_VC_CloseVideoEncoder(NORVAN_VC_HVideoEncoder h) {
  if (!h) return NORVAN_VC_ERR_HANDLE;
  vcLockGuard g(&h->lock);
  if (!h->open) return NORVAN_VC_ERR_STATE;
  uint32_t r = h->ops->Close(h->instance) ? NORVAN_VC_OK : NORVAN_VC_ERR_FAIL;
  vcFreeAndClear(&h->instance);
  vcFree(h->rowBuffer, 2);
  h->rowBuffer = nullptr;
  h->rowBufferSize = 0;
  FreePayloader(h);
  h->open = 0;
  return r;
}

uint32_t NORVAN_VC_DestroyVideoEncoder(NORVAN_VC_HVideoEncoder* handle) {
  if (!handle || !*handle) return NORVAN_VC_ERR_HANDLE;
  NORVAN_VC_HVideoEncoder h = *handle;
  uint32_t r = NORVAN_VC_OK;
  vcMutexLock(&h->lock);
  // Takes the lock a second time on this thread, which needs a recursive mutex.
  if (h->open) r = NORVAN_VC_CloseVideoEncoder(h);
  vcScalerFree(&h->scaler);
  vcSourceConverterFree(&h->converter);
  vcMutexUnlock(&h->lock);
  // The mutex lies in the memory freed next, so it goes first. No other thread may still be using
  // the handle.
  vcMutexDestroy(&h->lock);
  vcFree(h, 2);
  *handle = nullptr;
  return r;
}

uint32_t NORVAN_VC_SetVideoEncoderSettings(NORVAN_VC_HVideoEncoder h, const NORVAN_VC_SVideoEncoderSettings* s) {
  if (!h) return NORVAN_VC_ERR_HANDLE;
  if (!s) return NORVAN_VC_ERR_ARGUMENT;
  vcLockGuard g(&h->lock);
  if (h->open) return NORVAN_VC_ERR_STATE;
  if (s->FrameWidth <= 0 || s->FrameHeight <= 0) return NORVAN_VC_ERR_PARAM;
  // One call both judges the settings and gives the instance size that open allocates. Refused
  // settings leave the old ones in place.
  int32_t size = h->ops->CheckSettings(h->cpu, s);
  if (size <= 0) return NORVAN_VC_ERR_PARAM;
  const bool resized = s->FrameWidth != h->settings.FrameWidth || s->FrameHeight != h->settings.FrameHeight;
  h->settings = *s;
  h->instanceSize = size;
  // The source keeps its size: its conversion and scaling follow the new one.
  if (resized && h->source.Width) {
    // Works on a copy, as a failure inside the call zeroes h->source. The new settings must
    // already be stored, because the source is compared with their frame size.
    const NORVAN_VC_SImageFormat source = h->source;
    NORVAN_VC_SetVideoEncoderSourceFormat(h, &source);
  }
  return NORVAN_VC_OK;
}

uint32_t NORVAN_VC_GetVideoEncoderSettings(NORVAN_VC_HVideoEncoder h, NORVAN_VC_SVideoEncoderSettings* s) {
  if (!h) return NORVAN_VC_ERR_HANDLE;
  if (!s) return NORVAN_VC_ERR_ARGUMENT;
  vcLockGuard g(&h->lock);
  *s = h->settings;
  return NORVAN_VC_OK;
}

// Checks the ranges, lets the payloader and the open codec take the values, and stores them last:
// if the codec refuses, params and block keep their old content. While closed only the checks here
// apply; open passes the stored values to the codec.
uint32_t NORVAN_VC_SetVideoEncoderParam(NORVAN_VC_HVideoEncoder h, const NORVAN_VC_SVideoEncoderParam* p) {
  if (!h) return NORVAN_VC_ERR_HANDLE;
  if (!p) return NORVAN_VC_ERR_ARGUMENT;
  vcLockGuard g(&h->lock);
  // A negative packet limit counts as 0. With the default limit of 0 only RTPPacketSizeBytes 0 is
  // accepted, so packet sizes need SetVideoEncoderSettings first.
  if (p->BitRate < 128 || p->BitRate > 268435456u || p->eProfile > 4 || p->eRC_Type > 3 || p->QuantMin < 2 ||
      p->QuantMax > 52 || p->FrameRateBase == 0 || p->IntraBlockIntensity != 0 ||
      p->RTPPacketSizeBytes > uint32_t(h->settings.RTPPacketMaxSizeBytes < 0 ? 0 : h->settings.RTPPacketMaxSizeBytes))
    return NORVAN_VC_ERR_PARAM;
  NORVAN_VC_SVideoEncoderParam copy = *p;
  // Zero stands for one second, the value DefaultParams uses.
  if (copy.eRC_MaxFrameIntervalInMsec == 0) copy.eRC_MaxFrameIntervalInMsec = 1000;
  // The codec sees the caller's block through the copy until it is stored.
  if (!copy.pCodecSpecificParams && h->ops->ParamsSize) copy.pCodecSpecificParams = h->block;
  if (h->payloader && !h->descriptor->PacketizerOps->SetMaxSize(h->payloader, copy.RTPPacketSizeBytes))
    return NORVAN_VC_ERR_PARAM;
  if (h->open && !h->ops->SetParams(h->instance, &copy, h->settings.OptionFlags)) return NORVAN_VC_ERR_PARAM;
  // The handle's own block may be passed in; copying it onto itself is skipped, as memcpy must not
  // overlap.
  if (p->pCodecSpecificParams && h->ops->ParamsSize && p->pCodecSpecificParams != h->block)
    memcpy(h->block, p->pCodecSpecificParams, h->ops->ParamsSize);
  // The caller's block may be gone after this call, so its address is not kept.
  copy.pCodecSpecificParams = h->ops->ParamsSize ? h->block : nullptr;
  h->params = copy;
  h->stats.FrameRate = copy.FrameRate;
  h->stats.FrameRateBase = copy.FrameRateBase;
  return NORVAN_VC_OK;
}

// pCodecSpecificParams is read as well as written: point it at ParamsSize bytes to receive the
// block, or set it to null to go without. An uninitialised pointer would be written through.
uint32_t NORVAN_VC_GetVideoEncoderParam(NORVAN_VC_HVideoEncoder h, NORVAN_VC_SVideoEncoderParam* p) {
  if (!h) return NORVAN_VC_ERR_HANDLE;
  if (!p) return NORVAN_VC_ERR_ARGUMENT;
  vcLockGuard g(&h->lock);
  void* out = p->pCodecSpecificParams;
  *p = h->params;
  if (out && h->ops->ParamsSize) memcpy(out, h->block, h->ops->ParamsSize);
  p->pCodecSpecificParams = out;
  return NORVAN_VC_OK;
}

// Works out which steps a source picture needs and keeps them in state. A null f means I420 at the
// coded size. For a coded size of 640x360, an RGB32 source of 1280x720 needs conversion and
// scaling, state 3; an I420 source of 640x360 needs neither, state 0.
uint32_t NORVAN_VC_SetVideoEncoderSourceFormat(NORVAN_VC_HVideoEncoder h, const NORVAN_VC_SImageFormat* f) {
  if (!h) return NORVAN_VC_ERR_HANDLE;
  vcLockGuard g(&h->lock);
  if (h->settings.FrameWidth <= 0 || h->settings.FrameHeight <= 0) return NORVAN_VC_ERR_PARAM;
  const uint32_t cw = uint32_t(h->settings.FrameWidth), ch = uint32_t(h->settings.FrameHeight);
  NORVAN_VC_SImageFormat src = {0, cw, ch, {0, 0}};
  if (f) {
    src = *f;
    if (src.Format > 18) return NORVAN_VC_ERR_FORMAT;
    // Both sizes or neither: 0x0 stands for the coded size, 640x0 is refused.
    if ((src.Width == 0) != (src.Height == 0)) return NORVAN_VC_ERR_FORMAT;
    if (src.Width == 0) src.Width = cw, src.Height = ch;
  }
  // After these failures no source format is set, so encode does not run a converter or scaler
  // that could not be made.
  auto fail = [&](uint32_t code) {
    memset(&h->source, 0, sizeof(h->source));
    h->state = 0;
    return code;
  };
  uint32_t state = 0;
  // Formats passed on unconverted: I420, NV12 and NV21 for each codec, planar 4:2:2 and 4:4:4 for
  // H.264 only.
  bool native = src.Format == 0 || src.Format == 15 || src.Format == 16 ||
                (IsH264(h) && (src.Format == 1 || src.Format == 2));
  if (!native) {
    if (!vcSourceConverterInit(&h->converter, src.Format, src.Width, src.Height)) return fail(NORVAN_VC_ERR_MEMORY);
    state |= 1;
  }
  if (src.Width != cw || src.Height != ch) {
    // Semi-planar and 4:2:2/4:4:4 sources are taken only at the coded size.
    if (src.Format == 1 || src.Format == 2) return fail(NORVAN_VC_ERR_MEMORY);
    // The converter's output counts as I420; an unconverted source reaches the scaler in its own
    // format.
    uint32_t scaledFormat = (state & 1) ? 0 : src.Format;
    if (!ScalerFits(h->scaler, src.Width, src.Height, cw, ch)) {
      if (!vcScalerInit(&h->scaler, src.Width, src.Height, cw, ch, scaledFormat)) return fail(NORVAN_VC_ERR_MEMORY);
    }
    state |= 2;
  }
  // The running codec is asked last, and state and source are stored only if it agrees. Chroma is
  // 0 for 4:2:0, 1 for 4:2:2 and 2 for 4:4:4.
  if (IsH264(h) && h->open && h->ops->UpdateSourceFormat) {
    int32_t chroma = src.Format == 2 ? 2 : (src.Format == 1 ? 1 : 0);
    if (!h->ops->UpdateSourceFormat(h->instance, chroma)) return fail(NORVAN_VC_ERR_PARAM);
  }
  h->state = state;
  h->source = src;
  return NORVAN_VC_OK;
}

uint32_t NORVAN_VC_GetVideoEncoderSourceFormat(NORVAN_VC_HVideoEncoder h, NORVAN_VC_SImageFormat* f) {
  if (!h) return NORVAN_VC_ERR_HANDLE;
  if (!f) return NORVAN_VC_ERR_ARGUMENT;
  vcLockGuard g(&h->lock);
  *f = h->source;
  return NORVAN_VC_OK;
}

// Sets up the instance, the payloader and the codec in that order. Each failure undoes the steps
// before it, so the encoder stays closed and open can be tried again.
uint32_t NORVAN_VC_OpenVideoEncoder(NORVAN_VC_HVideoEncoder h) {
  if (!h) return NORVAN_VC_ERR_HANDLE;
  vcLockGuard g(&h->lock);
  if (h->open) return NORVAN_VC_ERR_STATE;
  const NORVAN_VC_SVideoEncoderSettings& s = h->settings;
  // Compared as signed 64-bit values: as uint32_t a limit of -1 would become 4294967295 and let
  // 1200 pass.
  if (int64_t(h->params.RTPPacketSizeBytes) > int64_t(s.RTPPacketMaxSizeBytes)) return NORVAN_VC_ERR_PARAM;
  if (h->instanceSize <= 0) {
    h->instanceSize = h->ops->CheckSettings(h->cpu, &s);
    if (h->instanceSize <= 0) return NORVAN_VC_ERR_PARAM;
  }
  h->instance = vcAllocZeroed(uint32_t(h->instanceSize), 2);
  if (!h->instance) return NORVAN_VC_ERR_MEMORY;
  const NORVAN_VC_SPacketizerOps* pk = h->descriptor->PacketizerOps;
  auto failFree = [&](uint32_t code) {
    FreePayloader(h);
    vcFreeAndClear(&h->instance);
    return code;
  };
  // Without a callback no payloader is made, and the frame goes to the output buffer only.
  if (s.PacketCallback && pk) {
    h->payloader = pk->Create(s.PacketCallback, s.CallbackContext, uint32_t(s.RTPPacketMaxSizeBytes), s.OptionFlags);
    if (!h->payloader || !pk->SetMaxSize(h->payloader, h->params.RTPPacketSizeBytes))
      return failFree(NORVAN_VC_ERR_PARAM);
  }
  h->openContext = {&h->meter, pk, h->cpu};
  if (!h->ops->Open(h->instance, &h->openContext, &s)) return failFree(NORVAN_VC_ERR_FAIL);
  // A source format set before open was only stored, so the codec hears of it here, before it gets
  // its parameters.
  if (IsH264(h) && h->ops->UpdateSourceFormat) {
    int32_t chroma = h->source.Format == 2 ? 2 : (h->source.Format == 1 ? 1 : 0);
    if (!h->ops->UpdateSourceFormat(h->instance, chroma)) {
      // Close must come before failFree, which frees the instance that the codec still uses.
      h->ops->Close(h->instance);
      return failFree(NORVAN_VC_ERR_PARAM);
    }
  }
  if (!h->ops->SetParams(h->instance, &h->params, s.OptionFlags)) {
    h->ops->Close(h->instance);
    return failFree(NORVAN_VC_ERR_PARAM);
  }
  h->frameCounter = 0;
  h->lastTimestamp = 0;
  h->lastDropped = 0;
  h->lastKey = 0;
  // Statistics start anew with each open; the rates and the time unit have to be filled in again
  // after the memset.
  memset(&h->stats, 0, sizeof(h->stats));
  h->stats.FrameRate = h->params.FrameRate;
  h->stats.FrameRateBase = h->params.FrameRateBase;
  h->stats.CpuTimeUnitsPerSecond = 1000000;
  h->open = 1;
  return NORVAN_VC_OK;
}

// A picture is converted first, then filtered at source size, then scaled. A null picture skips
// all three and gives the codec a null frame. Once the encoder is open, a failed frame still adds
// its CPU time to the statistics.
uint32_t NORVAN_VC_EncodeVideoFrameEx(NORVAN_VC_HVideoEncoder h, uint8_t* output, uint32_t capacity, uint32_t* size,
                                      const NORVAN_VC_SPicture* picture, int32_t frameTypeRequest,
                                      int32_t referenceControl, const uint32_t* timestamp) {
  if (!h) return NORVAN_VC_ERR_HANDLE;
  vcLockGuard g(&h->lock);
  pthread_t self = vcEnterCodecCall();
  uint64_t t0, t1;
  vcGetThreadCpuTime(&h->meter, &t0, self);
  h->control.WorkerCpuTime = 0;
  if (!h->open) return NORVAN_VC_ERR_STATE;
  if (size) *size = 0;
  h->control.FrameTypeRequest = frameTypeRequest;
  h->control.ReferenceControl = referenceControl;
  uint32_t ts;
  if (timestamp) {
    ts = *timestamp;
  } else {
    uint32_t base = h->params.FrameRateBase ? h->params.FrameRateBase : 1;
    ts = h->frameCounter ? h->lastTimestamp + h->params.FrameRate * 1000 / base : 0;
  }
  NORVAN_VC_SFrameRecord rec;
  memset(&rec, 0, sizeof(rec));
  rec.Timestamp = ts;
  uint32_t result = NORVAN_VC_OK;
  if (picture) {
    // Copies pointers and pitches only; the later steps get this copy, so the caller's record
    // stays as it was.
    rec.Picture = *picture;
    if (h->state & 1) vcSourceConverterConvert(&h->converter, &rec.Picture);
    const uint32_t sw = h->source.Width ? h->source.Width : uint32_t(h->settings.FrameWidth);
    const uint32_t sh = h->source.Height ? h->source.Height : uint32_t(h->settings.FrameHeight);
    // Bit 0 wins: with both bits set only the line blend runs.
    if (h->prefilter & 1) {
      vcLineBlend(sw, sh, rec.Picture.Pitch[0], rec.Picture.Plane[0]);
    } else if (h->prefilter & 2) {
      // One byte per source column, so the buffer changes only with the source width, say from 640
      // to 1280 bytes. If it cannot be had, the frame is not encoded.
      if (h->rowBufferSize != sw) {
        void* b = vcRealloc(h->rowBuffer, sw, 2);
        if (!b) result = NORVAN_VC_ERR_MEMORY;
        else h->rowBuffer = static_cast<uint8_t*>(b), h->rowBufferSize = sw;
      }
      if (result == NORVAN_VC_OK) vcAdaptiveVerticalFilter(sw, sh, rec.Picture.Pitch[0], rec.Picture.Plane[0], h->rowBuffer);
    }
    if (result == NORVAN_VC_OK && (h->state & 2)) vcScalerRun(&h->scaler, &rec.Picture);
  }
  if (result == NORVAN_VC_OK) {
    int32_t n = h->ops->Encode(h->instance, picture ? &rec : nullptr, output, capacity, &h->control);
    // Zero bytes is a success and is counted. On failure *size stays 0 and the frame counter does
    // not move.
    if (n < 0) {
      result = NORVAN_VC_ERR_FAIL;
    } else {
      if (size) *size = uint32_t(n);
      // Read back from the record, which the codec may have changed. For a null picture it saw no
      // record, so both flags become 0.
      h->lastKey = rec.FrameType == 1;
      h->lastDropped = rec.FrameType == 4;
      h->lastTimestamp = rec.Timestamp;
      if (h->lastKey) {
        h->stats.LastKeyFrameTimestamp = rec.Timestamp;
        // Index of the key frame, counted from 0 at open, hence taken before the counter moves on.
        h->stats.KeyFrameInfo = h->frameCounter;
      }
      // The rate if each frame had this size: 1000 bytes at 30/1 frames per second give 240000
      // bits per second. FrameRateBase is not 0, as SetVideoEncoderParam refuses that.
      h->stats.BitRate = uint32_t(h->params.FrameRate * uint32_t(n) * 8u / h->params.FrameRateBase);
      ++h->frameCounter;
      const NORVAN_VC_SPacketizerOps* pk = h->descriptor->PacketizerOps;
      // Output under 5 bytes is not packetized, nor that of a codec which sends packets itself. pk
      // needs no test, since a payloader exists only with one.
      if (n >= 5 && h->payloader && !pk->CodecPacketizes)
        pk->Packetize(h->payloader, output, uint32_t(n), rec.Timestamp, h->lastKey);
    }
  }
  vcGetThreadCpuTime(&h->meter, &t1, self);
  // The calling thread's clock does not include other threads, so the codec reports their time
  // through control.
  h->stats.CpuTimeLast = (t1 - t0) + h->control.WorkerCpuTime;
  h->stats.CpuTimeTotal += h->stats.CpuTimeLast;
  return result;
}

uint32_t NORVAN_VC_EncodeVideoFrame(NORVAN_VC_HVideoEncoder h, uint8_t* output, uint32_t capacity, uint32_t* size,
                                    const NORVAN_VC_SPicture* picture, uint32_t forceIntra, const uint32_t* ts) {
  // A frame type request of -1 asks for an intra frame; 0 makes no request.
  return NORVAN_VC_EncodeVideoFrameEx(h, output, capacity, size, picture, forceIntra ? -1 : 0, 0, ts);
}

uint32_t NORVAN_VC_GetVideoEncoderFrameInfoEx(NORVAN_VC_HVideoEncoder h, uint32_t* timestamp, uint32_t* keyFrame,
                                              uint32_t* dropped) {
  if (!h) return NORVAN_VC_ERR_HANDLE;
  if (!timestamp || !keyFrame) return NORVAN_VC_ERR_ARGUMENT;
  vcLockGuard g(&h->lock);
  *timestamp = h->lastTimestamp;
  *keyFrame = h->lastKey;
  // Only this output may be null.
  if (dropped) *dropped = h->lastDropped;
  return NORVAN_VC_OK;
}

uint32_t NORVAN_VC_GetVideoEncoderStatistics(NORVAN_VC_HVideoEncoder h, NORVAN_VC_SStatistics* out) {
  if (!h) return NORVAN_VC_ERR_HANDLE;
  if (!out) return NORVAN_VC_ERR_ARGUMENT;
  vcLockGuard g(&h->lock);
  *out = h->stats;
  return NORVAN_VC_OK;
}

uint32_t NORVAN_VC_GetVideoEncoderPrefilterSettings(NORVAN_VC_HVideoEncoder h, uint32_t* flags) {
  if (!h) return NORVAN_VC_ERR_HANDLE;
  if (!flags) return NORVAN_VC_ERR_ARGUMENT;
  vcLockGuard g(&h->lock);
  *flags = h->prefilter;
  return NORVAN_VC_OK;
}

uint32_t NORVAN_VC_SetVideoEncoderPrefilterSettings(NORVAN_VC_HVideoEncoder h, const uint32_t* flags) {
  if (!h) return NORVAN_VC_ERR_HANDLE;
  if (!flags) return NORVAN_VC_ERR_ARGUMENT;
  vcLockGuard g(&h->lock);
  // Stored as given and used from the next frame on; encode looks at bits 0 and 1 only.
  h->prefilter = *flags;
  return NORVAN_VC_OK;
}

}  // extern "C"

// out must point at what vcX264InstanceParams fills, as void* carries no type. A closed encoder
// has no instance and another codec's would be misread, hence both checks, made under the lock so
// that a close cannot come in between.
bool vcX264EncoderParams(NORVAN_VC_SVideoEncoder* h, void* out) {
  if (!h || !out) return false;
  vcLockGuard g(&h->lock);
  if (!h->open || !IsH264(h)) return false;
  return vcX264InstanceParams(h->instance, out);
}

bool vcVp8EncoderConfig(NORVAN_VC_SVideoEncoder* h, void* out) {
  if (!h || !out) return false;
  vcLockGuard g(&h->lock);
  // Comparing the operation table shows that the instance is of the kind vcVp8InstanceConfig
  // expects.
  if (!h->open || h->ops != &kVp8EncoderOps) return false;
  return vcVp8InstanceConfig(h->instance, out);
}
