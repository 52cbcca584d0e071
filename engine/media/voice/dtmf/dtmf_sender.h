#pragma once
// Sending DTMF digits from an audio channel: RFC 4733 telephone events,
// optionally repeated in RFC 2198 redundant packets, or in-band tones mixed
// into the microphone blocks. The channel encoder drives it once per block.

#include <cstdint>
#include <mutex>

#include "engine/media/audio/tones/tone_generator.h"
#include "engine/media/rtp/events/rtp_event.h"
#include "engine/media/rtp/rtp_multisession.h"
#include "engine/media/voice/events/redundant.h"

class tLog;
class tiEngineClock;
struct RTP_PacketDesc;

class tiDtmfSenderOwner {
public:
    // Valid during the call only.
    virtual void SendDtmfPacket(const RTP_PacketDesc* packet) = 0;
    // An event starts (the speech encoder and detector reset) or ends.
    virtual void OnEventStateChanged(bool active) = 0;

protected:
    virtual ~tiDtmfSenderOwner() = default;
};

class tDtmfSender : private tiRtpEventSenderOwner, private tiRedSendCallback {
public:
    enum Result { kOk = 0, kNotEnabled = 2, kQueueFull = 25 };
    enum { kVolume = 16, kInBandStop = 40 };

    tDtmfSender(tLog* log, tiEngineClock* clock, tiDtmfSenderOwner* owner, RTP_Handle source);

    // A telephone-event payload type configured (events enabled) or not.
    void SetEventPayload(bool enabled, uint8_t eventPayloadType, uint8_t redundantPayloadType);

    int Push(int event, uint32_t durationMs);
    int Start(int event);
    int Stop();
    bool IsRedundantEnabled();
    int SetRedundantEnabled(bool enabled);
    bool IsInBandSendingEnabled() const { return inBand_; }
    int SetInBandSendingEnabled(bool enabled);

    // One outgoing block at the encoder's 64-bit timestamp, duration in ticks;
    // sequence is the encoder's counter. True when telephone events took the
    // block (its audio is dropped); in-band tones are written into pcm, which
    // is then encoded as speech.
    bool ProcessBlock(uint64_t timestamp, uint32_t duration, int16_t* pcm, uint32_t samples, int32_t rateCode,
                      uint16_t* sequence);

private:
    struct Context {
        uint64_t timestamp;
        uint16_t* sequence;
    };
    void OnEventState(int active, void* context) override;
    void SendEventPayload(uint32_t timestamp, const uint8_t* payload, uint32_t length, bool marker, bool repeat,
                          void* context) override;
    void OnEventSent(uint32_t timestamp, const uint8_t* payload, uint32_t length, void* context) override;
    void SendRedundant(uint16_t sequence, uint32_t timestamp, const uint8_t* data, uint32_t length,
                       void* context) override;
    void Send(uint64_t codecType, uint8_t payloadType, uint16_t sequence, uint64_t timestamp, const uint8_t* payload,
              uint32_t length, bool marker);

    tLog* log_;
    tiEngineClock* clock_;
    tiDtmfSenderOwner* owner_;
    RTP_Handle source_;
    std::recursive_mutex lock_;
    tRtpEventSender events_;
    tRedundantSender redundant_;
    bool eventsEnabled_ = false;
    uint8_t eventPt_ = 101, redPt_ = 103;
    bool inBand_ = false;
    ToneGenerator tone_{};
};
