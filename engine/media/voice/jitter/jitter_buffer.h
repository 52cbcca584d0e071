#pragma once
// The audio jitter buffer of one remote source: received packets in sequence
// order, playout start, one packet decoded at a time through the receive
// part, concealment, packet FEC recovery, playout speed adapted to the
// measured jitter, and reinitialisation when the stream breaks. Times are
// ticks of 1/8000 s unless named ms. The owner serialises every call.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/media/rtp/fec/fec_packet_sink.h"
#include "engine/media/rtp/rtp_multisession.h"
#include "engine/media/voice/jitter/packet_queue.h"
#include "engine/media/voice/jitter/receive_part.h"
#include "engine/media/voice/playout/speech_rate.h"

class tLog;
class tiEngineClock;
class tTraceFile;
class tFECDecoder;
class tAudioJitterBuffer;

class tiJitterBufferClient {
public:
    virtual void ReleasePacket(RTP_PacketDesc* packet) = 0;
    // A descriptor of the client's own holding a copy of a rebuilt packet
    // (the client sets its codec type and playout timestamp), or null.
    virtual RTP_PacketDesc* CopyPacket(const RTP_PacketDesc* packet) = 0;
    virtual void OnPacketRecovered(RTP_PacketDesc* packet) = 0;
    virtual void OnPacketOut(RTP_PacketDesc* packet) = 0;
    virtual void GetDelayLimits(uint32_t* min, uint32_t* max) = 0;
    virtual void OnReset() = 0;
    // kind: tiJitterReceivePart::Kind.
    virtual void OnDecoded(const RTP_PacketDesc* packet, const int16_t* samples, uint32_t count,
                           uint32_t rateCode, int kind) = 0;

protected:
    virtual ~tiJitterBufferClient() = default;
};

class tiArrivalStatsSink {
public:
    virtual void OnArrival(uint32_t) {}
    virtual void OnCodec(uint32_t, const char*) {}
    virtual void OnConcealed(uint32_t, uint32_t) {}
    virtual void OnReset(uint32_t) {}
    virtual void OnQueue(uint32_t, uint32_t) {}
    virtual void OnAcceptedPacket(uint32_t, uint32_t, uint32_t) {}
    virtual void AddTraffic(uint32_t, uint32_t, uint32_t, uint32_t) {}
    virtual void OnRecovered(uint32_t, const RTP_PacketDesc*) {}
    virtual void OnDiscarded(uint32_t, const RTP_PacketDesc*) {}
    virtual void OnLost(uint32_t, uint32_t) {}

protected:
    virtual ~tiArrivalStatsSink() = default;
};

class tiPlayoutStatsSink {
public:
    virtual void OnLost() {}
    virtual void OnDiscarded() {}
    virtual void OnAccepted() {}
    virtual void OnRecovered(uint32_t) {}
    virtual void OnCodec(const char*, uint32_t) {}
    virtual void OnBitrateIndex(uint32_t) {}
    virtual void OnFrameDuration(uint32_t) {}
    virtual void OnDelay(uint32_t, uint32_t) {}
    virtual void OnQueue(uint32_t) {}
    virtual void OnCapacity(uint32_t) {}
    virtual void OnPlcEnabled(bool) {}

protected:
    virtual ~tiPlayoutStatsSink() = default;
};

struct tJitterBufferStats {
    uint32_t accepted = 0, recoveredAccepted = 0, refused = 0, tooLate = 0, outOfWindow = 0, lost = 0;
    uint32_t collapses = 0, collapsedFrames = 0;
    uint32_t lossAverage = 0;  // Q16
    uint32_t reinitialisations = 0, decoded = 0, concealed = 0, decodeFailures = 0;
    // Queued in time but taken out unplayed: their slot was concealed first.
    uint32_t droppedLate = 0;
};

class tFECRecoverer : private tiFECPacketSink {
public:
    explicit tFECRecoverer(tAudioJitterBuffer* owner);
    ~tFECRecoverer() override;
    bool PushPacket(uint32_t now, RTP_PacketDesc* packet);
    uint32_t Recover(uint16_t lastPlayed);
    void Flush();
    uint32_t Queued() const { return queue_.Count(); }

private:
    void PushPacket(RTP_PacketDesc* packet, void* context) override;

    tAudioJitterBuffer* owner_;
    tPacketQueue queue_;
    tFECDecoder* decoder_ = nullptr;
    uint32_t lastTime_ = 0;
    uint32_t groupPackets_ = 0;
    uint32_t recovered_ = 0;
};

class tAudioJitterBuffer : private tiPlayoutHost {
public:
    enum { kMainQueue = 256, kLateQueue = 10, kFecQueue = 30, kMaxFrameTicks = 1920 };
    enum { kTransitWindow = 500, kTransitMin = 50 };

    tAudioJitterBuffer(tiEngineClock* clock, tLog* log, RTP_Handle source, tiJitterBufferClient* client,
                       uint32_t now, tiJitterReceivePart* receivePart, bool withFec,
                       tiArrivalStatsSink* arrivalStats, tiPlayoutStatsSink* playoutStats, uint32_t userValue);
    ~tAudioJitterBuffer();
    tAudioJitterBuffer(const tAudioJitterBuffer&) = delete;
    tAudioJitterBuffer& operator=(const tAudioJitterBuffer&) = delete;

    // False leaves the packet with the caller.
    bool PushPacket(uint32_t now, RTP_PacketDesc* packet);
    uint32_t GetSamples(uint32_t now, int16_t* buffer, uint32_t count);
    void MinSize(uint32_t ms);
    void MaxSize(uint32_t ms);
    bool SetPlcEnabled(bool enabled);
    // null switches tracing off; the file stays the caller's.
    void SetTraceFile(tTraceFile* file, bool writeHeader);
    // False once a write failed.
    bool HasTraceFile() const { return trace_ != nullptr; }
    void Flush(uint32_t now, bool flushReceivePart);
    void ResetStatistics();
    uint32_t BufferedTicks();
    void SetKeepTimeScale(bool keep) { keepTimeScale_ = keep; }

    const tJitterBufferStats& Stats() const { return stats_; }
    bool Started() const { return started_; }
    bool Playing() const { return playing_; }
    uint32_t MinSizeMs() const { return minSizeMs_; }
    uint32_t MaxSizeMs() const { return maxSizeMs_; }
    uint32_t MinDelayTarget() const { return minDelay_; }
    uint32_t MaxDelayTarget() const { return maxDelay_; }
    uint32_t Capacity() const { return capacity_; }
    bool HasTimeScaleStage() { return speech_.Stage() != nullptr; }
    uint32_t Speed() { return speech_.Stage() ? speech_.Stage()->Speed() : 100; }
    uint32_t MainQueued() const { return main_.Count(); }
    uint32_t LateQueued() const { return late_.Count(); }
    const tFECRecoverer* Recoverer() const { return fec_.get(); }
    tFECRecoverer* Recoverer() { return fec_.get(); }

private:
    friend class tFECRecoverer;

    bool Insert(RTP_PacketDesc* packet, bool retry);
    void Reinitialize(bool flushReceivePart);
    void UpdateLimits();
    bool ProduceFrame();
    bool DecodeNext(uint32_t framesToSkip);
    uint32_t ConcealFrame(uint32_t maxTicks);
    bool DecodeLookAhead();
    void StorePcm(const int16_t* samples, uint32_t count);
    // With nothing queued, the decoded sound the time scaler still holds is
    // played unscaled rather than concealed over; false when it holds none.
    bool DrainStage();
    // The PCM buffer grown to a multiple of 512 samples; false when it
    // holds fewer than `samples`.
    bool GrowPcm(uint32_t samples);
    void ToLateQueue(RTP_PacketDesc* packet);
    void DropOldHeads();
    void DropPassedHead();
    void CountLoss();
    // As if the arriving packet were queued too.
    uint32_t BufferedTicks(const RTP_PacketDesc* arriving);
    uint32_t RateCode();
    uint32_t RateHz();
    uint32_t NowMs();
    void TracePacket(char type, const RTP_PacketDesc* packet, int32_t variance);
    void TraceDecode();
    void WriteTrace(const char* line, int length);
    tPlayoutFacts GetPlayoutFacts() override;

    tiEngineClock* clock_;
    tLog* log_;
    RTP_Handle source_;
    unsigned long id_;
    tiJitterBufferClient* client_;
    tiJitterReceivePart* part_;
    tiArrivalStatsSink* arrival_;
    tiPlayoutStatsSink* playout_;
    uint32_t userValue_;
    tTraceFile* trace_ = nullptr;
    std::unique_ptr<tFECRecoverer> fec_;
    tPacketQueue main_{kMainQueue};
    tPacketQueue late_{kLateQueue};

    uint16_t lastPlayedSeq_ = 0;
    uint32_t lastPlayedTs_ = 0;
    uint32_t lastFrameTicks_ = 0;
    // Where the last decoded packet's sound ends, and the passed packets
    // dropped since it.
    uint32_t decodedEndTs_ = 0, lateRun_ = 0;
    bool started_ = false, playing_ = false, lossFlag_ = false;
    uint32_t lossTime_ = 0;
    uint32_t decodeTimeMs_ = 0, delayMs_ = 0, frameTimeMs_ = 0;
    uint32_t lastRtpTimestamp_ = 0;
    bool keepTimeScale_ = false;
    uint16_t newSeqMarker_ = 0;
    uint32_t newSeqRun_ = 0;

    uint32_t minSizeMs_ = 20, minSizeTicks_ = 160, maxSizeMs_ = 3000, maxSizeTicks_ = 24000;
    uint32_t minDelay_ = 160, maxDelay_ = 160, capacity_ = 3200;
    uint32_t prefill_ = 0, prefillTime_ = 0;
    bool prefillSet_ = false;

    bool haveNewest_ = false;
    uint32_t newestTs_ = 0;
    uint32_t bigDeltaCount_ = 0;
    uint32_t now_ = 0, lastPush_ = 0, traceStart_ = 0;
    // Transit (arrival tick - timestamp) of the latest packets: the playout
    // offset a talk spurt starts with is chosen from it.
    std::vector<int32_t> transit_;
    size_t transitNext_ = 0;
    int32_t SpurtOffsetTarget();

    std::vector<int16_t> pcm_;
    uint32_t pcmRead_ = 0, pcmPending_ = 0;
    // The last decoded frame: concealment when the decoder has none.
    std::vector<int16_t> lastFrame_;
    bool plcEnabled_ = true;

    uint32_t plcCalls_ = 0, concealedFrames_ = 0, concealedTicks_ = 0;
    uint32_t tracePlcPackets_ = 0, tracePlcTicks_ = 0;
    tJitterBufferStats stats_;

    uint64_t codecType_ = 0;
    uint32_t bitrateIndex_ = 0, frameMs_ = 0;

    tSpeechRateControl speech_;
    uint32_t lookAhead_ = 0;
    const RTP_PacketDesc* arriving_ = nullptr;  // during its window step
};
