/*
 * Encodes a stream of PCM pieces into container records. Create sets up the encoder and sends the
 * header ahead of any record; Write cuts its input into frames, carrying the remainder in
 * m_pending from call to call, and EncodeFrame turns each frame into one length-prefixed record
 * for the output. The writer keeps the output pointer without owning it, but releases the encoder.
 */
#include "engine/media/record/bin_audio_writer.h"

#include <string.h>

#include "engine/media/record/bin_audio_format.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/voice/table/audio_codec_table.h"

tBinAudioWriter* tBinAudioWriter::Create(tiBinAudioOutput* output, uint32_t mode) {
  const tiAudioEncoderClass* cls = AudioCodec_GetEncoderClass(uint32_t(CT_QXTR_V2_5));
  if (!output || !cls) return nullptr;
  tiAudioEncoder* encoder = cls->Create();
  if (!encoder) return nullptr;
  tsAudioCodecParams params = {sizeof(tsAudioCodecParams), PARAM_BITRATE, mode, 0, 0};
  if (!encoder->SetParams(&params)) {
    encoder->Release();
    return nullptr;
  }
  tBinAudioWriter* w = new tBinAudioWriter;
  w->m_output = output;
  w->m_encoder = encoder;
  w->m_frameBytes = encoder->GetPcmSize(1);
  w->m_frame.resize(w->m_frameBytes / 2);
  // Two bytes more than the largest payload, as room for the length prefix in front of it.
  w->m_record.resize(2 + size_t(encoder->GetPayloadSize(1)));
  w->m_pending.reserve(w->m_frameBytes);
  const uint8_t header[kBinWriterHeaderBytes] = {kBinHeaderMark, kBinHeaderTag, uint8_t(kBinVersion), 0,
                                                 2, kBinKindQxtr, kBinCodecQxtr, uint8_t(mode)};
  output->WriteRaw(header, sizeof header);
  return w;
}

tBinAudioWriter::~tBinAudioWriter() {
  if (m_encoder) m_encoder->Release();
}

uint32_t tBinAudioWriter::EncodeFrame(const uint8_t* pcm) {
  // The input may lie at any address; the copy gives the encoder properly aligned samples.
  memcpy(m_frame.data(), pcm, m_frameBytes);
  uint8_t* payload = m_record.data() + 2;
  const uint32_t n = m_encoder->Encode(payload, m_frame.data(), m_frameBytes, 1, 1);
  if (n == 0 || n > kBinMaxRecord) return 0;
  uint8_t prefix[2];
  // The payload starts at offset 2, so a one-byte prefix goes to offset 1 and a two-byte prefix to
  // offset 0.
  const uint32_t p = BinAudio_PackLength(n, prefix);
  // The prefix sits right before the payload so that one write carries both.
  memcpy(payload - p, prefix, p);
  m_output->WriteRaw(payload - p, p + n);
  return n;
}

uint32_t tBinAudioWriter::Write(const void* data, uint32_t bytes) {
  const uint8_t* in = static_cast<const uint8_t*>(data);
  uint32_t written = 0;
  if (!in) return 0;
  if (!m_pending.empty()) {
    const uint32_t fill = m_frameBytes - uint32_t(m_pending.size());
    const uint32_t take = bytes < fill ? bytes : fill;
    m_pending.insert(m_pending.end(), in, in + take);
    in += take;
    bytes -= take;
    // Still short of a frame: all input is in m_pending and nothing was encoded. With 640-byte
    // frames, writing 1000 bytes encodes one frame and keeps 360; 300 more add 280 to complete the
    // next and leave 20.
    if (m_pending.size() < m_frameBytes) return 0;
    written += EncodeFrame(m_pending.data());
    m_pending.clear();
  }
  for (; bytes >= m_frameBytes; in += m_frameBytes, bytes -= m_frameBytes) written += EncodeFrame(in);
  m_pending.insert(m_pending.end(), in, in + bytes);
  return written;
}
