/*
 * Provides both ends of silence suppression on top of bcg729. tSidGenerator runs a G.729 encoder
 * purely as a voice detector: Process classifies blocks of 80 samples and schedules a one-byte
 * noise level, and TakeSid then hands that out. tComfortNoiseGenerator turns a received level into
 * noise: SetSid stores it, Generate renders it at the wanted rate, and Play fades between speech
 * and noise. Levels are stored in wire form and converted only where bcg729 is called.
 */
#include "engine/media/voice/comfort/comfort_noise.h"

#include <math.h>
#include <string.h>

extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}

#include "engine/base/sample_rate.h"
#include "engine/media/audio/resample/sample_rate_converter.h"

namespace {
enum { kBlock = 80, kSpeechFrame = 10, kSidFrame = 2 };

// bcg729 reads and writes noise levels 6 dB below their dBov (G.729 works on
// the input halved); on the wire a level is -dBov of a full-scale square.
enum { kCoderLevelOffset = 6 };
// Below this -dBov bcg729 renders a level; louder ones it plays silent or
// capped, and the generator's own noise takes them.
enum { kLoudestCoderLevel = 40 };

uint8_t LevelToWire(uint8_t coderLevel) {
  // Coder level 46 goes out as 40; 6 and below become 0 instead of wrapping.
  return uint8_t(coderLevel > kCoderLevelOffset ? coderLevel - kCoderLevelOffset : 0);
}

uint8_t LevelToCoder(uint8_t wireLevel) {
  // The top bit is not part of the level. 40 becomes 46, and 125 would be 131 and is held at 127.
  const int level = (wireLevel & 0x7F) + kCoderLevelOffset;
  return uint8_t(level > 127 ? 127 : level);
}
}  // namespace

tSidGenerator::tSidGenerator() { Reset(); }

tSidGenerator::~tSidGenerator() {
  if (m_detector) closeBcg729EncoderChannel(m_detector);
}

bool tSidGenerator::Reset() {
  if (m_detector) closeBcg729EncoderChannel(m_detector);
  // Annex B must be on: without it the encoder reports no silence. If no channel can be made,
  // Process analyses nothing and calls everything speech.
  m_detector = initBcg729EncoderChannel(1);
  m_calls = m_blocks = m_speechBlocks = m_samplesSince = m_silentBlocks = 0;
  m_sent = m_pending = m_storedLength = 0;
  m_stored = 0;
  return m_detector != nullptr;
}

// Returns true while the audio should be treated as speech. Samples after the last whole block are
// not examined.
bool tSidGenerator::Process(const int16_t* pcm, uint32_t samples) {
  bool speech = false;
  for (uint32_t at = 0; m_detector && pcm && at + kBlock <= samples; at += kBlock) {
    uint8_t frame[kSpeechFrame];
    uint8_t size = 0;
    bcg729Encoder(m_detector, pcm + at, frame, &size);
    if (size == kSidFrame) {
      // The description's level byte (RFC 3389) is what is sent.
      uint8_t description[16] = {};
      bcg729GetRFC3389Payload(m_detector, description);
      const uint8_t level = LevelToWire(description[0]);
      bool changed = m_storedLength != 1 || m_stored != level;
      // A new level, or the first since speech, is due at once.
      if (changed || m_sent == 0) {
        m_stored = level;
        m_storedLength = 1;
        m_pending = 1;
      } else if ((m_sent < 3 && m_samplesSince >= 2000 * m_sent) || m_samplesSince >= 8000) {
        m_pending = 1;
      }
    } else if (!m_pending && m_storedLength && m_sent > 0 && m_samplesSince >= 8000) {
      m_pending = m_storedLength;
    }
    if (size == kSpeechFrame) {
      // Speech clears the count of sent descriptions, so the next pause announces its level
      // without delay.
      m_samplesSince = m_silentBlocks = m_sent = 0;
      ++m_speechBlocks;
      speech = true;
    } else {
      m_samplesSince += kBlock;
      ++m_silentBlocks;
    }
    ++m_blocks;
  }
  ++m_calls;
  // Hangover: the first five calls and the first 50 ms of a pause still count as speech, so word
  // endings are not cut off.
  if (speech || m_calls <= 5 || m_silentBlocks < 6) return true;
  if (m_sent == 0 && !m_pending && m_storedLength) m_pending = m_storedLength;
  return false;
}

bool tSidGenerator::TakeSid(tsSilenceDescription* out) {
  // Gives nothing until a block has been processed since the last call.
  if (m_blocks == 0) return false;
  m_blocks = m_speechBlocks = 0;
  // With a null out the description stays pending for a later call.
  if (!m_pending || !out) return false;
  out->length = m_pending;
  out->bytes[0] = m_stored;
  m_pending = 0;
  ++m_sent;
  // The repeat interval starts with one block already counted.
  m_samplesSince = kBlock;
  return true;
}

tComfortNoiseGenerator::tComfortNoiseGenerator() { Reset(); }

tComfortNoiseGenerator::~tComfortNoiseGenerator() {
  Free();
  if (m_generator) closeBcg729DecoderChannel(m_generator);
}

bool tComfortNoiseGenerator::Reset() {
  Free();
  if (m_generator) closeBcg729DecoderChannel(m_generator);
  m_generator = initBcg729DecoderChannel();
  m_mode = kModeInitial;
  m_rateCode = 0;
  m_heldCount = m_heldAt = m_framesSince = 0;
  m_seed = 1;
  m_sid.length = 0;
  return m_generator != nullptr;
}

void tComfortNoiseGenerator::Free() {
  delete m_resampler;
  m_resampler = nullptr;
}

bool tComfortNoiseGenerator::SetSid(const uint8_t* payload, uint32_t length) {
  if (!payload || length == 0) return false;
  m_sid.length = length < sizeof(m_sid.bytes) ? length : uint32_t(sizeof(m_sid.bytes));
  memcpy(m_sid.bytes, payload, m_sid.length);
  // Makes the next quiet block pass the description to the decoder, once.
  m_framesSince = 0;
  return true;
}

bool tComfortNoiseGenerator::SetRate(uint32_t rateCode) {
  if (rateCode == 0 || SampleRate_FromIndex(rateCode) == 0) return false;
  if (rateCode == m_rateCode) {
    // Noise is starting anew, so the filter history of the previous stretch is cleared.
    if (m_resampler && m_mode != kModeNoise) m_resampler->Reset();
    return true;
  }
  // Samples held over were made for the old rate and are discarded.
  m_heldCount = m_heldAt = 0;
  Free();
  m_rateCode = rateCode;
  if (rateCode != 2) m_resampler = CreateSampleRateConverter(80000, SampleRate_FromIndex(rateCode));
  return true;
}

uint32_t tComfortNoiseGenerator::Generate(int16_t* out, uint32_t samples, uint32_t rateCode) {
  if (!m_generator || !SetRate(rateCode)) return 0;
  uint32_t written = 0;
  while (written < samples) {
    // Noise is made in whole blocks and the surplus is kept: without a resampler, a request for
    // 100 samples makes two blocks and leaves 60 for the next call.
    if (m_heldAt == m_heldCount) {
      int16_t block[kBlock];
      if (m_sid.length > 0 && (m_sid.bytes[0] & 0x7F) < kLoudestCoderLevel) {
        WhiteNoise(block, m_sid.bytes[0] & 0x7F);
      } else if (m_framesSince == 0 && m_sid.length > 0) {
        uint8_t description[sizeof(m_sid.bytes)];
        memcpy(description, m_sid.bytes, m_sid.length);
        // Changes the copy only; shifting m_sid itself would add the offset again on later use.
        description[0] = LevelToCoder(description[0]);
        bcg729Decoder(m_generator, description, uint8_t(m_sid.length > 255 ? 255 : m_sid.length), 0, 1, 1, block);
      } else {
        // An erased frame lets the decoder continue the noise it was last given.
        bcg729Decoder(m_generator, nullptr, 0, 1, 0, 0, block);
      }
      ++m_framesSince;
      m_heldAt = 0;
      if (m_resampler) {
        m_heldCount = m_resampler->ProcessInt16(block, m_held, kBlock);
      } else {
        memcpy(m_held, block, sizeof(block));
        m_heldCount = kBlock;
      }
      // The converter may take in a block and deliver nothing yet, so another is made.
      if (m_heldCount == 0) continue;
    }
    uint32_t n = m_heldCount - m_heldAt;
    if (n > samples - written) n = samples - written;
    memcpy(out + written, m_held + m_heldAt, n * sizeof(int16_t));
    m_heldAt += n;
    written += n;
  }
  return samples;
}

void tComfortNoiseGenerator::WhiteNoise(int16_t* block, uint8_t level) {
  // rms = full scale x 10^(-level/20); a sum of four uniform draws in
  // [-1, 1) has variance 4/3.
  const double rms = 32768.0 * pow(10.0, -level / 20.0);
  // The last factor brings the 32-bit draws into [-1, 1). At level 20 the rms is 3276.8.
  const double scale = rms / sqrt(4.0 / 3.0) / 2147483648.0;
  for (int i = 0; i < kBlock; ++i) {
    double sum = 0;
    for (int k = 0; k < 4; ++k) {
      m_seed = m_seed * 1664525u + 1013904223u;
      sum += double(int32_t(m_seed));
    }
    const double v = sum * scale;
    // Loud levels need the limits: at level 0 the peaks of the sum go beyond 16 bits.
    block[i] = int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
  }
}

bool tComfortNoiseGenerator::Play(int16_t* pcm, uint32_t samples, bool speech, uint32_t rateCode) {
  if (samples == 0 || !pcm) return false;
  uint32_t m = samples < 160 ? samples : 160;
  int16_t noise[160];
  if (speech) {
    if (m_mode == kModeNoise && Generate(noise, m, rateCode) == m)
      for (uint32_t i = 0; i < m; ++i) pcm[i] = int16_t((int32_t(m - i) * noise[i] + int32_t(i) * pcm[i]) / int32_t(m));
    m_mode = kModeSpeech;
    return true;
  }
  if (m_mode == kModeSpeech) {
    // Runs while the mode is still speech, which is what makes SetRate clear the converter; m_mode
    // must change only afterwards.
    if (Generate(noise, m, rateCode) == m) {
      int16_t tail[160];
      memcpy(tail, pcm + samples - m, m * sizeof(int16_t));
      for (uint32_t i = 0; i < m; ++i) pcm[i] = int16_t((int32_t(m - i) * tail[i] + int32_t(i) * noise[i]) / int32_t(m));
    }
    m_mode = kModeNoise;
    return true;
  }
  m_mode = kModeNoise;
  return Generate(pcm, samples, rateCode) == samples;
}
