#pragma once
// The audio half of a media channel: the channel's encoder fed from a
// microphone stream of the mixer at the encoder's rate, and its decoder,
// each of whose parts plays through an output stream of its own that the
// mixer pulls for the speaker. The encoder's packets go straight to the
// session.

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/base/system/lock_object.h"
#include "engine/base/system/system_layer.h"
#include "engine/media/voice/decoder/audio_decoder.h"
#include "engine/media/voice/decoder/decoder_part.h"
#include "engine/media/voice/encoder/audio_encoder.h"

class tiExtendedIO;
class tExtendedInput;
class tExtendedOutput;
class tRtpSession;
class tLog;
class tiEngineClock;
class tAudioHookPoint;

class tAudioCodecControl : private tiEncoderPacketSink, private tiOutputStreamFactory {
 public:
  enum : uint32_t { kMaxRead = 960, kMicStream = 0x10002, kPartStream = 0x20000 };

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
  // Reads what the stream holds and encodes it; a read is dropped when
  // skip() answers true for it (asked again for every read, so a mute
  // reaches samples that waited behind a late encoder thread).
  void EncodeStep(const std::function<bool()>& skip);

  // Codec change with the stream's rate following the encoder's.
  bool SetCodec(uint64_t codecType);
  uint64_t CodecType() const { return codecType_.load(); }
  // Rate code of the current codec (0 none).
  uint32_t RateCode() const { return rateCode_.load(); }
  void SetPayloadTypes(const uint8_t outgoing[128], const uint64_t types[128]);

  tAudioEncoder* Encoder() { return encoder_; }
  tAudioDecoder* Decoder() { return decoder_; }

  // Hook point 6 (the encoder's input) or 7 (the decoder's output); null
  // for another id or before Open.
  tAudioHookPoint* HookPoint(int id);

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

  // Parts come and go through here: a part's output stream joins the
  // mixer after the decoder made it, and leaves before the part goes, never
  // under the decoder's lock, which the speaker's pull takes.
  void AddPart(RTP_Handle source);
  void RemovePart(RTP_Handle source);
  // A part's playout; false for no such part.
  bool PartPlayout(RTP_Handle source, tsPartPlayout* out);
  // The RTP timestamp of the packet a part played last, the ms since its
  // decode and the part's clock rate; false before it plays.
  bool PartPlayed(RTP_Handle source, uint32_t* timestamp, uint32_t* ageMs, uint32_t* clockRate);
  // Playout position of a record with the voice side's delay: the RTP
  // timestamp at the speaker and the NTP time (0 when unknown); false
  // before anything played or for a clock other than 8000 and 16000.
  static bool PlayoutPosition(const tsPartPlayout& p, uint32_t delayMs, uint32_t* timestamp, uint64_t* ntp);
  typedef void (*tPlayoutFn)(void* user, uint64_t channel, uint64_t participant, uint32_t timestamp);
  // Through the decoder's playout-position callback, delayMs earlier.
  void SetPlayoutNotify(tPlayoutFn fn, void* user, uint32_t delayMs);
  // Output streams that play now.
  size_t PlayingStreams();

 private:
  class tPartSource;
  struct tPartStream;

  // Holds the decoder, whose base has no virtual destructor.
  struct tDecoderBox {
    tDecoderBox(tiEngineClock* clock, tLog* log, tiOutputStreamFactory* streams) : decoder(clock, log, streams) {}
    tAudioDecoder decoder;
  };

  void Send(const RTP_PacketDesc* packet) override;
  tiOutputStream* CreateStream(uint32_t kind, const tsOutputStreamRecord* record, tDecoderPart* part) override;
  void StreamGone(tPartStream* stream);
  void Detach(tPartStream* stream);
  void DetachAll();
  bool SetEncoderInputRate(uint32_t rateCode);
  static void OnPlayout(void* user, void* arg, RTP_Handle source, uint32_t timestamp, uint32_t clockRate,
                        uint32_t ntpHigh, uint32_t ntpLow);

  const uint64_t channel_;
  tiEngineClock* clock_;
  tLog* log_;
  tRtpSession* session_;
  tAudioEncoder* encoder_ = nullptr;
  tDecoderBox* decoderBox_ = nullptr;
  tAudioDecoder* decoder_ = nullptr;
  tiExtendedIO* mixer_ = nullptr;
  tExtendedInput* mic_ = nullptr;
  std::atomic<uint64_t> codecType_{0};
  std::atomic<uint32_t> rateCode_{0};
  // partLock_ is held on every road that makes or destroys parts, and so
  // guards their output streams too; the mixer is called with it held, the
  // speaker's pull never takes it.
  tCriticalSection streamLock_, partLock_, playoutLock_;
  std::vector<tPartStream*> streams_;
  tStreamSettings stream_;
  struct tPlayoutNotify {
    tPlayoutFn fn = nullptr;
    void* user = nullptr;
    uint32_t delayMs = 0;
  } playoutNotify_;
  int16_t readBuffer_[kMaxRead] = {};
};
