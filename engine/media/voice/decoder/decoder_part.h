#pragma once
// One remote source of an audio channel decoder: jitter buffer with its
// arrival-jitter estimator and receive part, DTMF receiver, parameters,
// pending status and playout reference.

#include <cstdint>

#include "engine/base/system/lock_object.h"
#include "engine/media/voice/decoder/audio_decoder.h"
#include "engine/media/voice/jitter/jitter_buffer.h"
#include "engine/media/voice/jitter/jitter_estimator.h"

struct tsPartPendingStatus {
    uint32_t timeMs;
    uint32_t flags;  // PENDING_* bits; never cleared
    uint32_t ssrc;
    uint16_t firstSequence;
    uint8_t playedPayloadType;
    uint16_t playedSequence;
    uint32_t playedTimeMs;
    uint16_t lostCount;
};
enum { PENDING_ANY = 0x1, PENDING_ARRIVED = 0x10, PENDING_PLAYED = 0x80, PENDING_LOST = 0x100 };

struct tsPartPlayout {
    uint8_t payloadType;
    uint32_t rtpTimestamp;
    uint64_t ntpTime;
    uint32_t clockRate;
    uint64_t samplesSince;  // played since the packet began, at samplesRate (16000 for 8 kHz output)
    uint32_t samplesRate;
};

// The RTP timestamp and the NTP time (0 without the packet's) of the
// playout position backMs before the last sample played; false before
// anything was decoded.
bool PartPlayout_Position(const tsPartPlayout& p, int64_t backMs, uint32_t* timestamp, uint64_t* ntp);

class tDecoderPart : private tiJitterBufferClient {
public:
    tDecoderPart(tAudioDecoder* decoder, RTP_Handle source, tiArrivalStatsSink* arrival,
                 tiPlayoutStatsSink* playout, uint32_t userValue, const tsDecoderPartParams& defaults,
                 bool suppress);
    ~tDecoderPart() override;
    tDecoderPart(const tDecoderPart&) = delete;
    tDecoderPart& operator=(const tDecoderPart&) = delete;

    // DEC_* result; a refusal names its reason.
    int OnPacket(const RTP_PacketDesc* packet, teDecoderDrop* reason);
    uint32_t GetSamples(int16_t* buffer, uint32_t count, uint32_t* rateCode, bool detectInBand);
    void Apply(const tsDecoderPartParams& params);
    // Null detaches; true when attached (and the header, when asked, written).
    bool AttachTrace(tTraceFile* file, bool writeHeader);
    tiOutputStream* Stream() const { return stream_; }
    void GetParams(tsDecoderPartParams* params);
    void GetStatus(tsDecoderPartStatus* status);
    void Restart(bool flushReceivePart);
    void ResetStatistics();
    uint64_t CurrentCodecType();
    void Poll(uint32_t nowMs);
    void SetEventSink(tiDtmfEventSink* sink);
    void SetInBandDetection(bool enabled);
    void SetInBandSuppress(bool suppress);
    tsPartPendingStatus PendingStatus();
    tsPartPlayout Playout();

    // For tests and statistics.
    tAudioJitterBuffer& JitterBuffer() { return jb_; }
    tReceivePart& ReceivePart() { return receive_; }
    const tDtmfReceiver& Dtmf() const { return dtmf_; }

private:
    void ReleasePacket(RTP_PacketDesc* packet) override;
    RTP_PacketDesc* CopyPacket(const RTP_PacketDesc* packet) override;
    void OnPacketRecovered(RTP_PacketDesc* packet) override;
    void OnPacketOut(RTP_PacketDesc* packet) override;
    void GetDelayLimits(uint32_t* min, uint32_t* max) override;
    void OnReset() override { firstPacket_ = true; }
    void OnDecoded(const RTP_PacketDesc* packet, const int16_t* samples, uint32_t count, uint32_t rateCode,
                   int kind) override;
    bool Push(RTP_PacketDesc* packet, uint32_t nowMs);
    uint32_t Pull(int16_t* buffer, uint32_t count, uint32_t* rateCode, bool detectInBand);
    void AfterPull(int16_t* buffer, uint32_t count, uint32_t rateCode, const tsPartPlayout& playout);
    uint32_t NowMs();

    struct PayloadType {
        uint64_t codecType = 0;
        uint32_t clockRate = 0;
        uint64_t rtpTimestamp = 0;  // extended, of the newest packet
    };

    tAudioDecoder* decoder_;
    RTP_Handle source_;
    tiArrivalStatsSink* arrival_;
    tCriticalSection lock_;
    tReceivePart receive_;
    tJitterEstimator estimator_;
    tAudioJitterBuffer jb_;
    tDtmfReceiver dtmf_;
    tsDecoderPartParams params_;
    tiOutputStream* stream_ = nullptr;
    bool firstPacket_ = true;
    bool keepTimeScale_ = true;
    uint32_t lastArrivalMs_ = 0;
    tsPartPendingStatus pending_ = {};
    tsPartPlayout playout_ = {};
    PayloadType payloadTypes_[128];  // learned from arriving packets
};
