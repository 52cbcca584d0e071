// Encoded-audio container streams a play request names: the reader's search
// for the first header, then reads through both stages, once and looping.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "engine/media/record/bin_audio_reader.h"
#include "engine/media/record/sound_source.h"

namespace {

struct tFeed {
  const uint8_t* data;
  size_t size, at;
  bool loop;
  int rewinds;
};

int32_t Read(void* user, void* buffer, uint32_t n) {
  tFeed* f = static_cast<tFeed*>(user);
  // The cap keeps a looping feed finite: 10 bytes are served at most 65 times, 650 bytes in all,
  // and after that reads return 0.
  if (f->at == f->size && f->loop && f->rewinds++ < 64) f->at = 0;
  const size_t take = n < f->size - f->at ? n : f->size - f->at;
  memcpy(buffer, f->data + f->at, take);
  f->at += take;
  return int32_t(take);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  for (int pass = 0; pass < 2; ++pass) {
    // The first byte steers the run and isn't fed: its low bit allows looping in the second pass,
    // its other bits set the request size. A one-byte input gives an empty feed.
    tFeed feed = {data + 1, size - 1, 0, pass == 1 && (data[0] & 1), 0};
    tsPlaySoundParams p = {};
    p.flags = 0x40 | 0x200;
    p.sourceType = record::kSoundBinMemory;
    p.user = &feed;
    p.read = &Read;
    int error = 0;
    record::tSoundSource* source = record::tSoundSource::Create(&p, &error);
    if (!source) __builtin_trap();
    tBinAudioReader* reader = tBinAudioReader::Create(source);
    uint8_t out[2048];
    // Ranges from 2 to 2 + 127 * 16 = 2034 bytes, so it fits in out.
    const uint32_t request = 2 + (data[0] >> 1) * 16;
    for (int i = 0; i < 8; ++i)
      if (reader->Read(out, request) > request) __builtin_trap();
    // The reader was created on the source, so it goes first.
    delete reader;
    record::tSoundSource::Release(source, false);
  }
  return 0;
}
