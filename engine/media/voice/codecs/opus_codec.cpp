/*
 * Adapts libopus to the engine's decoder and encoder bases, using a repacketizer on both sides.
 * Encode codes 20 ms frames one by one into m_frame and joins them into a single Opus packet;
 * Decode splits a packet into its frames and decodes them in order into one PCM buffer. The
 * encoder also offers itself as the control object through which the expected packet loss is set
 * and read. The library states are made in the constructors, and Ready must hold before other
 * calls, which use them unchecked.
 */
#include "engine/media/voice/codecs/opus_codec.h"

#include <opus/opus.h>

#include "engine/base/log/engine_log.h"
#include "engine/media/voice/codecs/codec_infos.h"

namespace {

// At 48000 Hz, 960 samples are 20 ms and take 1920 bytes. kFrameBuffer holds six frames of the
// largest size, 6 x 150 bytes.
enum { kFrameSamples = 960, kFramePcm = 1920, kMaxFrameBytes = 150, kFrameBuffer = 900 };
// What other endpoints may send: frames up to 60 ms and 1275 bytes, packets
// up to 120 ms.
enum { kMaxPacketSamples = 5760, kPeerFrameBuffer = 1276 };

// Bits per second, chosen by index. The highest, 40000, averages 100 bytes per 20 ms frame, which
// leaves room below kMaxFrameBytes.
const uint32_t kOpusRates[] = {8000,  9000,  10000, 12000, 16000, 18000, 20000, 22000,
                               26000, 28000, 32000, 34000, 36000, 38000, 40000};

class tOpusDecoder : public tAudioDecoderBase {
 public:
  tOpusDecoder(const tiAudioDecoderClass* cls, const tsAudioCodecInfo* info)
      : tAudioDecoderBase(cls, info, RATE_CODE_48000, 1) {
    int error = 0;
    m_decoder = opus_decoder_create(48000, 1, &error);
    m_repacketizer = opus_repacketizer_create();
    // The logged code comes from the decoder alone; if only the repacketizer is lacking it reads
    // 0.
    if (!Ready()) VoiceCodec_Log(LOG_LEVEL_ERRORS, "Codec \"OPUS\": decoder state not available (%d)", error);
  }
  ~tOpusDecoder() override {
    if (m_decoder) opus_decoder_destroy(m_decoder);
    if (m_repacketizer) opus_repacketizer_destroy(m_repacketizer);
  }
  bool Ready() const { return m_decoder && m_repacketizer; }

  uint32_t Decode(int16_t* pcm, uint32_t capacity, const uint8_t* payload, uint32_t length,
                  bool conceal) override {
    if (conceal) {
      // Concealment renders one 20 ms frame per call, whatever the last packet lasted.
      if (capacity < kFramePcm) return Drop(DROP_OVERLONG);
      int n = opus_decode(m_decoder, nullptr, 0, pcm, kFrameSamples, 0);
      return n > 0 ? uint32_t(n) * 2 : 0;
    }
    if (!payload || length == 0) return Drop(DROP_EMPTY);
    opus_repacketizer_init(m_repacketizer);
    // Checks the packet's framing as it takes it in. The repacketizer keeps pointers into the
    // payload instead of a copy, so the payload must stay unchanged until the loop below ends.
    if (opus_repacketizer_cat(m_repacketizer, payload, opus_int32(length)) != OPUS_OK) return Drop(DROP_MALFORMED);
    const int total = opus_packet_get_nb_samples(payload, opus_int32(length), 48000);
    if (total <= 0 || total > kMaxPacketSamples) return Drop(DROP_MALFORMED);
    // total is in samples and capacity in bytes: three 20 ms frames are 2880 samples and need 5760
    // bytes.
    if (uint64_t(total) * 2 > capacity) return Drop(DROP_OVERLONG);
    const int frames = opus_repacketizer_get_nb_frames(m_repacketizer);
    uint32_t samples = 0;
    for (int i = 0; i < frames; ++i) {
      // Writes frame i as a packet of its own, with its own header byte. A frame left out by DTX
      // still gives that one byte, so len stays positive.
      int len = opus_repacketizer_out_range(m_repacketizer, i, i + 1, m_frame, kPeerFrameBuffer);
      if (len <= 0) break;
      // The room passed is what remains of total, so the frames together cannot outrun the
      // capacity checked above. A frame that fails ends the loop, and the PCM before it is still
      // returned.
      int n = opus_decode(m_decoder, m_frame, len, pcm + samples, total - int(samples), 0);
      if (n <= 0) break;
      samples += uint32_t(n);
    }
    if (samples == 0) Drop(DROP_MALFORMED);
    return samples * 2;
  }
  void Reset() override { opus_decoder_init(m_decoder, 48000, 1); }
  uint32_t GetPcmSize(uint32_t frames) const override { return kFramePcm * frames; }

 private:
  OpusDecoder* m_decoder;
  OpusRepacketizer* m_repacketizer;
  uint8_t m_frame[kPeerFrameBuffer];
};

class tOpusEncoder : public tAudioEncoderBase, public tiCodecControl {
 public:
  tOpusEncoder(const tiAudioEncoderClass* cls, const tsAudioCodecInfo* info)
      : tAudioEncoderBase(cls, info, RATE_CODE_48000) {
    int error = 0;
    m_encoder = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
    m_repacketizer = opus_repacketizer_create();
    // Configure needs a live encoder, so it is skipped when either state could not be made.
    if (!Ready()) {
      VoiceCodec_Log(LOG_LEVEL_ERRORS, "Codec \"OPUS\": encoder state not available (%d)", error);
      return;
    }
    Configure();
  }
  ~tOpusEncoder() override {
    if (m_encoder) opus_encoder_destroy(m_encoder);
    if (m_repacketizer) opus_repacketizer_destroy(m_repacketizer);
  }
  bool Ready() const { return m_encoder && m_repacketizer; }

  // Frames are laid end to end in m_frame because the repacketizer only points at them; none may
  // be overwritten before opus_repacketizer_out has joined them.
  uint32_t Encode(uint8_t* payload, const int16_t* pcm, uint32_t pcmBytes, uint32_t maxFrames,
                  uint32_t activity) override {
    uint32_t frames = FramesIn(pcmBytes, kFramePcm, maxFrames);
    if (frames == 0) return 0;
    opus_repacketizer_init(m_repacketizer);
    uint32_t used = 0, added = 0;
    for (uint32_t f = 0; f < frames && used < kFrameBuffer; ++f) {
      // Silence may be left out; speech is always sent.
      opus_encoder_ctl(m_encoder, OPUS_SET_DTX(activity == 0 ? 1 : 0));
      // The smaller of the frame limit and the space left: with 800 bytes used it is 100, not 150.
      // The loop condition keeps it above zero.
      int room = kFrameBuffer - int(used) < kMaxFrameBytes ? kFrameBuffer - int(used) : kMaxFrameBytes;
      int len = opus_encode(m_encoder, pcm + f * kFrameSamples, kFrameSamples, m_frame + used, room);
      if (len < 0) break;
      // The repacketizer refuses a frame whose coding mode or bandwidth differs from the first
      // one's, since a packet has one header for all; the packet then ends with the frames already
      // added.
      if (opus_repacketizer_cat(m_repacketizer, m_frame + used, len) != OPUS_OK) break;
      used += uint32_t(len);
      ++added;
    }
    if (added == 0) return 0;
    // The limit is the same 150 bytes per frame that GetPayloadSize promises, counted over the
    // frames really added.
    int out = opus_repacketizer_out(m_repacketizer, payload, opus_int32(added * kMaxFrameBytes));
    return out > 0 ? uint32_t(out) : 0;
  }
  void Reset() override {
    // Initialising puts the library's defaults back, so Configure must follow to restore bit rate,
    // signal type and FEC.
    opus_encoder_init(m_encoder, 48000, 1, OPUS_APPLICATION_VOIP);
    Configure();
  }
  uint32_t GetPcmSize(uint32_t frames) const override { return kFramePcm * frames; }
  uint32_t GetPayloadSize(uint32_t frames) const override { return kMaxFrameBytes * frames; }
  tiCodecControl* GetControl(uint32_t) override { return this; }

  bool OnParamsChanged(bool bitrateChanged, uint32_t changedOptions, uint32_t) override {
    if (changedOptions & OPT_INBAND_FEC)
      opus_encoder_ctl(m_encoder, OPUS_SET_INBAND_FEC((m_params.Options() & OPT_INBAND_FEC) ? 1 : 0));
    if (!bitrateChanged) return m_encoder != nullptr;
    uint32_t rate = 0;
    // Fails when the class does not give exactly one rate for the current index.
    if (GetClass()->GetBitrates(&rate, 1, m_params.BitrateIndex()) != 1) return false;
    opus_int32 readBack = 0;
    opus_encoder_ctl(m_encoder, OPUS_SET_BITRATE(opus_int32(rate)));
    opus_encoder_ctl(m_encoder, OPUS_GET_BITRATE(&readBack));
    // The encoder may clamp a rate, so success means that it reads back exactly what was asked.
    return readBack == opus_int32(rate);
  }

  bool Set(const tsCodecControl* control) override {
    if (!control) return false;
    // Loss is the one setting handled; other flags are ignored and still answer true.
    if (control->Flags & CTRL_LOSS) opus_encoder_ctl(m_encoder, OPUS_SET_PACKET_LOSS_PERC(control->LossPercent));
    return true;
  }
  bool Get(tsCodecControl* control) override {
    if (!control) return false;
    if (control->Flags & CTRL_LOSS) {
      opus_int32 loss = 0;
      opus_encoder_ctl(m_encoder, OPUS_GET_PACKET_LOSS_PERC(&loss));
      control->LossPercent = loss;
    }
    return true;
  }

 private:
  // Signal, bit rate and in-band FEC of the current parameters.
  void Configure() {
    opus_encoder_ctl(m_encoder, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    opus_encoder_ctl(m_encoder, OPUS_SET_BITRATE(opus_int32(m_params.Bitrate())));
    opus_encoder_ctl(m_encoder, OPUS_SET_INBAND_FEC((m_params.Options() & OPT_INBAND_FEC) ? 1 : 0));
  }

  OpusEncoder* m_encoder;
  OpusRepacketizer* m_repacketizer;
  // Holds the coded frames of the packet being built; its content matters only within one Encode
  // call.
  uint8_t m_frame[kFrameBuffer];
};

const tDecoderClassOf<tOpusDecoder> kDecoderClass(&g_InfoOpus, true);
const tEncoderClassOf<tOpusEncoder> kEncoderClass(&g_InfoOpus);

}  // namespace

// The count must match the 15 entries of kOpusRates.
const tsAudioCodecInfo g_InfoOpus = {"OPUS", 15, kOpusRates, {20, 3, 10, 10, 8}, 1, 6, {}};
const tiAudioDecoderClass& g_OpusDecoderClass = kDecoderClass;
const tiAudioEncoderClass& g_OpusEncoderClass = kEncoderClass;
