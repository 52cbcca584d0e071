#pragma once
// Receiving DTMF for one remote source: RFC 4733 telephone events (also
// inside RFC 2198 redundant payloads, whose blocks are not used) and digits
// detected in the played audio.

#include <cstdint>
#include <memory>

#include "engine/media/audio/tones/dtmf_detector.h"
#include "engine/media/rtp/events/rtp_event.h"
#include "engine/media/rtp/rtp_multisession.h"
#include "engine/media/voice/events/redundant.h"

class tLog;
struct RTP_PacketDesc;

class tiDtmfEventSink {
public:
    // state: telephone events 1 start, 2 end, 3 start and end; in band 17
    // start, 18 end.
    virtual void OnDtmf(RTP_Handle source, int digit, int state) = 0;

protected:
    virtual ~tiDtmfEventSink() = default;
};

class tDtmfReceiver : private tiRtpEventReceiverOwner, private tiRedBlockHandler {
public:
    enum { kInBandStart = 17, kInBandEnd = 18 };

    tDtmfReceiver(tLog* log, unsigned long partId, RTP_Handle source, bool suppress = false);
    ~tDtmfReceiver();
    tDtmfReceiver(const tDtmfReceiver&) = delete;
    tDtmfReceiver& operator=(const tDtmfReceiver&) = delete;

    // CT_DTMF and CT_REDUNDANT payloads; false (and counted) for a payload
    // that is not a whole number of 4-byte events, or of another type.
    bool OnPacket(const RTP_PacketDesc* packet, uint32_t nowMs);
    // Ends an event whose end packet never came.
    void Poll(uint32_t nowMs);
    void SetEventSink(tiDtmfEventSink* sink) { sink_ = sink; }
    // Off resets the detector.
    void SetInBandDetection(bool enabled);
    void SetInBandSuppress(bool suppress);
    bool InBandDetection() const { return detect_; }
    // A block about to be played; with suppression on, digits are muted in place.
    void OnPlayed(int16_t* pcm, uint32_t samples, int32_t rateCode, int64_t timestamp);

    uint32_t Dropped() const { return dropped_; }

private:
    void OnEventReceived(int event, uint32_t duration, int kind, void* context) override;
    void OnBlock(uint8_t, const uint8_t*, uint32_t, uint32_t, void*, void*) override {}
    static void OnInBand(void* user, int digit, int duration, int64_t timestamp);

    tLog* log_;
    unsigned long id_;
    RTP_Handle source_;
    tiDtmfEventSink* sink_ = nullptr;
    tRtpEventReceiver events_;
    bool detect_ = false, suppress_;
    std::unique_ptr<unsigned char[]> memory_;
    DtmfDetector* detector_ = nullptr;
    uint32_t dropped_ = 0;
};
