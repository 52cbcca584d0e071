/*
 * Maps codec types to their decoder and encoder classes through one constant array ending in a
 * zero type. The lookups walk it from the start, so the first match wins and an unknown type or
 * name gives null or false. Every reader reaches the array through AudioCodec_GetTable, which
 * makes sure it is built. Payload type numbers come from the static RTP table instead, which is
 * filled anew for each query.
 */
#include "engine/media/voice/table/audio_codec_table.h"

#include <strings.h>

#include <atomic>

#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/voice/codecs/amr_codec.h"
#include "engine/media/voice/codecs/g711_codec.h"
#include "engine/media/voice/codecs/g722_codec.h"
#include "engine/media/voice/codecs/g726_codec.h"
#include "engine/media/voice/codecs/g729_codec.h"
#include "engine/media/voice/codecs/opus_codec.h"
#include "engine/media/voice/codecs/speex_codec.h"
#include "engine/media/voice/codecs/unavailable_codecs.h"

// The QX-TR classes, defined beside the codec in its own library.
extern const tiAudioDecoderClass& g_QxtrDecoderClass;
extern const tiAudioEncoderClass& g_QxtrEncoderClass;

namespace {

struct tTable {
  // A new codec needs AUDIO_CODEC_TABLE_SIZE raised by one and its row placed before the zero row,
  // since the walks stop there.
  tsAudioCodecEntry entries[AUDIO_CODEC_TABLE_SIZE];
  tTable()
      : entries{
            {uint32_t(CT_G711_ALAW), &g_G711AlawDecoderClass, &g_G711AlawEncoderClass},
            {uint32_t(CT_G711_ULAW), &g_G711UlawDecoderClass, &g_G711UlawEncoderClass},
            {uint32_t(CT_G722_64), &g_G722_64DecoderClass, &g_G722_64EncoderClass},
            {uint32_t(CT_G722_56), &g_G722_56DecoderClass, &g_G722_56EncoderClass},
            {uint32_t(CT_G722_48), &g_G722_48DecoderClass, &g_G722_48EncoderClass},
            {uint32_t(CT_G722_1_24), &g_G7221_24DecoderClass, &g_G7221_24EncoderClass},
            {uint32_t(CT_G722_1_32), &g_G7221_32DecoderClass, &g_G7221_32EncoderClass},
            {uint32_t(CT_G723_1), &g_G7231DecoderClass, &g_G7231EncoderClass},
            {uint32_t(CT_G726_40), &g_G726_40DecoderClass, &g_G726_40EncoderClass},
            {uint32_t(CT_G726_32), &g_G726_32DecoderClass, &g_G726_32EncoderClass},
            {uint32_t(CT_G726_24), &g_G726_24DecoderClass, &g_G726_24EncoderClass},
            {uint32_t(CT_G726_16), &g_G726_16DecoderClass, &g_G726_16EncoderClass},
            {uint32_t(CT_G728), &g_G728DecoderClass, &g_G728EncoderClass},
            {uint32_t(CT_G729), &g_G729DecoderClass, &g_G729EncoderClass},
            {uint32_t(CT_AMR_NB), &g_AmrNbDecoderClass, &g_AmrNbEncoderClass},
            {uint32_t(CT_AMR_NB_BE), &g_AmrNbBeDecoderClass, &g_AmrNbBeEncoderClass},
            {uint32_t(CT_AMR_WB), &g_AmrWbDecoderClass, &g_AmrWbEncoderClass},
            {uint32_t(CT_AMR_WB_BE), &g_AmrWbBeDecoderClass, &g_AmrWbBeEncoderClass},
            {uint32_t(CT_QXTR_V2_5), &g_QxtrDecoderClass, &g_QxtrEncoderClass},
            {uint32_t(CT_ILBC), &g_IlbcDecoderClass, &g_IlbcEncoderClass},
            {uint32_t(CT_SPEEX_NB), &g_SpeexNbDecoderClass, &g_SpeexNbEncoderClass},
            {uint32_t(CT_SPEEX_WB), &g_SpeexWbDecoderClass, &g_SpeexWbEncoderClass},
            {uint32_t(CT_AAC), &g_AacDecoderClass, &g_AacEncoderClass},
            {uint32_t(CT_MP2), &g_Mp2DecoderClass, &g_Mp2EncoderClass},
            {uint32_t(CT_MP3), &g_Mp3DecoderClass, &g_Mp3EncoderClass},
            {uint32_t(CT_OPUS), &g_OpusDecoderClass, &g_OpusEncoderClass},
            {0, nullptr, nullptr},
        } {}
};

// Built at load; lookups before that (other static initialisers) build it.
const tTable& Table() {
  // The language guarantees that a local static is built once, even when several threads arrive
  // together.
  static const tTable g_AudioCodecTable;
  return g_AudioCodecTable;
}
// The comma expression calls Table() for its effect and stores true.
const bool kBuiltAtLoad = (Table(), true);

// -1 means not counted yet. Threads that count at the same time store the same number, so no lock
// is needed.
std::atomic<int32_t> g_count{-1};

}  // namespace

const tsAudioCodecEntry* AudioCodec_GetTable() {
  (void)kBuiltAtLoad;
  return Table().entries;
}

// Type 0 finds nothing: the loop ends at the terminator before comparing it.
const tiAudioEncoderClass* AudioCodec_GetEncoderClass(uint32_t codecType) {
  for (const tsAudioCodecEntry* e = AudioCodec_GetTable(); e->codecType; ++e)
    if (e->codecType == codecType) return e->encoderClass;
  return nullptr;
}

// Null for an unknown type, which tReceivePart::MakeHolder relies on to refuse the codec.
const tiAudioDecoderClass* AudioCodec_GetDecoderClass(uint32_t codecType) {
  for (const tsAudioCodecEntry* e = AudioCodec_GetTable(); e->codecType; ++e)
    if (e->codecType == codecType) return e->decoderClass;
  return nullptr;
}

// If several entries share a name, the earliest is answered. type may be null to ask only whether
// the name exists, and it is left untouched when nothing matches.
bool AudioCodec_FindTypeByName(const char* name, uint32_t* type) {
  if (!name) return false;
  for (const tsAudioCodecEntry* e = AudioCodec_GetTable(); e->codecType; ++e) {
    if (e->encoderClass && strcasecmp(e->encoderClass->GetName(), name) == 0) {
      if (type) *type = e->codecType;
      return true;
    }
  }
  return false;
}

uint32_t AudioCodec_ListTypes(uint32_t* types, uint32_t capacity, uint32_t first) {
  const tsAudioCodecEntry* e = AudioCodec_GetTable();
  // In this mode capacity and first are ignored; the count is taken once and remembered.
  if (!types) {
    int32_t n = g_count.load();
    if (n < 0) {
      n = 0;
      while (e[n].codecType) ++n;
      g_count.store(n);
    }
    return uint32_t(n);
  }
  // Stops at the terminator, so a large first cannot run off the array: with 26 codecs, first 26
  // copies nothing and first 27 returns here.
  for (uint32_t i = 0; i < first; ++i, ++e)
    if (!e->codecType) return 0;
  uint32_t copied = 0;
  // With first 20 and capacity 10, only the remaining 6 types are copied.
  for (; copied < capacity && e->codecType; ++e) types[copied++] = e->codecType;
  return copied;
}

// With a null array or zero capacity it counts all matches, otherwise it writes the numbers in
// ascending order.
uint32_t AudioCodec_GetPayloadTypes(uint32_t codecType, uint8_t* payloadTypes, uint32_t capacity) {
  if (codecType == 0) return 0;  // not the unassigned numbers
  uint64_t table[128];
  RTP_InitStaticPayloadTable(table);
  uint32_t n = 0;
  for (uint32_t pt = 0; pt < 128; ++pt) {
    if (table[pt] != codecType) continue;
    if (payloadTypes && capacity > 0) {
      // A full array ends the search, so an answer equal to capacity does not tell whether more
      // numbers exist.
      if (n >= capacity) break;
      payloadTypes[n] = uint8_t(pt);
    }
    ++n;
  }
  return n;
}
