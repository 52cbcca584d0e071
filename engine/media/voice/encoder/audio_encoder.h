#pragma once
// The sending half of an audio channel: microphone PCM cut into packets of
// `grouping` codec frames, the current speech encoder, silence descriptions
// in place of silence for codecs without silence handling of their own,
// telephone events instead of audio while a key is pressed, packet FEC, and
// RTP timestamp, sequence number and capture time on every packet.

#include <cstdint>
#include <map>
#include <vector>

#include "engine/base/lock_object.h"
#include "engine/media/rtp/fec_packet_sink.h"
#include "engine/media/rtp/rtp_multisession.h"
#include "engine/media/voice/codecs/audio_codec.h"
#include "engine/media/voice/comfort/comfort_noise.h"
#include "engine/media/voice/dtmf/dtmf_sender.h"

class tLog;
class tiEngineClock;
class tFECEncoder;
struct RTP_PacketDesc;

class tiEncoderPacketSink {
public:
    // Valid during the call only.
    virtual void Send(const RTP_PacketDesc* packet) = 0;

protected:
    virtual ~tiEncoderPacketSink() = default;
};

class tAudioEncoder : private tiDtmfSenderOwner, private tiFECPacketSink {
public:
    enum { kFifoBytes = 15360, kDefaultMaxPayload = 1374, kGroupingWithoutEncoder = 12 };

    tAudioEncoder(tiEngineClock* clock, tLog* log, tiEncoderPacketSink* sink, RTP_Handle source);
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
    // Microphone PCM at the encoder's rate.
    void Process(const int16_t* pcm, uint32_t bytes);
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
    void SendAudio(uint64_t codecType, const uint8_t* payload, uint32_t size, uint32_t captureMs, bool fec);
    bool RebuildHolder();
    void DestroyHolder();
    uint32_t FrameLimit() const;
    void ResetDtx();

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
    std::vector<uint8_t> fifo_;
    std::map<uint64_t, uint8_t> payloadTypes_;
};
