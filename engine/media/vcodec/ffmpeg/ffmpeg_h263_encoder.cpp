/*
 * Encodes YUV 4:2:0 pictures to H.263 or H.263+ through libavcodec and, when asked, cuts each
 * coded picture into RTP payloads for a callback. Opening only records the settings and picks a
 * payload path; the first SetParams builds the libavcodec context, so Encode returns -1 until one
 * has succeeded. Encode copies the coded picture to the caller's buffer, then sends it from there
 * by macroblock chunks, by whole start-code pieces, or through a separate H.263+ packetizer. The
 * payload paths report trouble through a shared failed flag, which Encode clears before each
 * picture and tests after sending. The slice check, source format and rate helpers at the end keep
 * no state.
 */
#include <math.h>
#include <string.h>

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include "engine/media/vcodec/codec/vc_base.h"
#include "engine/media/vcodec/ffmpeg/ffmpeg_codecs.h"
#include "engine/media/vcodec/h263/h263_bitstream.h"
#include "engine/media/vcodec/h263/h263_rtp.h"

namespace {

// Bits of OptionFlags. kPlus selects H.263+ even when the plain table opened the encoder; both
// bits together hand payloads to the separate packetizer.
constexpr uint32_t kModeB = 0x2000000, kPlus = 0x80000000u;

// State of one encoder. The memory must arrive zeroed: ctx, own, pts and sinceKey are read before
// anything here sets them.
struct Encoder {
  AVCodecContext* ctx;
  AVFrame* frame;
  AVPacket* pkt;
  const NORVAN_VC_SPacketizerOps* ownOps;
  void* own;
  H263PayloadSink sink;
  int32_t modeBAllowed;
  int32_t maxPayload;
  uint32_t src;
  int failed;
  int plus;
  int packetize;
  uint32_t slices;
  // The requested thread count held to 1..8. It only bounds the slice count in SetParams; the
  // libavcodec context runs one thread.
  uint32_t threadLimit;
  uint32_t options;
  int32_t width, height;
  AVRational timeBase;
  vcH263Rate rate;
  // Payload size now in force. It starts at maxPayload, and SetParams may lower it or raise it
  // again, but not past maxPayload.
  int32_t payloadTarget;
  int64_t pts;
  // Key interval (0: the first picture only) and pictures since the last key.
  uint32_t gop;
  uint32_t sinceKey;
  // Scratch for one outgoing payload; the 8 extra bytes leave room for the 4-byte mode A header or
  // the 2-byte H.263+ one.
  uint8_t packet[8 + kH263ChunkBuffer];
  // Mode B: the macroblock map of the coded picture and the packetizer it feeds.
  H263MacroblockSpot* spots;
  uint32_t spotCount;
  H263ChunkPacketizer chunks;
};

void InitParams(void*) {}

// Refuses nothing: the result is just the size of the state, and the settings are first judged in
// OpenCommon.
int32_t CheckSettings(uint32_t, const NORVAN_VC_SVideoEncoderSettings*) { return int32_t(sizeof(Encoder)); }

// A stock libavcodec takes rate control values only when the context
// opens, so the context is built at the first parameters and built again
// when the rate, frame rate or payload target changes.
bool BuildContext(Encoder* e) {
  // The old context goes first, so every failure below leaves ctx null; Encode then refuses
  // pictures and the next SetParams builds again.
  avcodec_free_context(&e->ctx);
  const AVCodec* codec = avcodec_find_encoder(e->plus ? AV_CODEC_ID_H263P : AV_CODEC_ID_H263);
  if (!codec) return false;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  if (!c) return false;
  e->ctx = c;
  const uint32_t o = e->options;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->width = e->width;
  c->height = e->height;
  c->time_base = e->timeBase;
  // Key frames are placed by Encode; the context's interval agrees where
  // libavcodec takes it, so it never puts an INTRA picture elsewhere.
  c->gop_size = e->gop >= 1 && e->gop <= 600 ? int(e->gop) : 600;
  c->qblur = 0.5f;
  c->max_b_frames = 0;
  c->thread_count = 1;
  // Without modified quantization a level stops at 127: at fine quantisers
  // the simple decision codes large changes as inter blocks whose levels
  // clip. Deciding by rate and distortion weighs what is reconstructed;
  // overlapped motion compensation takes the simple decision only, so there
  // the quantiser floor is 8, where 127 levels reach every coefficient.
  if (!e->plus || !(o & 0x8000)) {
    if (o & 0x200)
      c->qmin = std::max(c->qmin, 8);
    else
      c->mb_decision = FF_MB_DECISION_RD;
  }
  if (o & 0x200) {
    // Advanced prediction: overlapped motion compensation and four vectors.
    c->flags |= AV_CODEC_FLAG_4MV;
    av_opt_set_int(c->priv_data, "obmc", 1, 0);
  }
  if (o & 0x400) c->flags |= AV_CODEC_FLAG_4MV;
  if (o & 0x8000) c->flags |= AV_CODEC_FLAG_AC_PRED;
  if (o & 0x10000) c->flags |= AV_CODEC_FLAG_LOOP_FILTER;
  // These are private options of libavcodec's H.263+ encoder; the plain H.263 encoder does not
  // have them.
  if (e->plus) {
    if (o & 0x100) av_opt_set_int(c->priv_data, "umv", 1, 0);
    if (o & 0x40000) av_opt_set_int(c->priv_data, "aiv", 1, 0);
  }
  c->bit_rate = e->rate.bitRate;
  c->bit_rate_tolerance = int(e->rate.tolerance);
  c->rc_max_rate = e->rate.maxRate;
  // A minimum rate makes stock libavcodec pad frames and overshoot the
  // target by about a third, so it is not passed on.
  c->rc_min_rate = 0;
  c->rc_buffer_size = int(e->rate.bufferSize);
  c->rc_initial_buffer_occupancy = int(e->rate.initialOccupancy);
  // The piece size is three quarters of the payload target: a target of 1000 bytes asks for pieces
  // of 750.
  if (e->packetize) {
    // The encoder closes a piece once it passes its target, so the target
    // leaves room for the macroblock that crosses it.
    av_opt_set_int(c->priv_data, "ps", e->payloadTarget * 3 / 4, 0);
    // H.263+ may start a slice at any macroblock, so payloads keep their size.
    if (e->plus) av_opt_set_int(c->priv_data, "structured_slices", 1, 0);
  }
  if (avcodec_open2(c, codec, nullptr) < 0) {
    avcodec_free_context(&e->ctx);
    return false;
  }
  return true;
}

// Allocates all but the context. It looks the codec up already here, so a libavcodec without it
// fails the open and not the first SetParams.
int32_t OpenCommon(void* i, const NORVAN_VC_SOpenContext* oc, const NORVAN_VC_SVideoEncoderSettings* s, bool plusTable) {
  Encoder* e = static_cast<Encoder*>(i);
  const uint32_t o = s->OptionFlags;
  e->plus = plusTable || (o & kPlus);
  if (!avcodec_find_encoder(e->plus ? AV_CODEC_ID_H263P : AV_CODEC_ID_H263)) return 0;
  e->frame = av_frame_alloc();
  e->pkt = av_packet_alloc();
  auto fail = [&]() {
    av_frame_free(&e->frame);
    av_packet_free(&e->pkt);
    if (e->own) e->ownOps->Destroy(e->own);
    e->own = nullptr;
    vcFree(e->spots, 3);
    e->spots = nullptr;
    return 0;
  };
  if (!e->frame || !e->pkt) return fail();
  e->options = o;
  e->width = s->FrameWidth;
  e->height = s->FrameHeight;
  e->timeBase = {1001, 30000};
  e->maxPayload = s->RTPPacketMaxSizeBytes;
  e->modeBAllowed = (o & kModeB) ? 1 : 0;
  // This pair of flags uses the separate packetizer, which is given whole coded pictures. With own
  // set, the test below leaves packetize at 0, so no picture is sent twice.
  if ((o & kPlus) && (o & kModeB)) {
    e->modeBAllowed = 0;
    e->ownOps = &kH263PlusPacketizerOps;
    e->own = e->ownOps->Create(s->PacketCallback, s->CallbackContext, uint32_t(s->RTPPacketMaxSizeBytes), o);
    if (!e->own) return fail();
  }
  const NORVAN_VC_SPacketizerOps* pk = oc ? oc->Packetizer : nullptr;
  if (pk && pk->CodecPacketizes && s->PacketCallback && !e->own) {
    if (s->RTPPacketMaxSizeBytes <= 0) return fail();
    e->packetize = 1;
    e->sink.callback = s->PacketCallback;
    e->sink.context = s->CallbackContext;
    if ((o & kPlus) && e->maxPayload > 300) e->maxPayload = 300;
    e->payloadTarget = e->maxPayload;
  }
  int t = s->MaxThreadNumber;
  e->threadLimit = uint32_t(t < 1 ? 1 : (t > 8 ? 8 : t));
  e->src = vcH263SourceFormat(uint32_t(s->FrameWidth), uint32_t(s->FrameHeight));
  // Only plain H.263 in a source format with a known macroblock count gets a map. A null spots is
  // what later tells Encode that mode B is off.
  if (e->packetize && e->modeBAllowed && !e->plus && vcH263MacroblockCount(e->src)) {
    e->spotCount = vcH263MacroblockCount(e->src);
    e->spots = static_cast<H263MacroblockSpot*>(vcAllocZeroed(e->spotCount * uint32_t(sizeof(H263MacroblockSpot)), 3));
    if (!e->spots) return fail();
  }
  return 1;
}

int32_t OpenH263(void* i, const NORVAN_VC_SOpenContext* oc, const NORVAN_VC_SVideoEncoderSettings* s) {
  return OpenCommon(i, oc, s, false);
}
int32_t OpenPlus(void* i, const NORVAN_VC_SOpenContext* oc, const NORVAN_VC_SVideoEncoderSettings* s) {
  return OpenCommon(i, oc, s, true);
}

int32_t SetParams(void* i, const NORVAN_VC_SVideoEncoderParam* p, uint32_t) {
  Encoder* e = static_cast<Encoder*>(i);
  if (const auto* b = static_cast<const NORVAN_VC_SMpegVideoEncoderParams*>(p->pCodecSpecificParams)) {
    // The table is checked and its count kept, but the ordered copy is dropped. A count of 0 skips
    // the check.
    if (b->SliceCount > 0) {
      NORVAN_VC_SMpegSlice ordered[64];
      if (b->SliceCount > e->threadLimit ||
          !vcCheckSlices(*b, uint32_t(e->width + 15) / 16, uint32_t(e->height + 15) / 16, ordered))
        return 0;
    }
    e->slices = b->SliceCount;
  }
  vcH263Rate r = vcH263RateFor(*p);
  AVRational tb = {int(p->FrameRateBase), int(p->FrameRate ? p->FrameRate : 1)};
  int32_t target = e->payloadTarget;
  // The separate packetizer takes a new size directly, without a new context. Otherwise a size of
  // 0 or one above maxPayload leaves the current target in place.
  if (e->own) {
    e->ownOps->SetMaxSize(e->own, p->RTPPacketSizeBytes);
  } else if (e->packetize && p->RTPPacketSizeBytes && int32_t(p->RTPPacketSizeBytes) <= e->maxPayload) {
    target = int32_t(p->RTPPacketSizeBytes);
  }
  // The other rate fields need no test: maximum and minimum follow from the bit rate, and the
  // initial occupancy from the buffer size.
  const bool changed = !e->ctx || r.bitRate != e->rate.bitRate || r.bufferSize != e->rate.bufferSize ||
                       r.tolerance != e->rate.tolerance || tb.num != e->timeBase.num || tb.den != e->timeBase.den ||
                       target != e->payloadTarget || p->GOPSize != e->gop;
  // BuildContext reads these fields, so they must be stored before it runs.
  e->rate = r;
  e->gop = p->GOPSize;
  e->timeBase = tb;
  e->payloadTarget = target;
  if (changed && !BuildContext(e)) return 0;
  return 1;
}

int32_t Close(void* i) {
  Encoder* e = static_cast<Encoder*>(i);
  avcodec_free_context(&e->ctx);
  av_frame_free(&e->frame);
  av_packet_free(&e->pkt);
  if (e->own) e->ownOps->Destroy(e->own);
  e->own = nullptr;
  vcFree(e->spots, 3);
  e->spots = nullptr;
  return 1;
}

// True at a byte-aligned 16 zero bits followed by a one, the prefix shared by H.263 picture, group
// and slice start codes. The last two bytes can never match.
bool IsGobStart(const uint8_t* d, uint32_t n, uint32_t at) {
  return at + 2 < n && d[at] == 0 && d[at + 1] == 0 && (d[at + 2] & 0x80);
}

// Cuts the coded picture at its byte-aligned picture, group-of-blocks and
// slice start codes and sends as many whole pieces per payload as fit; a
// piece larger than the maximum travels alone.
void SendRfc2190(Encoder* e, const uint8_t* d, uint32_t n, bool intra) {
  uint32_t cuts[1024];
  uint32_t count = 0;
  for (uint32_t at = 0; at < n && count < 1023; ++at)
    if (IsGobStart(d, n, at)) cuts[count++] = at;
  // The first piece must begin at byte 0, or bytes ahead of the first start code would be lost.
  // With no start code found the whole picture is one piece.
  if (count == 0 || cuts[0] != 0) {
    std::move_backward(cuts, cuts + count, cuts + count + 1);
    cuts[0] = 0;
    ++count;
  }
  // The end of the picture closes the list, so piece k is always cuts[k] to cuts[k + 1].
  cuts[count] = n;
  // Room is kept for the 4-byte header. With maxPayload 1000 the limit is 996: cuts at 0, 400, 700
  // and 1200 in a 1500-byte picture give payloads 0..700 and 700..1500, the second flagged as
  // last.
  const uint32_t limit = uint32_t(e->maxPayload) > 4 ? uint32_t(e->maxPayload) - 4 : 1;
  uint32_t begin = 0;
  while (begin < count) {
    uint32_t end = begin + 1;
    while (end < count && cuts[end + 1] - cuts[begin] <= limit) ++end;
    uint32_t size = cuts[end] - cuts[begin];
    if (size > kH263ChunkBuffer) {
      e->failed = 1;
      return;
    }
    uint8_t* out = e->packet;
    uint32_t header;
    if (e->plus) {
      memcpy(out, d + cuts[begin], size);
      // The H.263+ payload header takes the place of the start code's two zero bytes, and its 0x04
      // bit tells the receiver to put them back. A piece without them gets a zero header in front
      // and grows by 2.
      if (size >= 2 && out[0] == 0 && out[1] == 0) {
        out[0] = 0x04, out[1] = 0x00;
      } else {
        memmove(out + 2, out, size);
        out[0] = out[1] = 0;
        size += 2;
      }
      header = 0;
    } else {
      // Advanced prediction is PTYPE bit 12.
      const bool ap = n > 5 && (d[5] & 0x40);
      // PTYPE follows a 22-bit start code and an 8-bit temporal reference, so its bit 12 is bit 41
      // of the picture: byte 5, mask 0x40. It is read from the picture's start, so all payloads
      // agree.
      H263ModeAHeader h = {0, 0, uint8_t(e->src), !intra, false, ap};
      vcWriteH263ModeA(out, h);
      memcpy(out + 4, d + cuts[begin], size);
      header = 4;
    }
    vcSendH263Payload(&e->sink, out, size + header, end == count ? 1 : 0);
    begin = end;
  }
}

// Mode B: every macroblock of the parsed picture goes to the chunk
// packetizer as a chunk of its own. False when the picture cannot be
// parsed; it then travels in whole groups of blocks.
bool SendRfc2190ModeB(Encoder* e, const uint8_t* d, uint32_t n) {
  H263PictureInfo pic;
  if (!e->spots || !vcParseH263Picture(d, n, &pic, e->spots, e->spotCount)) return false;
  const H263ChunkPicture cp = {pic.mbWidth, pic.mbHeight, pic.gobRows, uint8_t(e->src), pic.intra, pic.umv, pic.ap};
  H263ChunkPacketizer* p = &e->chunks;
  p->modeB = 1;
  p->payloadSize = uint32_t(e->payloadTarget);
  p->failed = 0;
  vcH263ResetChunks(p);
  const uint32_t count = pic.mbWidth * pic.mbHeight;
  for (uint32_t m = 0; m < count; ++m) {
    const H263MacroblockSpot& s = e->spots[m];
    // A macroblock ends at the bit where the next one starts, the last one at the end of the
    // picture's bits.
    const uint32_t end = m + 1 < count ? e->spots[m + 1].start : pic.bits;
    H263Chunk c;
    c.data = d + s.start / 8;
    // Chunks are whole bytes, so neighbours may share one. Bits 83 to 150 give bytes 10 to 18,
    // size 9, with sbit 3 and ebit 2 counting the bits to ignore at each end.
    c.size = (end + 7) / 8 - s.start / 8;
    // Column and row name the macroblock after this chunk: in a picture 11 wide, m = 10 gives
    // column 0 of row 1. The last chunk gets the picture's width and height instead.
    c.column = (m + 1) % pic.mbWidth;
    c.row = (m + 1) / pic.mbWidth;
    if (m + 1 == count) c.column = pic.mbWidth, c.row = pic.mbHeight;
    c.sbit = uint8_t(s.start & 7);
    c.ebit = uint8_t((8 - (end & 7)) & 7);
    c.startCode = s.startCode;
    c.quant = s.quant;
    memcpy(c.mv, s.pred, sizeof(c.mv));
    vcH263PacketizeChunk(p, &e->sink, cp, c);
    if (p->failed) {
      e->failed = 1;
      vcH263ResetChunks(p);
      break;
    }
  }
  // True even after a failed chunk, so that Encode does not send the picture again by groups; the
  // failed flag carries the error.
  return true;
}

int32_t Encode(void* i, NORVAN_VC_SFrameRecord* rec, uint8_t* out, uint32_t capacity, NORVAN_VC_SFrameControl* ctl) {
  Encoder* e = static_cast<Encoder*>(i);
  if (!rec || !e->ctx) return -1;
  AVFrame* f = e->frame;
  av_frame_unref(f);
  f->format = AV_PIX_FMT_YUV420P;
  f->width = e->ctx->width;
  f->height = e->ctx->height;
  // The planes are borrowed, not reference counted, so unreferencing the frame on the next call
  // does not free the caller's memory.
  for (int p = 0; p < 3; ++p) {
    f->data[p] = rec->Picture.Plane[p];
    f->linesize[p] = rec->Picture.Pitch[p];
  }
  // With gop 3, sinceKey is 0 after a key picture and 2 after two more, so pictures 0, 3 and 6 are
  // keys.
  const bool due = e->pts == 0 || (e->gop && e->sinceKey + 1 >= e->gop);
  f->pts = e->pts++;
  f->pict_type = AV_PICTURE_TYPE_NONE;
  if (due || (ctl && ctl->FrameTypeRequest == -1 && ctl->ReferenceControl == 0)) {
    f->pict_type = AV_PICTURE_TYPE_I;
    f->key_frame = 1;
  }
  e->sink.timestamp = rec->Timestamp;
  e->failed = 0;
  if (capacity < 16384) return -1;
  if (avcodec_send_frame(e->ctx, f) < 0) return -1;
  int r = avcodec_receive_packet(e->ctx, e->pkt);
  if (r == AVERROR(EAGAIN)) return 0;
  if (r < 0) return -1;
  uint32_t n = uint32_t(e->pkt->size);
  bool intra = e->pkt->flags & AV_PKT_FLAG_KEY;
  // Counted from what the encoder produced, not from what was asked, so a key picture it chose
  // itself also restarts the interval.
  e->sinceKey = intra ? 0 : e->sinceKey + 1;
  if (n > capacity) {
    av_packet_unref(e->pkt);
    return -1;
  }
  // The copy must come before the unref, which may free the packet's bytes; the senders below read
  // the copy.
  memcpy(out, e->pkt->data, n);
  av_packet_unref(e->pkt);
  if (e->packetize && !(e->spots && SendRfc2190ModeB(e, out, n))) SendRfc2190(e, out, n, intra);
  if (e->failed) return -1;
  if (e->own) e->ownOps->Packetize(e->own, out, n, rec->Timestamp, 0);
  rec->FrameType = intra ? 1 : 0;
  return int32_t(n);
}

}  // namespace

uint32_t vcH263SourceFormat(uint32_t w, uint32_t h) {
  if (w == 128 && h == 96) return 1;
  if (w == 176 && h == 144) return 2;
  if (w == 352 && h == 288) return 3;
  if (w == 704 && h == 576) return 4;
  if (w == 1408 && h == 1152) return 5;
  return 7;
}

// A bit rate of 100000 with tolerance 50 gives tolerance 50000, maximum 140000, minimum 70000,
// buffer 200000 and occupancy 100000. Tolerance 0 means 100 percent, and a requested buffer counts
// only when larger than the bit rate.
vcH263Rate vcH263RateFor(const NORVAN_VC_SVideoEncoderParam& p) {
  vcH263Rate r;
  r.bitRate = p.BitRate;
  r.tolerance = uint32_t(p.BitRate * (p.BitrateTolerance ? p.BitrateTolerance : 100) / 100);
  r.maxRate = int64_t(floor(1.4 * p.BitRate));
  r.minRate = int64_t(floor(0.7 * p.BitRate));
  r.bufferSize = (p.eRC_BufferSizeInBits && p.eRC_BufferSizeInBits > p.BitRate) ? p.eRC_BufferSizeInBits
                                                                                : 2ll * p.BitRate;
  r.initialOccupancy = r.bufferSize / 2;
  return r;
}

bool vcCheckSlices(const NORVAN_VC_SMpegVideoEncoderParams& p, uint32_t W, uint32_t H, NORVAN_VC_SMpegSlice* ordered) {
  uint32_t n = p.SliceCount;
  if (n == 0 || n > 64) return false;
  auto first = [&](const NORVAN_VC_SMpegSlice& s) { return uint64_t(s.Y0) * W + s.X0; };
  bool used[64] = {};
  uint64_t prev = 0;
  for (uint32_t k = 0; k < n; ++k) {
    uint32_t pick = k;
    // Without arbitrary order, each round picks the unused slice with the lowest first macroblock
    // beyond the previous one. Two slices with the same start leave a round without a candidate,
    // which fails the table.
    if (!p.ArbitrarySliceOrder) {
      int best = -1;
      for (uint32_t j = 0; j < n; ++j) {
        if (used[j]) continue;
        if (k > 0 && first(p.Slices[j]) <= prev) continue;
        if (best < 0 || first(p.Slices[j]) < first(p.Slices[best])) best = int(j);
      }
      if (best < 0) return false;
      pick = uint32_t(best);
    }
    used[pick] = true;
    ordered[k] = p.Slices[pick];
    prev = first(p.Slices[pick]);
  }
  uint64_t area = 0;
  for (uint32_t a = 0; a < n; ++a) {
    const NORVAN_VC_SMpegSlice& s = ordered[a];
    if (s.X1 >= W || s.Y1 >= H || s.X0 >= W || s.Y0 >= H) return false;
    if (p.RectangularSlices) {
      if (s.X1 < s.X0 || s.Y1 < s.Y0) return false;
      area += uint64_t(s.X1 - s.X0 + 1) * (s.Y1 - s.Y0 + 1);
    } else {
      // Non-rectangular slices are runs in raster order: with W 11, (0,0) to (10,3) covers
      // macroblocks 0..43, an area of 44.
      uint64_t a0 = first(s), a1 = uint64_t(s.Y1) * W + s.X1;
      if (a1 < a0) return false;
      area += a1 - a0 + 1;
    }
    for (uint32_t b = 0; b < a; ++b) {
      const NORVAN_VC_SMpegSlice& t = ordered[b];
      if (p.RectangularSlices) {
        if (s.X0 <= t.X1 && t.X0 <= s.X1 && s.Y0 <= t.Y1 && t.Y0 <= s.Y1) return false;
      } else {
        uint64_t s0 = first(s), s1 = uint64_t(s.Y1) * W + s.X1, t0 = first(t), t1 = uint64_t(t.Y1) * W + t.X1;
        if (s0 <= t1 && t0 <= s1) return false;
      }
    }
  }
  // The slices are inside the picture and disjoint by now, so an area equal to the picture's
  // proves there are no gaps.
  return area == uint64_t(W) * H;
}

const NORVAN_VC_SVideoEncoderOps kFfmpegH263EncoderOps = {sizeof(NORVAN_VC_SMpegVideoEncoderParams), 0, InitParams,
                                                          CheckSettings, OpenH263, SetParams, Close, Encode, nullptr};
// Differs from the table above only in its open function, which forces H.263+ whatever the option
// flags say.
const NORVAN_VC_SVideoEncoderOps kFfmpegH263PlusEncoderOps = {sizeof(NORVAN_VC_SMpegVideoEncoderParams), 0, InitParams,
                                                              CheckSettings, OpenPlus, SetParams, Close, Encode, nullptr};
