#pragma once
// The audio half of a media channel: the channel's encoder fed from a
// microphone stream of the mixer at the encoder's rate, and its decoder,
// whose parts are mixed into one source that the mixer pulls for the
// speaker. The encoder's packets go straight to the session.

#include <atomic>
#include <cstdint>

#include "engine/base/lock_object.h"
#include "engine/base/system_layer.h"
#include "engine/media/voice/decoder/audio_decoder.h"
#include "engine/media/voice/decoder/decoder_part.h"
#include "engine/media/voice/encoder/audio_encoder.h"

class tiExtendedIO;
class tExtendedInput;
class tExtendedOutput;
class tRtpSession;
class tLog;
class tiEngineClock;

typedef void (*tChannelAudioHookFn)(void* user, uint64_t channel, int16_t* samples, uint32_t count,
                                    uint32_t rateCode);

class tAudioCodecControl : private tiEncoderPacketSink {
 public:
  enum : uint32_t { kMaxRead = 960, kMicStream = 0x10002, kSpeakerSource = 0x20000 };

  tAudioCodecControl(uint64_t channel, tiEngineClock* clock, tLog* log, tRtpSession* session);
  ~tAudioCodecControl() override;
  tAudioCodecControl(const tAudioCodecControl&) = delete;
  tAudioCodecControl& operator=(const tAudioCodecControl&) = delete;

  // Encoder, microphone stream, decoder and speaker source; a null mixer
  // opens the codecs alone.
  bool Open(tiExtendedIO* mixer);
  void Close();
  // Back to the start of a stream: decoder restarted, timestamps from 0.
  void Stop();
  bool IsOpen() const { return encoder_ != nullptr; }

  // Set when microphone samples wait; null without a stream.
  Event_Handle EncoderEvent() const;
  // Reads what the stream holds and encodes it, or drops it when skip.
  void EncodeStep(bool skip);

  // Codec change with the stream's rate following the encoder's.
  bool SetCodec(uint64_t codecType);
  uint64_t CodecType() const { return codecType_.load(); }
  // Rate code of the current codec (0 none).
  uint32_t RateCode() const { return rateCode_.load(); }
  void SetPayloadTypes(const uint8_t outgoing[128], const uint64_t types[128]);

  tAudioEncoder* Encoder() { return encoder_; }
  tAudioDecoder* Decoder() { return decoder_; }

  void SetHook(int id, tChannelAudioHookFn fn, void* user);

  // Frame figures of a codec: PCM bytes of one frame and its rate code;
  // the class given, else the codec table's.
  static bool FrameFigures(uint64_t codecType, uint32_t* frameBytes, uint32_t* rateCode,
                           const tiAudioEncoderClass* cls = nullptr);

  // Settings of the microphone stream, kept while there is none: mute
  // (0x80), gain (0x20), mixer group (0x8) and link tag (0x10, the
  // channel or none), as in the mixer's channel record.
  struct tStreamSettings {
    bool muted = false;
    float gain = 1.0f;
    uint64_t group = 0;
    void* tag = nullptr;
  };
  tStreamSettings StreamSettings();
  // Applies the fields named (kChan* bits) to the microphone stream; group
  // and tag also to the speaker source. False when a stream refused.
  bool SetStreamSettings(const tStreamSettings& s, uint32_t mask);

  // Parts leave through here, so that their playout can be read safely.
  void RemovePart(RTP_Handle source);
  // A part's playout; false for no such part.
  bool PartPlayout(RTP_Handle source, tsPartPlayout* out);
  // Playout position of a record with the voice side's delay: the RTP
  // timestamp at the speaker and the NTP time (0 when unknown); false
  // before anything played or for a clock other than 8000 and 16000.
  static bool PlayoutPosition(const tsPartPlayout& p, uint32_t delayMs, uint32_t* timestamp, uint64_t* ntp);
  typedef void (*tPlayoutFn)(void* user, uint64_t channel, uint64_t participant, uint32_t timestamp);
  void SetPlayoutNotify(tPlayoutFn fn, void* user, uint32_t delayMs);

 private:
  class tSpeakerSource;
  struct tHook {
    tChannelAudioHookFn fn = nullptr;
    void* user = nullptr;
  };

  // Holds the decoder, whose base has no virtual destructor.
  struct tDecoderBox {
    tDecoderBox(tiEngineClock* clock, tLog* log) : decoder(clock, log) {}
    tAudioDecoder decoder;
  };

  void Send(const RTP_PacketDesc* packet) override;
  uint32_t Mix(int16_t* samples, uint32_t count, uint32_t* rate);
  void RunHook(int id, int16_t* samples, uint32_t count, uint32_t rateCode);
  void NotifyPlayout(const RTP_Handle* ids, uint32_t n);

  const uint64_t channel_;
  tiEngineClock* clock_;
  tLog* log_;
  tRtpSession* session_;
  tAudioEncoder* encoder_ = nullptr;
  tDecoderBox* decoderBox_ = nullptr;
  tAudioDecoder* decoder_ = nullptr;
  tiExtendedIO* mixer_ = nullptr;
  tExtendedInput* mic_ = nullptr;
  tExtendedOutput* speaker_ = nullptr;
  std::atomic<uint64_t> codecType_{0};
  std::atomic<uint32_t> rateCode_{0};
  tCriticalSection hookLock_;
  tHook hooks_[2];
  tCriticalSection streamLock_, partLock_, playoutLock_;
  tStreamSettings stream_;
  struct tPlayoutNotify {
    tPlayoutFn fn = nullptr;
    void* user = nullptr;
    uint32_t delayMs = 0;
  } playoutNotify_;
  int16_t mixBuffer_[kMaxRead * 4] = {};
  int16_t readBuffer_[kMaxRead] = {};
};
