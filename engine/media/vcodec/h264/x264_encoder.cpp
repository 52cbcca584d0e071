/*
 * Drives x264 behind the codec's table of encoder operations. Open just records the settings; the
 * first SetParams builds a parameter record and opens x264, and later calls reconfigure the
 * running encoder. Encode hands over one picture, or drains delayed ones when given none, and
 * copies the resulting NAL units to the caller's buffer. The Instance ties these together: it
 * holds the last accepted record, from which a chroma change reopens the encoder, and the count
 * that decides which pictures may be dropped from the references.
 */
#include "engine/media/vcodec/h264/x264_encoder.h"

#include <limits.h>
#include <string.h>

extern "C" {
#include <x264.h>
}

#include "engine/media/vcodec/codec/vc_base.h"
#include "engine/media/vcodec/h264/h264_rtp.h"

namespace {

// encoder stays null until SetParams succeeds, and Encode refuses to run before that. pic borrows
// the plane pointers of the record given to Encode.
struct Instance {
  x264_param_t param;
  x264_t* encoder;
  int opened;  // kbit/s: the average rate x264 was opened with
  x264_picture_t pic;
  uint32_t cpu;
  uint32_t options;
  NORVAN_VC_SCpuMeter* meter;
  int32_t width, height, threads, maxPacket;
  int csp;
  // Every coded picture is a reference: its frame_num is the count since
  // the last IDR picture, modulo 2^frameNumBits (from that picture's SPS).
  uint32_t frameNumBits, sinceIdr;
};

// The order matters: vcX264TuneString uses the caller's number minus one as the index, and treats
// entries 6 and 7 specially.
const char* const kTunes[] = {"film", "animation", "grain", "stillimage", "psnr", "ssim", "fastdecode",
                              "zerolatency"};

// Used just when no named preset is chosen, because a preset brings its own analysis settings.
void ApplyOptionFlags(x264_param_t* p, uint32_t o) {
  p->b_cpu_independent = 1;
  p->i_bframe = 0;
  p->i_frame_reference = (o & 0x200) ? 1 : 16;
  p->b_deblocking_filter = (o & 0x400) ? 1 : 0;
  uint32_t part = 0;
  if (o & 0x800) part |= X264_ANALYSE_I4x4;
  if (o & 0x1000) part |= X264_ANALYSE_I8x8;
  if (o & 0x2000) part |= X264_ANALYSE_PSUB16x16;
  if (o & 0x4000) part |= X264_ANALYSE_PSUB8x8;
  if (o & 0x8000) part |= X264_ANALYSE_BSUB16x16;
  p->analyse.intra = part & (X264_ANALYSE_I4x4 | X264_ANALYSE_I8x8);
  p->analyse.inter = part;
  // The higher flag wins when both are set.
  p->analyse.i_subpel_refine = (o & 0x20000) ? 5 : ((o & 0x10000) ? 2 : 0);
}

// Switches off tools outside the Baseline profile. It must run after the preset, which may turn
// them on, and before the profile flags in Build, which may turn CABAC on again.
void Baseline(x264_param_t* p) {
  p->analyse.b_transform_8x8 = 0;
  p->b_cabac = 0;
  p->i_cqm_preset = X264_CQM_FLAT;
  p->psz_cqm_file = nullptr;
  p->i_bframe = 0;
  p->b_interlaced = 0;
  p->b_fake_interlaced = 0;
}

// Builds the x264 record for the instance's settings and the parameters.
void Build(Instance* in, const NORVAN_VC_SVideoEncoderParam* prm, uint32_t o, x264_param_t* p) {
  const NORVAN_VC_SH264EncoderParams* b = static_cast<const NORVAN_VC_SH264EncoderParams*>(prm->pCodecSpecificParams);
  int preset = b ? b->H264_PerformancePreset : 0;
  char tunes[96];
  if (b) vcX264TuneString(b->H264_SourceTypePreset, tunes, sizeof(tunes));
  else strcpy(tunes, "zerolatency");
  // Presets 1 to 10 map to x264's names 0 to 9. Other values, or missing codec parameters, leave
  // the name null, so x264's defaults are used and then adjusted by the option flags and the
  // profile.
  const char* presetName = (preset >= 1 && preset <= 10) ? x264_preset_names[preset - 1] : nullptr;
  x264_param_default_preset(p, presetName, tunes[0] ? tunes : nullptr);
  if (!presetName) {
    ApplyOptionFlags(p, o);
    p->analyse.b_psy = 0;
    switch (prm->eProfile) {
      case 0:
      case 1:
        p->i_bframe_adaptive = 1;
        p->analyse.i_direct_mv_pred = X264_DIRECT_PRED_TEMPORAL;
        p->analyse.b_chroma_me = 1;
        p->analyse.i_me_method = X264_ME_HEX;
        // Replaces the refinement chosen by ApplyOptionFlags: with 0x20000 set, profile 0 gets 7
        // and profile 1 gets 5.
        if (o & 0x20000) p->analyse.i_subpel_refine = prm->eProfile == 0 ? 7 : 5;
        else if (o & 0x10000) p->analyse.i_subpel_refine = 2;
        break;
      case 2:
        p->i_bframe_adaptive = 1;
        p->analyse.i_direct_mv_pred = X264_DIRECT_PRED_TEMPORAL;
        p->analyse.b_chroma_me = 1;
        p->analyse.i_me_method = X264_ME_DIA;
        break;
      case 3:
      case 4:
        p->i_bframe_adaptive = 0;
        p->analyse.i_direct_mv_pred = X264_DIRECT_PRED_NONE;
        p->analyse.b_chroma_me = 0;
        p->analyse.i_me_method = X264_ME_DIA;
        if (prm->eProfile == 4) {
          p->analyse.i_me_range = 8;
          p->analyse.i_subpel_refine = 0;
          p->analyse.b_mixed_references = 0;
          p->analyse.b_weighted_bipred = 0;
        }
        break;
      default:
        break;
    }
  }
  // Repeated here because the preset path does not go through ApplyOptionFlags.
  p->b_cpu_independent = 1;
  p->i_width = in->width;
  p->i_height = in->height;
  p->i_csp = in->csp;
  p->i_threads = in->threads;
  if (o & 0x80000) p->i_slice_max_size = in->maxPacket;
  // A GOP size of 0 leaves the key frame interval practically unlimited. With scene cut detection
  // off as well, later IDR pictures then come from requests.
  p->i_keyint_max = prm->GOPSize ? int(prm->GOPSize) : INT_MAX;
  p->i_scenecut_threshold = 0;
  p->rc.i_rc_method = X264_RC_ABR;
  p->rc.f_rate_tolerance = 0.1f;
  // x264 counts in kbit/s. 1000000 bit/s gives an average of 1000 and a peak of 1100.
  p->rc.i_bitrate = int(prm->BitRate / 1000);
  p->rc.i_vbv_max_bitrate = int(float(p->rc.i_bitrate) * 1.1f);
  p->rc.i_vbv_buffer_size = int(prm->eRC_BufferSizeInBits / 1000);
  p->rc.i_qp_min = int(prm->QuantMin);
  p->rc.i_qp_max = int(prm->QuantMax);
  p->i_fps_num = prm->FrameRate;
  p->i_fps_den = prm->FrameRateBase;
  p->i_timebase_num = p->i_timebase_den = 0;
  p->i_slice_count = 1;
  // An explicit slice size overrides the packet size set above.
  if (b && b->H264_MaxSliceSize > 0) p->i_slice_max_size = b->H264_MaxSliceSize;
  Baseline(p);
  p->analyse.i_trellis = 0;
  p->rc.i_qp_step = 3;
  p->rc.f_vbv_buffer_init = 0.5f;
  p->rc.f_qcompress = 0.5f;
  p->b_tff = 1;
  p->analyse.i_weighted_pred = X264_WEIGHTP_NONE;
  // Bit 2 turns CABAC on, 8 selects smart and 4 simple weighted prediction. Flags of 10 therefore
  // give CABAC with smart weighting.
  if (b && b->H264_ProfileFlags) {
    p->b_cabac = (b->H264_ProfileFlags >> 1) & 1;
    p->analyse.i_weighted_pred = (b->H264_ProfileFlags & 8)   ? X264_WEIGHTP_SMART
                                 : (b->H264_ProfileFlags & 4) ? X264_WEIGHTP_SIMPLE
                                                              : X264_WEIGHTP_NONE;
    if (b->H264_ProfileFlags & 16) {
      // Constant quantizer 0 replaces the average rate, and the rate adjustment in SetParams then
      // no longer applies.
      p->rc.i_rc_method = X264_RC_CQP;
      p->rc.i_qp_constant = 0;
    }
  }
  // Time stamps are the caller's: rate control counts frames, not stamps.
  p->b_vfr_input = b ? 0 : 1;
  p->analyse.b_psnr = 0;
  p->analyse.b_ssim = 0;
  // Threads share the slices of one picture instead of working on several pictures. Together with
  // no B pictures and no lookahead, this avoids holding pictures back.
  p->b_sliced_threads = 1;
  p->i_sync_lookahead = 0;
  p->i_bframe = 0;
  p->rc.b_mb_tree = 0;
  p->rc.i_lookahead = 0;
  // Room for the picture before a droppable one, which the next refers to.
  if (p->i_dpb_size < 2) p->i_dpb_size = 2;
  p->b_annexb = 1;
  // Parameter sets are written with each key frame; Encode relies on this to read the frame_num
  // length from an IDR picture's own output.
  p->b_repeat_headers = 1;
  p->i_log_level = X264_LOG_NONE;
}

void InitParams(void* block) {
  auto* b = static_cast<NORVAN_VC_SH264EncoderParams*>(block);
  memset(b, 0, sizeof(*b));
  b->FMO_SliceGroupsCount = 1;
}

// Gives the size of the instance block, or 0 to refuse a frame that is too large.
int32_t CheckSettings(uint32_t, const NORVAN_VC_SVideoEncoderSettings* s) {
  return vcX264FrameFits(s->FrameWidth, s->FrameHeight) ? int32_t(sizeof(Instance)) : 0;
}

int32_t Open(void* instance, const NORVAN_VC_SOpenContext* ctx, const NORVAN_VC_SVideoEncoderSettings* s) {
  Instance* in = static_cast<Instance*>(instance);
  in->cpu = ctx ? ctx->CpuFeatures : 0;
  in->meter = ctx ? ctx->Meter : nullptr;
  in->options = s->OptionFlags;
  in->width = s->FrameWidth;
  in->height = s->FrameHeight;
  in->maxPacket = s->RTPPacketMaxSizeBytes;
  // Zero or a negative number means one thread, and more than six are cut to six.
  int t = s->MaxThreadNumber <= 0 ? 1 : s->MaxThreadNumber;
  in->threads = t > 6 ? 6 : t;
  in->csp = X264_CSP_I420;
  // Cleared because SetParams, Encode and Close test this pointer to learn whether x264 is open.
  in->encoder = nullptr;
  return 1;
}

int32_t SetParams(void* instance, const NORVAN_VC_SVideoEncoderParam* prm, uint32_t o) {
  Instance* in = static_cast<Instance*>(instance);
  x264_param_t p;
  Build(in, prm, o, &p);
  if (!in->encoder) {
    x264_t* e = x264_encoder_open(&p);
    if (!e) return 0;
    in->encoder = e;
    in->opened = p.rc.i_bitrate;
    in->param = p;
    return 1;
  }
  // x264 keeps the average it was opened with; a lower rate is the VBV's
  // to hold, at that rate.
  if (p.rc.i_rc_method == X264_RC_ABR && p.rc.i_bitrate < in->opened)
    p.rc.i_vbv_max_bitrate = p.rc.i_bitrate;
  // A refused change leaves the stored record at the last one that was accepted.
  if (x264_encoder_reconfig(in->encoder, &p) < 0) return 0;
  in->param = p;
  return 1;
}

int32_t Close(void* instance) {
  Instance* in = static_cast<Instance*>(instance);
  if (in->encoder) x264_encoder_close(in->encoder);
  in->encoder = nullptr;
  return 1;
}

int32_t UpdateSourceFormat(void* instance, int32_t chroma) {
  Instance* in = static_cast<Instance*>(instance);
  int csp = chroma == 2 ? X264_CSP_I444 : (chroma == 1 ? X264_CSP_I422 : X264_CSP_I420);
  if (csp == in->csp) return 1;
  in->csp = csp;
  // Without an encoder the new format is just remembered, and Build picks it up when SetParams
  // opens one.
  if (!in->encoder) return 1;
  // A change of chroma format needs a fresh encoder.
  x264_param_t p = in->param;
  p.i_csp = csp;
  // The new encoder is opened before the old one is closed, so a failure leaves the old one
  // running.
  x264_t* e = x264_encoder_open(&p);
  if (!e) return 0;
  x264_encoder_close(in->encoder);
  in->encoder = e;
  // The new encoder's average is the rate in the stored record, which becomes the reference for
  // later rate changes.
  in->opened = p.rc.i_bitrate;
  in->param = p;
  return 1;
}

// Returns the number of bytes written, 0 when no picture came out, or -1 on failure. A null rec
// asks for pictures x264 still holds. The record works both ways: its type and timestamp are
// inputs and are replaced by those of the coded picture.
int32_t Encode(void* instance, NORVAN_VC_SFrameRecord* rec, uint8_t* out, uint32_t capacity,
               NORVAN_VC_SFrameControl* ctl) {
  Instance* in = static_cast<Instance*>(instance);
  if (!in->encoder) return -1;
  x264_picture_t outPic;
  x264_nal_t* nals = nullptr;
  int count = 0, bytes = 0;
  bool droppable = false;
  if (rec) {
    x264_picture_init(&in->pic);
    in->pic.img.i_csp = in->param.i_csp;
    in->pic.img.i_plane = 3;
    for (int i = 0; i < 3; ++i) {
      in->pic.img.plane[i] = rec->Picture.Plane[i];
      in->pic.img.i_stride[i] = rec->Picture.Pitch[i];
    }
    in->pic.i_type = rec->FrameType;
    in->pic.i_pts = rec->Timestamp;
    if (ctl && ctl->FrameTypeRequest == -1 && (ctl->ReferenceControl == 0 || ctl->ReferenceControl == 1))
      in->pic.i_type = X264_TYPE_IDR;
    // A picture meant to be droppable is forced to type P or B, which also overrides a requested
    // key frame type.
    if (ctl && ctl->ReferenceControl == -1)
      in->pic.i_type = in->pic.i_type == X264_TYPE_BREF ? X264_TYPE_B : X264_TYPE_P;
    bytes = x264_encoder_encode(in->encoder, &nals, &count, &in->pic, &outPic);
    if (bytes < 0) return -1;
    if (count > 0) {
      if (outPic.i_type == X264_TYPE_IDR) {
        in->sinceIdr = 0;
        in->frameNumBits = 0;
        // Stops at the first parameter set that can be read. The probe leaves the value at 0 on
        // failure, and wraps below then blocks dropping until a later IDR picture supplies a
        // length.
        for (int i = 0; i < count && !in->frameNumBits; ++i)
          if (nals[i].i_type == NAL_SPS)
            vcProbeH264FrameNumBits(nals[i].p_payload, uint32_t(nals[i].i_payload), &in->frameNumBits);
      } else {
        ++in->sinceIdr;
      }
    }
    // x264 codes no P picture without a reference: a droppable one is taken
    // out of the references once coded, so later pictures skip it. Not the
    // one at frame_num 0 (nor any before the frame_num length is known):
    // libavcodec loses its picture order over that gap and shows nothing
    // for a dozen pictures.
    const bool wraps = !in->frameNumBits || (in->sinceIdr & ((1u << in->frameNumBits) - 1)) == 0;
    // The invalidate call comes last because it changes the encoder's references; the earlier
    // tests must all hold before it runs.
    droppable = ctl && ctl->ReferenceControl == -1 && count > 0 && !IS_X264_TYPE_I(outPic.i_type) && !wraps &&
                x264_encoder_invalidate_reference(in->encoder, outPic.i_pts) == 0;
  } else {
    // Repeats until a delayed picture yields bytes or none is left, so one flush call returns at
    // most one picture.
    do {
      if (x264_encoder_delayed_frames(in->encoder) <= 0) break;
      bytes = x264_encoder_encode(in->encoder, &nals, &count, nullptr, &outPic);
      if (bytes < 0) return -1;
    } while (bytes == 0);
  }
  uint32_t total = 0;
  bool referenced = false;
  for (int i = 0; i < count; ++i) {
    // Tested before each copy. On overflow the call fails, though earlier units may already be in
    // the buffer.
    if (total + uint32_t(nals[i].i_payload) > capacity) return -1;
    memcpy(out + total, nals[i].p_payload, size_t(nals[i].i_payload));
    total += uint32_t(nals[i].i_payload);
    if (nals[i].i_ref_idc != NAL_PRIORITY_DISPOSABLE) referenced = true;
  }
  if (rec) {
    if (count > 0 && outPic.i_type == X264_TYPE_IDR) rec->FrameType = 1;
    else rec->FrameType = (count == 0 || !referenced || droppable) ? 4 : 0;
    if (count > 0) rec->Timestamp = uint32_t(outPic.i_pts);
  }
  if (ctl) ctl->WorkerCpuTime = 0;
  return int32_t(total);
}

}  // namespace

// Builds x264's comma-separated tune list from numbers starting at 1, stopping at the first one
// out of range. x264 takes one content tune, but fastdecode and zerolatency can be added to it.
// {1, 8, 2, 0, ...} gives "film,zerolatency": animation is skipped because film came first.
void vcX264TuneString(const int32_t list[10], char* out, uint32_t size) {
  out[0] = 0;
  bool otherTaken = false;
  for (int i = 0; i < 10; ++i) {
    int v = list[i];
    if (v < 1 || v > 9) break;
    int t = v - 1;
    if (t >= 8) continue;  // no such tune in this x264
    bool always = t == 6 || t == 7;
    if (!always) {
      if (otherTaken) continue;
      otherTaken = true;
    }
    if (strstr(out, kTunes[t])) continue;
    // The space left excludes the text so far and the terminating zero, which strncat adds itself.
    if (out[0]) strncat(out, ",", size - strlen(out) - 1);
    strncat(out, kTunes[t], size - strlen(out) - 1);
  }
}

// Computes the record for given settings without opening x264, using a temporary instance. out
// must point to an x264_param_t.
bool vcX264ParamsFor(const NORVAN_VC_SVideoEncoderSettings* s, const NORVAN_VC_SVideoEncoderParam* p, void* out) {
  Instance in;
  memset(&in, 0, sizeof(in));
  NORVAN_VC_SOpenContext ctx = {nullptr, nullptr, 0};
  Open(&in, &ctx, s);
  Build(&in, p, s->OptionFlags, static_cast<x264_param_t*>(out));
  return true;
}

bool vcX264InstanceParams(void* instance, void* out) {
  Instance* in = static_cast<Instance*>(instance);
  if (!in || !in->encoder || !out) return false;
  // Asks the encoder itself, so the result shows the values x264 is using and not the record that
  // was requested.
  x264_encoder_parameters(in->encoder, static_cast<x264_param_t*>(out));
  return true;
}

bool vcX264FrameFits(int32_t width, int32_t height) {
  // Sides are rounded up to 16-pixel macroblocks in 64 bits, so neither the rounding nor the
  // products overflow. A side may have up to 543 macroblocks, as 543 squared is 294849. 4096 x
  // 2304 gives 256 x 144 = 36864 and just fits.
  int64_t w = (int64_t(width) + 15) / 16, h = (int64_t(height) + 15) / 16;
  return w * w <= 294912 && h * h <= 294912 && w * h <= 36864;
}

// The entries are matched by position, so their order must follow the fields of the operations
// struct.
const NORVAN_VC_SVideoEncoderOps kX264EncoderOps = {
    sizeof(NORVAN_VC_SH264EncoderParams), 0x20C00, InitParams, CheckSettings, Open, SetParams, Close, Encode,
    UpdateSourceFormat};
