/*
 * Serves codec descriptions and codec objects from one map keyed by codec type. The map starts
 * with pointers to the static rows; a registered description is copied into a list, and the map
 * then points at that copy. Creating a codec looks up its type under the lock and runs the factory
 * stored in the row, which receives the row itself. The free functions need no manager: they read
 * the static table, pick library descriptors by kind, name types for log lines and fit frame
 * sizes.
 */
#include "engine/media/video/codec/video_codec_manager.h"

#include <string.h>
#include <strings.h>

#include "engine/base/log/engine_log.h"
#include "engine/media/video/codec/video_encoder_object.h"
#include "engine/media/video/decoder/nv_vdec.h"
#include "engine/media/video/encoder/nv_venc.h"
#include "engine/media/video/layered/svc_dec.h"
#include "engine/media/video/layered/svc_enc.h"

namespace {

// The factory pointer types have no argument for a kind, so the template fixes it at compile time
// and each kind gets its own plain function that a table row can hold.
template <uint32_t kKind>
bool MakeNvVEnc(tiVideoEncoder** object, const tVideoCodecInfo* info, tElapsedTimer* clock, tLog* log) {
  return NvVEnc_Create(object, info, clock, log, kKind);
}

template <uint32_t kKind>
bool MakeNvVDec(tiVideoDecoder** object, const tVideoCodecInfo* info, tElapsedTimer* clock,
                tLog* log) {
  return NvVDec_Create(object, info, clock, log, kKind);
}

template <uint32_t kKind>
bool MakeSVCEnc(tiVideoEncoder** object, const tVideoCodecInfo* info, tElapsedTimer* clock, tLog* log) {
  // SVCEnc_Create takes no row, so the row is set through the interface afterwards. That is only
  // possible once creation has succeeded, because *object is dereferenced here.
  if (!SVCEnc_Create(object, kKind, clock, log)) return false;
  (*object)->SetCodecInfo(info);
  return true;
}

template <uint32_t kKind>
bool MakeSVCDec(tiVideoDecoder** object, const tVideoCodecInfo* info, tElapsedTimer* clock, tLog* log) {
  if (!SVCDec_Create(object, kKind, clock, log)) return false;
  (*object)->SetCodecInfo(info);
  return true;
}

// Several types may share one kind: CT_VIDEO_H264_1 to CT_VIDEO_H264_4 make the same H.264 objects
// as CT_VIDEO_N264 and differ only in type, payload type (60 to 63) and name. The row passed to
// the factory is what tells such objects apart.
const tVideoCodecInfo kBuiltIn[] = {
    {CT_VIDEO_N263, 40, "NORVAN H.263+", MakeNvVEnc<kVideoKindH263Plus>,
     MakeNvVDec<kVideoKindH263Plus>, nullptr},
    {CT_VIDEO_N263_RFC2190, 34, "NORVAN H.263", MakeNvVEnc<kVideoKindH263Rfc2190>,
     MakeNvVDec<kVideoKindH263Rfc2190>, nullptr},
    {CT_VIDEO_N264, 35, "NORVAN H.264", MakeNvVEnc<kVideoKindH264>, MakeNvVDec<kVideoKindH264>,
     nullptr},
    {CT_VIDEO_H264_1, 60, "NORVAN H.264#1", MakeNvVEnc<kVideoKindH264>, MakeNvVDec<kVideoKindH264>,
     nullptr},
    {CT_VIDEO_H264_2, 61, "NORVAN H.264#2", MakeNvVEnc<kVideoKindH264>, MakeNvVDec<kVideoKindH264>,
     nullptr},
    {CT_VIDEO_H264_3, 62, "NORVAN H.264#3", MakeNvVEnc<kVideoKindH264>, MakeNvVDec<kVideoKindH264>,
     nullptr},
    {CT_VIDEO_H264_4, 63, "NORVAN H.264#4", MakeNvVEnc<kVideoKindH264>, MakeNvVDec<kVideoKindH264>,
     nullptr},
    {CT_VIDEO_VP8, 45, "VP8", MakeNvVEnc<kVideoKindVP8>, MakeNvVDec<kVideoKindVP8>, nullptr},
    {CT_VIDEO_ZSVC_H264, 43, "NORVAN H.264 SVC", MakeSVCEnc<kVideoKindH264>, MakeSVCDec<kVideoKindH264>,
     nullptr},
    {CT_VIDEO_ZSVC_VP8, 46, "NORVAN VP8 SVC", MakeSVCEnc<kVideoKindVP8>, MakeSVCDec<kVideoKindVP8>, nullptr},
};

// Searches the static table and not a manager's map, so Register and Unregister never change its
// answer.
const tVideoCodecInfo* Row(uint32_t type) {
  for (const tVideoCodecInfo& r : kBuiltIn)
    if (r.codecType == type) return &r;
  return nullptr;
}

// Each m_map entry points either into kBuiltIn or at a node of m_list, and only the latter is
// owned here. The mutex is recursive, so a factory that calls back into the manager on the same
// thread does not deadlock.
class tVideoCodecManagerImpl : public tiVideoCodecManager {
 public:
  tVideoCodecManagerImpl() {
    for (const tVideoCodecInfo& r : kBuiltIn) m_map[r.codecType] = &r;
  }
  // Ends the life of the object that CreateVideoCodecManager allocated with new; the pointer must
  // not be used afterwards.
  void Destroy() override { delete this; }

  bool Register(const tVideoCodecInfo* info) override {
    if (!info) return false;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // An existing description is not replaced. To put another one in place of a built-in type,
    // that type has to be unregistered first.
    if (m_map.count(info->codecType)) return false;
    // The record is copied but the name it points to is not, so that string must outlive the
    // registration. A list keeps its nodes at fixed addresses; a vector could move them when it
    // grows and leave m_map dangling.
    m_list.push_back(*info);
    m_map[info->codecType] = &m_list.back();
    return true;
  }
  void Unregister(uint32_t type) override {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // The map entry goes before the list node it may point at. For a built-in type the loop below
    // finds nothing, and the static row merely becomes unreachable through this manager.
    if (!m_map.erase(type)) return;
    for (auto it = m_list.begin(); it != m_list.end(); ++it)
      if (it->codecType == type) {
        m_list.erase(it);
        break;
      }
  }
  uint32_t GetCount() override { return uint32_t(m_map.size()); }
  uint32_t GetByIndex(uint32_t index, tVideoCodecInfo* out) override {
    if (index >= m_map.size()) return 0;
    auto it = m_map.begin();
    // Map iterators move one step at a time, so the cost grows with the index. An index is also
    // not a lasting handle: registering a lower type shifts the ones after it.
    std::advance(it, index);
    Copy(it->first, it->second, out);
    return it->first;
  }
  uint32_t FindByName(const char* name, tVideoCodecInfo* out) override {
    if (!name) return 0;
    // The walk runs in ascending type order, so the lowest type wins when two rows share a name.
    // Rows without a name are passed over.
    for (const auto& [type, info] : m_map)
      if (info->name && strcasecmp(info->name, name) == 0) {
        Copy(type, info, out);
        return type;
      }
    return 0;
  }
  bool GetByType(uint32_t type, tVideoCodecInfo* out) override {
    // Type 0 stands for no codec: it succeeds with a cleared record and needs no lookup.
    if (type == 0) {
      if (out) memset(out, 0, sizeof *out);
      return true;
    }
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    auto it = m_map.find(type);
    if (it == m_map.end()) return false;
    // With a null out the call is a plain test of whether the type is known.
    if (out) *out = *it->second;
    return true;
  }
  bool CreateEncoder(uint32_t type, tElapsedTimer* clock, tLog* log,
                     tiVideoEncoder** object) override {
    return Create(type, &tVideoCodecInfo::encoderFactory, clock, log, object);
  }
  bool CreateDecoder(uint32_t type, tElapsedTimer* clock, tLog* log,
                     tiVideoDecoder** object) override {
    return Create(type, &tVideoCodecInfo::decoderFactory, clock, log, object);
  }

 private:
  // The member pointer chooses the encoder or decoder factory, so both directions share one lookup
  // and one way to fail. The lock is held until the factory returns, which keeps another thread
  // from unregistering the row in use.
  template <class Factory, class Object>
  bool Create(uint32_t type, Factory tVideoCodecInfo::*factory, tElapsedTimer* clock, tLog* log,
              Object** object) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    auto it = m_map.find(type);
    if (it == m_map.end()) return Fail(log, "tVideoCodecManagerImpl::Create: codec not found");
    const Factory make = it->second->*factory;
    // A row may lack one of its factories; asking for that direction fails just like a factory
    // that returns false.
    if (!make || !make(object, it->second, clock, log))
      return Fail(log, "tVideoCodecManagerImpl::Create: codec creation failed");
    return true;
  }
  // Returns false so that a caller can log and leave in one statement. A null log is accepted.
  static bool Fail(tLog* log, const char* text) {
    if (log) log->Print(1, "%s", text);
    return false;
  }
  // A null out is allowed, which lets the lookups return just the type. Type 0 yields a cleared
  // record, matching GetByType.
  static void Copy(uint32_t type, const tVideoCodecInfo* info, tVideoCodecInfo* out) {
    if (!out) return;
    if (type == 0)
      memset(out, 0, sizeof *out);
    else
      *out = *info;
  }

  std::recursive_mutex m_lock;
  std::list<tVideoCodecInfo> m_list;
  std::map<uint32_t, const tVideoCodecInfo*> m_map;
};

}  // namespace

tiVideoCodecManager* CreateVideoCodecManager() { return new tVideoCodecManagerImpl; }

const tVideoCodecInfo* VideoCodec_BuiltInRows(uint32_t* count) {
  if (count) *count = sizeof kBuiltIn / sizeof kBuiltIn[0];
  return kBuiltIn;
}

// Only the four plain kinds have descriptors. The layered kinds give null here, although
// GetDefaultVideoCodecInfo has rows for them.
const NORVAN_VC_SCodecDescriptor* GetVideoEncoderDescriptor(uint32_t kind) {
  switch (kind) {
    case kVideoKindH263Plus:
      return NORVAN_VC_GetH263PlusEncoderDescriptor();
    case kVideoKindH263Rfc2190:
      return NORVAN_VC_GetH263Rfc2190EncoderDescriptor();
    case kVideoKindVP8:
      return NORVAN_VC_GetVP8EncoderDescriptor();
    case kVideoKindH264:
      return NORVAN_VC_GetH264EncoderDescriptor();
  }
  return nullptr;
}

const NORVAN_VC_SCodecDescriptor* GetVideoDecoderDescriptor(uint32_t kind) {
  switch (kind) {
    case kVideoKindH263Plus:
      return NORVAN_VC_GetH263PlusDecoderDescriptor();
    case kVideoKindH263Rfc2190:
      return NORVAN_VC_GetH263Rfc2190DecoderDescriptor();
    case kVideoKindVP8:
      return NORVAN_VC_GetVP8DecoderDescriptor();
    case kVideoKindH264:
      return NORVAN_VC_GetH264DecoderDescriptor();
  }
  return nullptr;
}

// The kind alone cannot tell the numbered H.264 types apart, so kVideoKindH264 reports the
// CT_VIDEO_N264 row.
const tVideoCodecInfo* GetDefaultVideoCodecInfo(uint32_t kind) {
  switch (kind) {
    case kVideoKindH263Plus:
      return Row(CT_VIDEO_N263);
    case kVideoKindH263Rfc2190:
      return Row(CT_VIDEO_N263_RFC2190);
    case kVideoKindVP8:
      return Row(CT_VIDEO_VP8);
    case kVideoKindH264:
      return Row(CT_VIDEO_N264);
    case kVideoKindLayeredH264:
      return Row(CT_VIDEO_ZSVC_H264);
    case kVideoKindLayeredVP8:
      return Row(CT_VIDEO_ZSVC_VP8);
  }
  return nullptr;
}

// Never returns null: an unknown value gives "CT_INVALID", so the result can go straight into a
// format string.
const char* VideoCodec_TypeName(uint32_t type) {
  static const struct {
    uint32_t type;
    const char* name;
  } kNames[] = {
      {0x10001, "NRV_STAT"},
      {0x20001, "NRV_FEC"},
      {0x30001, "CT_G711_ALAW"},
      {0x30002, "CT_G711WB_ALAW"},
      {0x30003, "CT_G711_ULAW"},
      {0x30004, "CT_G711WB_ULAW"},
      {0x30005, "CT_G722_64"},
      {0x30006, "CT_G722_56"},
      {0x30007, "CT_G722_48"},
      {0x30008, "CT_G723_1"},
      {0x30009, "CT_G726_40"},
      {0x3000a, "CT_G726_32"},
      {0x3000b, "CT_G726_24"},
      {0x3000c, "CT_G726_16"},
      {0x3000d, "CT_G728"},
      {0x3000e, "CT_G729"},
      {0x3000f, "CT_GSM_FR"},
      {0x30010, "CT_AMR_NB"},
      {0x30011, "CT_AMR_NB_BE"},
      {0x30012, "CT_AMR_WB"},
      {0x30013, "CT_AMR_WB_BE"},
      {0x30015, "CT_DTMF"},
      {0x30016, "CT_REDUNDANT"},
      {0x30017, "CT_QXTR_V2_5"},
      {0x30018, "CT_ILBC"},
      {0x30019, "CT_SPEEX_NB"},
      {0x3001a, "CT_SPEEX_WB"},
      {0x3001b, "CT_SILK_NB"},
      {0x3001c, "CT_SILK_WB"},
      {0x30020, "CT_AAC"},
      {0x30022, "CT_MP3"},
      {0x30023, "CT_WMA"},
      {0x30024, "CT_OPUS"},
      {0x30400, "CT_USER"},
      {0x40002, "CT_VIDEO_N263_RFC2190"},
      {0x40003, "CT_VIDEO_N263"},
      {0x40004, "CT_VIDEO_N264"},
      {0x40005, "CT_VIDEO_H265"},
      {0x40006, "CT_VIDEO_NMPEG4"},
      {0x40007, "CT_VIDEO_VP8"},
      {0x4000a, "CT_VIDEO_ZSVC_H264"},
      {0x4000b, "CT_VIDEO_ZSVC_VP8"},
      {0x40104, "CT_VIDEO_H264_1"},
      {0x40204, "CT_VIDEO_H264_2"},
      {0x40304, "CT_VIDEO_H264_3"},
      {0x40404, "CT_VIDEO_H264_4"},
  };
  for (const auto& n : kNames)
    if (n.type == type) return n.name;
  return "CT_INVALID";
}

namespace {

// Rounds up to a multiple of 16: 1080 becomes 1088, while 176 stays as it is.
uint32_t Align16(uint32_t v) { return (v + 15) & ~15u; }
uint32_t AlignEven(uint32_t v) { return (v + 1) & ~1u; }

// Picks the largest of five standard sizes that fits inside the picture in both directions, so
// 1280x720 gives 704x576 and 640x480 gives 352x288. Anything too small for the others gets 128x96,
// even when the picture itself is smaller.
void FitStandard(uint32_t w, uint32_t h, uint32_t* ow, uint32_t* oh) {
  auto set = [&](uint32_t a, uint32_t b) { *ow = a, *oh = b; };
  if (w >= 1408 && h >= 1152) return set(1408, 1152);
  if (w < 704) {
    if (w >= 352) return h >= 288 ? set(352, 288) : h >= 144 ? set(176, 144) : set(128, 96);
    if (w >= 176) return h >= 144 ? set(176, 144) : set(128, 96);
    return set(128, 96);
  }
  if (h >= 576) return set(704, 576);
  if (h >= 288) return set(352, 288);
  if (h >= 144) return set(176, 144);
  set(128, 96);
}

}  // namespace

bool FitFrameSizeToCodec(uint32_t type, uint32_t w, uint32_t h, uint32_t* ow, uint32_t* oh) {
  uint32_t fw = w, fh = h;
  // A zero width or height skips all fitting and is reported as taken unchanged.
  if (w && h) {
    if (type == CT_VIDEO_N263_RFC2190) {
      FitStandard(w, h, &fw, &fh);
    } else if (type == CT_VIDEO_N263) {
      // Within 2048x1152 each side is only aligned, so 1920x1080 becomes 1920x1088. Larger
      // pictures are scaled to the bound they exceed most; the cross products compare aspect
      // ratios without dividing, in 64 bits so they cannot overflow. For 2560x1080 the width
      // binds, giving 2048x864.
      if (w <= 2048 && h <= 1152) fw = Align16(w), fh = Align16(h);
      else if (uint64_t(h) * 2048 < uint64_t(w) * 1152) fw = 2048, fh = Align16(uint32_t(uint64_t(h) * 2048 / w));
      else fw = Align16(uint32_t(uint64_t(w) * 1152 / h)), fh = 1152;
    } else if ((type & 0xFF00FF) == 0x40004 || type == CT_VIDEO_VP8 || type == CT_VIDEO_ZSVC_H264 ||
               type == CT_VIDEO_ZSVC_VP8 || type == 0x40014) {
      // The mask in the condition ignores bits 8 to 15, so 0x40104 to 0x40404 match along with
      // 0x40004. Scaling works as above with larger bounds: 5120x2160 becomes 4096x1728.
      if (w > 4096 || h > 2304) {
        if (uint64_t(h) * 4096 < uint64_t(w) * 2304) fw = 4096, fh = uint32_t(uint64_t(h) * 4096 / w);
        else fw = uint32_t(uint64_t(w) * 2304 / h), fh = 2304;
      }
      // Applies to sizes within the bounds too: 853x480 becomes 854x480, and the function returns
      // false.
      fw = AlignEven(fw), fh = AlignEven(fh);
    }
  }
  // Types matched by no branch arrive here with their size untouched. Both outputs may be null
  // when only the answer matters.
  if (ow) *ow = fw;
  if (oh) *oh = fh;
  return fw == w && fh == h;
}
