#include <string.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "engine/media/vcodec/codec/vc_base.h"
#include "engine/media/vcodec/ffmpeg/ffmpeg_codecs.h"
#include "engine/media/vcodec/h264/h264_rtp.h"

namespace {

struct Decoder {
  AVCodecContext* ctx;
  AVCodecParserContext* parser;
  AVFrame* frame;
  AVFrame* held;
  AVPacket* pkt;
  int32_t keyFrameSeen;
  int32_t spsWidth, spsHeight;
  int h264;
  int parserFed;  // the parser may hold bytes of an unfinished picture
  int strict;
  uint32_t cpu;
};

int OpenCommon(Decoder* d, AVCodecID id, uint32_t cpu, const uint32_t* options) {
  memset(d, 0, sizeof(*d));
  const AVCodec* codec = avcodec_find_decoder(id);
  if (!codec) return 0;
  d->ctx = avcodec_alloc_context3(codec);
  d->parser = av_parser_init(id);
  d->frame = av_frame_alloc();
  d->held = av_frame_alloc();
  d->pkt = av_packet_alloc();
  if (!d->ctx || !d->parser || !d->frame || !d->held || !d->pkt) return 0;
  d->cpu = cpu;
  d->h264 = id == AV_CODEC_ID_H264;
  d->ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  d->ctx->flags |= AV_CODEC_FLAG_LOW_DELAY | AV_CODEC_FLAG_AC_PRED;
  // Input comes in whole access units, each ending its picture: a unit cut
  // short cannot leave a picture open that refuses every later slice.
  d->ctx->thread_count = 1;
  d->strict = !(options && (*options & 0x8));
  if (d->strict && !d->h264) d->ctx->strict_std_compliance = FF_COMPLIANCE_STRICT;
  return avcodec_open2(d->ctx, codec, nullptr) == 0;
}

void Release(Decoder* d) {
  if (d->parser) av_parser_close(d->parser);
  avcodec_free_context(&d->ctx);
  av_frame_free(&d->frame);
  av_frame_free(&d->held);
  av_packet_free(&d->pkt);
  d->parser = nullptr;
}

int32_t OpenH264(void* i, uint32_t cpu, uint32_t, uint32_t* options) {
  Decoder* d = static_cast<Decoder*>(i);
  if (OpenCommon(d, AV_CODEC_ID_H264, cpu, options)) return 1;
  Release(d);
  return 0;
}

int32_t OpenH263(void* i, uint32_t cpu, uint32_t, uint32_t* options) {
  Decoder* d = static_cast<Decoder*>(i);
  if (OpenCommon(d, AV_CODEC_ID_H263, cpu, options)) return 1;
  Release(d);
  return 0;
}

int32_t Close(void* i) {
  Release(static_cast<Decoder*>(i));
  return 1;
}

void ResetParser(Decoder* d) {
  if (d->parser) av_parser_close(d->parser);
  d->parser = av_parser_init(d->h264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_H263);
  d->parserFed = 0;
}

// Sends one access unit and keeps the first picture it yields.
bool DecodeUnit(Decoder* d, const uint8_t* data, int size) {
  d->pkt->data = const_cast<uint8_t*>(data);
  d->pkt->size = size;
  // No data asks only for pictures still held; draining would end the stream.
  int r = size ? avcodec_send_packet(d->ctx, d->pkt) : 0;
  d->pkt->data = nullptr;
  d->pkt->size = 0;
  if (r < 0 && r != AVERROR(EAGAIN)) return false;
  bool got = false;
  while (avcodec_receive_frame(d->ctx, d->frame) == 0) {
    av_frame_unref(d->held);
    av_frame_move_ref(d->held, d->frame);
    got = true;
  }
  vcLeaveSimdState(d->cpu);
  return got;
}

uint32_t Decode(void* i, NORVAN_VC_SDecoderOutput* out, const uint8_t* data, uint32_t length) {
  Decoder* d = static_cast<Decoder*>(i);
  out->Picture.Plane[0] = nullptr;
  const bool endOfFrame = out->InputFlags & 1;
  if (d->h264 && data) {
    int32_t w, h;
    if (vcProbeH264CroppedSize(data, length, &w, &h)) {
      d->spsWidth = w;
      d->spsHeight = h;
      if (w < 0 || h < 0) d->spsWidth = d->spsHeight = 0;
    }
  }
  bool got = false;
  uint32_t used = 0;
  if (!data) {
    got = DecodeUnit(d, nullptr, 0);
  } else if (endOfFrame && !d->parserFed) {
    // A whole frame: no need to look for where it ends.
    got = DecodeUnit(d, data, int(length));
    used = length;
  } else {
    d->parserFed = 1;
    while (d->parser && used < length && !got) {
      uint8_t* unit = nullptr;
      int unitSize = 0;
      int n = av_parser_parse2(d->parser, d->ctx, &unit, &unitSize, data + used, int(length - used),
                               AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      if (n < 0) {
        used = length;
        break;
      }
      used += uint32_t(n);
      if (unitSize > 0) got = DecodeUnit(d, unit, unitSize);
      if (n == 0 && unitSize == 0) break;
    }
    if (endOfFrame && d->parser) {
      // The frame ends here: take what the parser still holds.
      uint8_t* unit = nullptr;
      int unitSize = 0;
      av_parser_parse2(d->parser, d->ctx, &unit, &unitSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      if (unitSize > 0 && DecodeUnit(d, unit, unitSize)) got = true;
      ResetParser(d);
      used = length;
    }
  }
  if (!got) return used;
  AVFrame* f = d->held;
  if (f->format != AV_PIX_FMT_YUV420P && f->format != AV_PIX_FMT_YUVJ420P) return used;
  // A key picture the decoder had to patch up (its parameter sets were lost
  // and older ones did not fit) does not start the stream.
  const bool cleanKey = f->key_frame && !f->decode_error_flags;
  if (!(d->keyFrameSeen || cleanKey || (d->h264 && d->strict))) return used;
  d->keyFrameSeen = 1;
  int32_t w = f->width, h = f->height;
  if (d->spsWidth && d->spsHeight) {
    if (w > d->spsWidth) w = d->spsWidth;
    if (h > d->spsHeight) h = d->spsHeight;
  }
  out->Width = w;
  out->Height = h;
  out->KeyFrame = f->key_frame ? 1 : 0;
  out->Timestamp = 0;
  for (int p = 0; p < 3; ++p) {
    out->Picture.Plane[p] = f->data[p];
    out->Picture.Pitch[p] = f->linesize[p];
  }
  out->Picture.Plane[3] = nullptr;
  out->Picture.Pitch[3] = 0;
  return used;
}

uint32_t Reset(void* i) {
  Decoder* d = static_cast<Decoder*>(i);
  d->keyFrameSeen = 0;
  avcodec_flush_buffers(d->ctx);
  ResetParser(d);
  return 0;
}

// The frame's buffers are reference counted: a new reference keeps them
// from the decoder's pool until it is freed.
void* HoldPicture(void* i) {
  Decoder* d = static_cast<Decoder*>(i);
  if (!d->held->buf[0]) return nullptr;
  AVFrame* f = av_frame_alloc();
  if (f && av_frame_ref(f, d->held) == 0) return f;
  av_frame_free(&f);
  return nullptr;
}

void ReleasePicture(void* held) {
  AVFrame* f = static_cast<AVFrame*>(held);
  av_frame_free(&f);
}

}  // namespace

const NORVAN_VC_SVideoDecoderOps kFfmpegH264DecoderOps = {sizeof(Decoder), OpenH264, Close, Decode, Reset,
                                                         HoldPicture, ReleasePicture};
const NORVAN_VC_SVideoDecoderOps kFfmpegH263DecoderOps = {sizeof(Decoder), OpenH263, Close, Decode, Reset,
                                                         HoldPicture, ReleasePicture};
