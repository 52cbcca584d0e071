#pragma once
// A codec from outside for the tests: its C function table copies 16-bit
// PCM into the payload and back.

#include <string.h>

#include <vector>

#include "engine/media/core/external_codec.h"

namespace fake_codec {

// A codec that copies PCM into its payload (and back), 20 ms at 8 kHz.
struct tFakeCodec {
  const char* name = "Copy";
  uint32_t frameTicks = 160, packetTicks = 480, rateCode = 2;
  uint32_t decodeSamples = 0;  // forced sample count of a decode, 0: as encoded
  int releases = 0, destroys = 0;
  uint32_t options = 0x200 | 0x1;  // has options; option bit 0 set
  std::vector<uint8_t> payload;
  std::vector<int16_t> pcm;
  const uint32_t rates[3] = {8000, 16000, 24000};
};

inline tFakeCodec* Of(void* p) { return static_cast<tFakeCodec*>(p); }

inline int Destroy(void* h) { return ++Of(h)->destroys, 0; }
inline int Reset(void*) { return 0; }
inline int Params(void* h, void* p) {
  tsExtCodecParams* r = static_cast<tsExtCodecParams*>(p);
  tFakeCodec* c = Of(h);
  r->rateCode = c->rateCode;
  r->packetTicks = c->packetTicks;
  r->bitrateIndex = 1;
  r->options = c->options;
  r->mask |= 0x10;
  return 0;
}
inline int SetParams(void*, void*) { return 0; }
inline int Encode(void* h, void* record) {
  tsExtEncodeRecord* r = static_cast<tsExtEncodeRecord*>(record);
  tFakeCodec* c = Of(h);
  c->payload.assign(reinterpret_cast<const uint8_t*>(r->pcm), reinterpret_cast<const uint8_t*>(r->pcm + r->samples));
  r->payload = c->payload.data();
  r->length = uint32_t(c->payload.size());
  return 0;
}
inline int Decode(void* h, void* record) {
  tsExtDecodeRecord* r = static_cast<tsExtDecodeRecord*>(record);
  tFakeCodec* c = Of(h);
  uint32_t n = c->decodeSamples ? c->decodeSamples : r->length / 2;
  c->pcm.assign(n, 7);
  if (r->payload && !c->decodeSamples) memcpy(c->pcm.data(), r->payload, n * 2);
  r->pcm = c->pcm.data();
  r->samples = n;
  return 0;
}
inline const _HX_tExtEncoderFunctions kEncoder = {Destroy, Reset, Params, SetParams, Encode};
inline const _HX_tExtDecoderFunctions kDecoder = {Destroy, Reset, Decode};
inline int CreateEncoder(void* user, const _HX_tExtEncoderFunctions** f, void** h) {
  *f = &kEncoder;
  *h = user;
  return 0;
}
inline int CreateDecoder(void* user, const _HX_tExtDecoderFunctions** f, void** h) {
  *f = &kDecoder;
  *h = user;
  return 0;
}
inline tFakeCodec g_anonymous;  // answers for a null user pointer

inline int GetInfo(void* user, void* info) {
  tsExtCodecInfo* i = static_cast<tsExtCodecInfo*>(info);
  tFakeCodec* c = user ? Of(user) : &g_anonymous;
  switch (i->kind) {
    case 1: i->name = c->name; return 0;
    case 2: i->flags = 1; return 0;
    case 4: i->frameTicks = c->frameTicks; i->packetTicks = c->packetTicks; return 0;
    case 8: i->bitrateCount = 3; i->bitrates = c->rates; return 0;
  }
  return 1;
}
inline int Release(void* user) { return ++Of(user)->releases, 0; }

inline const tsExternalCodec kFull = {Release, CreateEncoder, CreateDecoder, GetInfo, Params};

}  // namespace fake_codec
