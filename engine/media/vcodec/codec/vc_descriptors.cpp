/*
 * Builds one constant descriptor per codec, direction and packet format, tying a name and codec id
 * to tables of operations, and exposes each through a C accessor. A decoder entry pairs decoder
 * operations with a depacketizer, an encoder entry pairs encoder operations with a packetizer, and
 * the slots for the opposite direction stay null. The accessors return pointers to static objects,
 * so callers never free them.
 */
#include "engine/media/vcodec/ffmpeg/ffmpeg_codecs.h"
#include "engine/media/vcodec/h263/h263_rtp.h"
#include "engine/media/vcodec/h264/h264_rtp.h"
#include "engine/media/vcodec/h264/x264_encoder.h"
#include "engine/media/vcodec/vp8/vp8_codec.h"
#include "engine/media/vcodec/vp8/vp8_rtp.h"

namespace {
// Initialisation is positional: name, codec id, encoder, decoder, packetizer, depacketizer.
// Swapping the field order in the struct would silently break the meaning of every entry here.
const NORVAN_VC_SCodecDescriptor kH264Dec = {"H264", NORVAN_VC_CODEC_H264, nullptr, &kFfmpegH264DecoderOps,
                                             nullptr, &kH264DepacketizerOps};
const NORVAN_VC_SCodecDescriptor kH263Rfc2190Dec = {"H263", NORVAN_VC_CODEC_H263, nullptr, &kFfmpegH263DecoderOps,
                                                    nullptr, &kH263Rfc2190DepacketizerOps};
// Shares its name, id and decoder with the RFC 2190 entry; only the depacketizer differs, so name
// and id alone cannot tell the two apart.
const NORVAN_VC_SCodecDescriptor kH263PlusDec = {"H263", NORVAN_VC_CODEC_H263, nullptr, &kFfmpegH263DecoderOps,
                                                 nullptr, &kH263PlusDepacketizerOps};
const NORVAN_VC_SCodecDescriptor kH263Rfc2190Enc = {"H263", NORVAN_VC_CODEC_H263, &kFfmpegH263EncoderOps, nullptr,
                                                    &kH263Rfc2190PacketizerOps, nullptr};
// Unlike the decoding side, the encoder operations change along with the packetizer.
const NORVAN_VC_SCodecDescriptor kH263PlusEnc = {"H263", NORVAN_VC_CODEC_H263, &kFfmpegH263PlusEncoderOps, nullptr,
                                                 &kH263PlusPacketizerOps, nullptr};
// The name differs from the decoder's "H264", so the two directions match by codec id, not by
// name.
const NORVAN_VC_SCodecDescriptor kH264Enc = {"h264v2", NORVAN_VC_CODEC_H264, &kX264EncoderOps, nullptr,
                                             &kH264PacketizerOps, nullptr};
const NORVAN_VC_SCodecDescriptor kVp8Dec = {"vp8", NORVAN_VC_CODEC_VP8, nullptr, &kVp8DecoderOps, nullptr,
                                            &kVp8DepacketizerOps};
const NORVAN_VC_SCodecDescriptor kVp8Enc = {"vp8", NORVAN_VC_CODEC_VP8, &kVp8EncoderOps, nullptr, &kVp8PacketizerOps,
                                            nullptr};
}  // namespace

extern "C" {
const NORVAN_VC_SCodecDescriptor* NORVAN_VC_GetH264DecoderDescriptor() { return &kH264Dec; }
const NORVAN_VC_SCodecDescriptor* NORVAN_VC_GetH263Rfc2190DecoderDescriptor() { return &kH263Rfc2190Dec; }
const NORVAN_VC_SCodecDescriptor* NORVAN_VC_GetH263PlusDecoderDescriptor() { return &kH263PlusDec; }
const NORVAN_VC_SCodecDescriptor* NORVAN_VC_GetH263Rfc2190EncoderDescriptor() { return &kH263Rfc2190Enc; }
const NORVAN_VC_SCodecDescriptor* NORVAN_VC_GetH263PlusEncoderDescriptor() { return &kH263PlusEnc; }
const NORVAN_VC_SCodecDescriptor* NORVAN_VC_GetH264EncoderDescriptor() { return &kH264Enc; }
const NORVAN_VC_SCodecDescriptor* NORVAN_VC_GetVP8DecoderDescriptor() { return &kVp8Dec; }
const NORVAN_VC_SCodecDescriptor* NORVAN_VC_GetVP8EncoderDescriptor() { return &kVp8Enc; }
}
