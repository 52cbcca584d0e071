#pragma once
// The sending half of an audio channel: microphone PCM cut into packets of
// `grouping` codec frames, the current speech encoder, silence descriptions
// in place of silence for codecs without silence handling of their own,
// telephone events instead of audio while a key is pressed, packet FEC, and
// RTP timestamp, sequence number and capture time on every packet.

#include <cstdint>
#include <map>
#include <vector>

#include "engine/base/system/lock_object.h"
#include "engine/media/audio/hooks/audio_hook_point.h"
#include "engine/media/rtp/fec/fec_packet_sink.h"
#include "engine/media/rtp/rtp_multisession.h"
#include "engine/media/voice/codecs/audio_codec.h"
#include "engine/media/voice/comfort/comfort_noise.h"
#include "engine/media/voice/dtmf/dtmf_sender.h"
#include "engine/media/voice/events/activity_detector.h"

class tLog;
class tiEngineClock;
class tFECEncoder;
class tSampleRateConverter;
class tSpeechDetector;
class tTraceFile;
class tTraceFileManager;
struct RTP_PacketDesc;

class tiEncoderPacketSink {
public:
    // Valid during the call only.
    virtual void Send(const RTP_PacketDesc* packet) = 0;

protected:
    virtual ~tiEncoderPacketSink() = default;
};

// May keep a packet out of packet FEC.
class tiEncoderFecObserver {
public:
    virtual bool Accept(const RTP_PacketDesc* packet) = 0;

protected:
    virtual ~tiEncoderFecObserver() = default;
};

// Told the capture time (engine ms) reached after each input, and resets.
class tiEncoderRateObserver {
public:
    virtual void OnCaptured(uint32_t captureMs) = 0;
    virtual void Reset(uint32_t value) = 0;

protected:
    virtual ~tiEncoderRateObserver() = default;
};

class tiEncoderPacketSink;

// The encoder's parameter record; flags name the fields meant.
struct tsEncoderParams {
    uint32_t size;  // 104
    uint32_t flags;
    uint32_t codecType;
    uint8_t fecMedia, fecRepair, fecInterleaved, reserved0;
    uint32_t grouping;
    uint8_t voiceMarking, muted, dtx, ntpCapture;
    tsAudioCodecParams codecParams;
    uint32_t reserved1;
    RTP_Handle source;
    tiEncoderPacketSink* sink;
    uint32_t inputRateCode;
    uint32_t controlValue;
    tiAudioEncoder* encoder;  // get only
    uint8_t reserved2[24];
};
static_assert(sizeof(tsEncoderParams) == 104, "encoder parameter record is 104 bytes");
enum {
    ENC_CODEC = 0x1, ENC_FEC = 0x2, ENC_GROUPING = 0x4, ENC_VOICE_MARKING = 0x8, ENC_MUTED = 0x10, ENC_DTX = 0x20,
    ENC_NTP_CAPTURE = 0x40, ENC_CODEC_PARAMS = 0x80, ENC_SOURCE = 0x400, ENC_SINK = 0x800, ENC_INPUT_RATE = 0x1000,
    ENC_CONTROL = 0x2000, ENC_ENCODER = 0x4000,
};
enum { ENC_BAD_ARGUMENT = 3 };

// The voice-activity marks of a sent audio packet (travelling in its
// userData): true when the packet is marked, with its 16-bit word.
bool AudioPacket_GetVoiceActivity(const RTP_PacketDesc* packet, uint16_t* word);

class tAudioEncoder : private tiDtmfSenderOwner, private tiFECPacketSink {
public:
    enum { kFifoBytes = 15360, kDefaultMaxPayload = 1374, kGroupingWithoutEncoder = 12 };

    tAudioEncoder(tiEngineClock* clock, tLog* log, tiEncoderPacketSink* sink, RTP_Handle source,
                  tiEncoderFecObserver* fecObserver = nullptr, tiEncoderRateObserver* rateObserver = nullptr);
    ~tAudioEncoder() override;
    tAudioEncoder(const tAudioEncoder&) = delete;
    tAudioEncoder& operator=(const tAudioEncoder&) = delete;

    bool SetCurrCodec(uint64_t codecType);
    bool SetCurrCodecParams(const tsAudioCodecParams* params);
    // 1 <= n <= 15 and 1 <= m <= 8 switch FEC on; anything else off.
    bool SetFECType(uint32_t n, uint32_t m, bool interleaved);
    uint32_t SetGrouping(uint32_t frames);
    uint32_t SetMaxPayload(uint32_t bytes);
    void SetDtx(bool enabled);
    void SetMuted(bool muted);
    void Reset(bool keepFec, uint64_t timestamp, uint16_t sequence, bool timestampOnly = false);
    void SetTimestampAndSequence(uint64_t timestamp, uint16_t sequence);
    uint64_t GetTimestamp();
    // Microphone PCM at the input rate (the encoder's own until one is set);
    // captureUs: when its first sample was captured (capture clock), 0 for
    // unknown: the newest sample is then taken as captured now.
    void Process(const int16_t* pcm, uint32_t bytes, uint64_t captureUs = 0);
    // Input samples still to come before Process encodes its next frame;
    // 0 when that is unknown (no encoder).
    uint32_t SamplesToNextFrame();
    int GetParams(tsEncoderParams* params);
    // 3 (ENC_BAD_ARGUMENT) when the record is short or there is no encoder.
    int SetParams(const tsEncoderParams* params);
    void SetVoiceMarking(bool on);
    void SetNtpCapture(bool on);
    // False when a converter refuses the rate code.
    bool SetInputRate(uint32_t rateCode);
    uint32_t InputRate();
    tAudioHookPoint* GetHookPoint() { return &hook_; }
    // With both: opens the packet trace (false when one is open or the file
    // cannot be made); with either missing: closes it.
    bool SetTraceFile(tTraceFileManager* manager, const char* path);
    uint32_t GetBitrateIndex(uint32_t bitrate);
    // The payload type packets of a codec type carry (packet FEC protects
    // it); the media format's default until set.
    void SetPayloadType(uint64_t codecType, uint8_t payloadType);
    bool RegisterCodec(const tiAudioEncoderClass* cls, uint64_t codecType);
    bool UnregisterCodec(uint64_t codecType);

    // The DTMF sending interface.
    tDtmfSender& Dtmf() { return dtmf_; }

    uint64_t CodecType() const { return codecType_; }
    uint32_t Grouping() const { return grouping_; }
    bool ExternalDtxNeeded() const { return externalDtx_; }
    bool HasFec() const { return fec_ != nullptr; }
    tiAudioEncoder* Encoder() { return encoder_; }

private:
    void SendDtmfPacket(const RTP_PacketDesc* packet) override;
    void OnEventStateChanged(bool active) override;
    void PushPacket(RTP_PacketDesc* packet, void* context) override;  // FEC packets
    void SendAudio(uint64_t codecType, const uint8_t* payload, uint32_t size, uint32_t captureMs, bool audio,
                   uint32_t voiceFlags);
    bool RebuildHolder();
    void DestroyHolder();
    uint32_t FrameLimit() const;
    void ResetDtx();
    uint32_t InputRateLocked() const;
    bool RebuildInputConverter();
    uint32_t Detect(const int16_t* samples, uint32_t count, uint32_t hz, uint32_t* flags);
    void Trace(const RTP_PacketDesc& d);

    tiEngineClock* clock_;
    tLog* log_;
    tiEncoderPacketSink* sink_;
    RTP_Handle source_;
    tCriticalSection lock_;
    std::map<uint64_t, const tiAudioEncoderClass*> registry_;
    tDtmfSender dtmf_;
    tSidGenerator sid_;
    tFECEncoder* fec_ = nullptr;
    tiAudioEncoder* encoder_ = nullptr;
    uint32_t maxPayload_ = kDefaultMaxPayload, maxFrames_ = 0;
    uint64_t codecType_ = 0;
    tsAudioCodecParams params_ = {};
    uint32_t grouping_ = 1;
    bool muted_ = false, dtx_ = false, externalDtx_ = false, markerPending_ = true;
    uint16_t sequence_ = 0;
    uint64_t nextTs_ = 0, currentTs_ = 0;
    uint64_t captureNtp_ = 0;
    std::vector<uint8_t> fifo_;  // at the encoder's rate
    uint64_t fifoEndUs_ = 0;     // capture time just after its newest sample, 0: unknown
    tiEncoderFecObserver* fecObserver_;
    tiEncoderRateObserver* rateObserver_;
    tAudioHookPoint hook_;
    bool marking_ = false, ntpCapture_ = false;
    uint32_t inputRate_ = 0;  // 0: the encoder's rate
    tSampleRateConverter* inputConverter_ = nullptr;
    uint32_t inputConverterFrom_ = 0, inputConverterTo_ = 0;
    tSampleRateConverter* detectConverter_ = nullptr;
    uint32_t detectConverterFrom_ = 0;
    tSpeechDetector* speech_ = nullptr;
    tActivityDetector activity_;
    tTraceFile* trace_ = nullptr;
    bool traceFailed_ = false;
    std::map<uint64_t, uint8_t> payloadTypes_;
};
