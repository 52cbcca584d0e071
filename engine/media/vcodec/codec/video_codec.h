#pragma once

// Encoder and decoder handles of the codec library.

#include "engine/media/vcodec/codec/vc_types.h"

extern "C" {

struct NORVAN_VC_SVideoEncoder;
struct NORVAN_VC_SVideoDecoder;
typedef NORVAN_VC_SVideoEncoder* NORVAN_VC_HVideoEncoder;
typedef NORVAN_VC_SVideoDecoder* NORVAN_VC_HVideoDecoder;

uint32_t NORVAN_VC_CreateVideoEncoder(NORVAN_VC_HVideoEncoder* handle, const NORVAN_VC_SCodecDescriptor* descriptor);
uint32_t NORVAN_VC_DestroyVideoEncoder(NORVAN_VC_HVideoEncoder* handle);
uint32_t NORVAN_VC_SetVideoEncoderSettings(NORVAN_VC_HVideoEncoder h, const NORVAN_VC_SVideoEncoderSettings* s);
uint32_t NORVAN_VC_GetVideoEncoderSettings(NORVAN_VC_HVideoEncoder h, NORVAN_VC_SVideoEncoderSettings* s);
uint32_t NORVAN_VC_SetVideoEncoderParam(NORVAN_VC_HVideoEncoder h, const NORVAN_VC_SVideoEncoderParam* p);
uint32_t NORVAN_VC_GetVideoEncoderParam(NORVAN_VC_HVideoEncoder h, NORVAN_VC_SVideoEncoderParam* p);
uint32_t NORVAN_VC_SetVideoEncoderSourceFormat(NORVAN_VC_HVideoEncoder h, const NORVAN_VC_SImageFormat* f);
uint32_t NORVAN_VC_GetVideoEncoderSourceFormat(NORVAN_VC_HVideoEncoder h, NORVAN_VC_SImageFormat* f);
uint32_t NORVAN_VC_OpenVideoEncoder(NORVAN_VC_HVideoEncoder h);
uint32_t NORVAN_VC_CloseVideoEncoder(NORVAN_VC_HVideoEncoder h);
uint32_t NORVAN_VC_EncodeVideoFrameEx(NORVAN_VC_HVideoEncoder h, uint8_t* output, uint32_t capacity,
                                      uint32_t* size, const NORVAN_VC_SPicture* picture, int32_t frameTypeRequest,
                                      int32_t referenceControl, const uint32_t* timestamp);
uint32_t NORVAN_VC_EncodeVideoFrame(NORVAN_VC_HVideoEncoder h, uint8_t* output, uint32_t capacity, uint32_t* size,
                                    const NORVAN_VC_SPicture* picture, uint32_t forceIntra,
                                    const uint32_t* timestamp);
uint32_t NORVAN_VC_GetVideoEncoderFrameInfoEx(NORVAN_VC_HVideoEncoder h, uint32_t* timestamp, uint32_t* keyFrame,
                                              uint32_t* dropped);
uint32_t NORVAN_VC_GetVideoEncoderStatistics(NORVAN_VC_HVideoEncoder h, NORVAN_VC_SStatistics* out);
uint32_t NORVAN_VC_GetVideoEncoderPrefilterSettings(NORVAN_VC_HVideoEncoder h, uint32_t* flags);
uint32_t NORVAN_VC_SetVideoEncoderPrefilterSettings(NORVAN_VC_HVideoEncoder h, const uint32_t* flags);

uint32_t NORVAN_VC_CreateVideoDecoder(NORVAN_VC_HVideoDecoder* handle, const NORVAN_VC_SCodecDescriptor* descriptor);
uint32_t NORVAN_VC_DestroyVideoDecoder(NORVAN_VC_HVideoDecoder* handle);
uint32_t NORVAN_VC_OpenVideoDecoder(NORVAN_VC_HVideoDecoder h);
uint32_t NORVAN_VC_CloseVideoDecoder(NORVAN_VC_HVideoDecoder h);
uint32_t NORVAN_VC_ResetVideoDecoder(NORVAN_VC_HVideoDecoder h);
uint32_t NORVAN_VC_DiscardVideoDecoderInput(NORVAN_VC_HVideoDecoder h);
uint32_t NORVAN_VC_SetVideoDecoderSettings(NORVAN_VC_HVideoDecoder h, const uint32_t* flags);
uint32_t NORVAN_VC_GetVideoDecoderSettings(NORVAN_VC_HVideoDecoder h, uint32_t* flags);
uint32_t NORVAN_VC_SetVideoDecoderDestFormat(NORVAN_VC_HVideoDecoder h, const NORVAN_VC_SImageFormat* f);
uint32_t NORVAN_VC_GetVideoDecoderDestFormat(NORVAN_VC_HVideoDecoder h, NORVAN_VC_SImageFormat* f);
uint32_t NORVAN_VC_SetVideoDecoderPostfilterSettings(NORVAN_VC_HVideoDecoder h,
                                                     const NORVAN_VC_SPostfilterSettings* s);
uint32_t NORVAN_VC_GetVideoDecoderPostfilterSettings(NORVAN_VC_HVideoDecoder h, NORVAN_VC_SPostfilterSettings* s);
uint32_t NORVAN_VC_DecodeVideoFrame(NORVAN_VC_HVideoDecoder h, const NORVAN_VC_SPicture** picture,
                                    uint32_t* timestampOut, uint32_t* flags, const uint8_t* data, uint32_t size,
                                    const uint32_t* timestampIn, uint32_t* consumed);
// One RTP payload with its header fields (flags bit 0: the marker). H.264
// packets are put back in sequence order, a NAL unit that lost a fragment
// or timed out is dropped alone, and whole access units reach the codec;
// other codecs decode as DecodeVideoFrame does. More pictures may be ready:
// a call without a payload decodes the next one.
uint32_t NORVAN_VC_DecodeVideoPacket(NORVAN_VC_HVideoDecoder h, const NORVAN_VC_SPicture** picture,
                                     uint32_t* timestampOut, uint32_t* flags, const uint8_t* payload,
                                     uint32_t size, uint32_t timestamp, uint16_t sequence, uint64_t nowMs);

// The last decoded picture kept past the next call, where it is the codec's
// own (no post-filter or output conversion made another): `release(held)`
// ends the hold, also after the decoder is gone. Empty when it cannot.
struct NORVAN_VC_SHeldPicture {
  void* held;
  void (*release)(void* held);
};
NORVAN_VC_SHeldPicture NORVAN_VC_HoldDecodedPicture(NORVAN_VC_HVideoDecoder h);

}  // extern "C"
