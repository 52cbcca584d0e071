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

  // Frame figures of a codec: PCM bytes of one frame and its rate code.
  static bool FrameFigures(uint64_t codecType, uint32_t* frameBytes, uint32_t* rateCode);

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
  int16_t mixBuffer_[kMaxRead * 4] = {};
  int16_t readBuffer_[kMaxRead] = {};
};
