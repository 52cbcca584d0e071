#pragma once
// Telephone events (RFC 4733): the sender turns queued events into one
// payload per audio frame with the end sent three times; the receiver turns
// payloads into start and end reports and closes events whose end was lost.

#include <cstdint>

class tiRtpEventSenderOwner {
public:
    virtual void OnEventState(int active, void* context) = 0;
    virtual void SendEventPayload(uint32_t timestamp, const uint8_t* payload, uint32_t length, bool marker,
                                  bool repeat, void* context) = 0;
    virtual void OnEventSent(uint32_t timestamp, const uint8_t* payload, uint32_t length, void* context) = 0;

protected:
    virtual ~tiRtpEventSenderOwner() = default;
};

class tRtpEventSender {
public:
    enum State { kIdle = 0, kStartPending = 1, kRunning = 2, kEnding = 3 };
    enum { kRing = 64, kOpenEndedLimit = 2000 };

    explicit tRtpEventSender(tiRtpEventSenderOwner* owner) : owner_(owner) {}

    // limit in timestamp units, 0 for an open-ended event; false when full.
    bool Push(uint32_t event, uint32_t limit, uint32_t volume);
    void Stop(bool all, uint32_t duration);
    // One step per audio frame of length f at timestamp t.
    bool Process(uint32_t timestamp, uint32_t frameLength, void* context);

    int GetState() const { return state_; }
    uint32_t QueuedCount() const { return count_; }

private:
    // In-band sending drives the same queue and state with tones.
    friend struct tRtpEventSenderAccess;
    struct Event {
        uint32_t limit, code, volume;
    };
    void SendEnd(void* context);
    void Empty() { read_ = count_ = 0; }

    tiRtpEventSenderOwner* owner_;
    int state_ = kIdle;
    bool inProgress_ = false;
    uint32_t start_ = 0, duration_ = 0, packets_ = 0;
    Event current_{};
    Event ring_[kRing] = {};
    uint32_t read_ = 0, count_ = 0;
};

class tiRtpEventReceiverOwner {
public:
    enum Kind { kStart = 1, kEnd = 2, kStartAndEnd = 3 };
    virtual void OnEventReceived(int event, uint32_t duration, int kind, void* context) = 0;

protected:
    virtual ~tiRtpEventReceiverOwner() = default;
};

class tRtpEventReceiver {
public:
    explicit tRtpEventReceiver(tiRtpEventReceiverOwner* owner) : owner_(owner) {}

    bool Receive(const uint8_t* payload, uint32_t length, uint32_t timestamp, uint32_t time, void* context);
    void CheckTimeout(uint32_t time, void* context);

private:
    void End(void* context);

    tiRtpEventReceiverOwner* owner_;
    uint32_t firstTime_ = 0, timestamp_ = 0, duration_ = 0;
    int code_ = -1;
    uint32_t packets_ = 0;
};

// The 4-byte payload.
void RtpEvent_Write(uint8_t out[4], uint32_t code, uint32_t volume, bool end, uint32_t duration);
