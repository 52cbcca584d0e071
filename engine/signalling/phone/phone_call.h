#pragma once

// One call of a termination on one signalling engine, with a media channel
// of the transport per media kind it uses.

#include <atomic>
#include <mutex>
#include <vector>

#include "engine/signalling/phone/phone_framework.h"
#include "engine/transport/media/media_channel.h"

namespace Norvan {

class tPhoneTermination;
class tPhoneUser;

class tPhoneCall : public tiPhoneCall, public tiMediaChannelOwner {
public:
    tPhoneCall(tPhoneUser* user, uint32_t callId, tiSignallingEngine* engine, tPhoneTermination* termination,
               tiMediaControl* control, kelvo::intrusive_ptr<tiMediaTransportFactory> factory,
               kelvo::intrusive_ptr<tNorvanLog> log);
    ~tPhoneCall() override;

    int32_t InitiateCall(bool video, bool bfcp, bool sharing, const tiStrAttributes* attributes,
                         const tQoSParams* qos) override;
    int32_t GetEngine(tiSignallingEngine** engine) override;
    int32_t GetUser(tiPhoneUser** user) override;
    int32_t GetCallState(int32_t* state) override;
    int32_t GetStreamId(teMediaStreamType type, uint64_t* handle) override;
    int32_t GetCallType(bool* video) override;
    int32_t Terminate() override;
    int32_t Accept(bool video, bool bfcp, bool sharing, const tiStrAttributes* attributes,
                   const tQoSParams* qos) override;
    int32_t Reinvite(bool video, bool bfcp, bool sharing, const tQoSParams* qos) override;
    int32_t Freeze(bool frozen) override;
    int32_t SendDTMF(const char* digits, uint32_t duration) override;
    int32_t GetRtt(teMediaStreamType type) override;
    int32_t GetChannelType(const void* channel) override;
    int32_t SendMedia(const void* data, uint32_t length, teMediaStreamType type, bool control) override;
    uint32_t GetCallId() override { return m_callId; }
    int32_t GetFailureStatus() override { return m_failureStatus; }

    void OnMediaReady(tMediaChannelPtr channel, const tsSignMediaPort& port) override;
    void OnMediaEnumerationComplete(tMediaChannelPtr channel) override;
    void OnMediaAccepted(tMediaChannelPtr channel) override;
    void OnMediaStopped(tMediaChannelPtr channel) override;
    void OnMediaData(tMediaChannelPtr channel, const char* data, unsigned long length, bool rtcp) override;

    // Engine events and remote ports, delivered by the termination.
    void OnEvent(int32_t event);
    void OnRemoteMediaPortsAdd(const tsSignMediaPort* port);
    void OnRemoteMediaPortsRemove(const tsSignMediaPort*) {}

    tiSignallingEngine* Engine() const { return m_engine; }
    tPhoneUser* User() const { return m_user; }

private:
    struct tsSlot {
        bool wanted = false;
        bool accepted = false;
        bool streaming = false;
        uint64_t handle = kNoStreamHandle;
        tMediaChannelPtr channel;
        std::vector<tsSignMediaPort> pending;
    };

    int32_t CreateTransport(const tQoSParams* qos);
    void DestroyTransport();
    void StopStreaming();
    int32_t StartStream(int slot, bool* failureReported);
    // Starts an accepted slot's stream; a voice stream that cannot start fails the call.
    void StartAccepted(int slot);
    void DropChannel(int slot);
    // Swaps a slot's channel under the channel lock; the old one is released
    // outside it.
    void SetChannel(int slot, tMediaChannelPtr channel);
    tMediaChannelPtr ChannelOf(int slot) const;
    int SlotOf(const tiMediaChannel* channel) const;
    bool HasNegotiated(uint32_t mediaType);
    void Report(int32_t state);
    const char* UserUri() const;

    kelvo::intrusive_ptr<tNorvanLog> m_log;
    tiSignallingEngine* m_engine;
    tPhoneTermination* m_termination;
    tPhoneUser* m_user;
    kelvo::intrusive_ptr<tiMediaTransportFactory> m_factory;
    tiMediaControl* m_control;
    uint32_t m_callId;
    int32_t m_state = ecs_TERMINATED;
    int32_t m_failureStatus = 0;
    bool m_transportMade = false;
    bool m_frozen = false;
    tsSlot m_slots[kSignMediaKinds];
    // The slots' channel pointers are read on media and transport threads
    // (SendMedia, OnMediaData) while the call's thread replaces them.
    mutable std::mutex m_channelLock;
    // Per media kind: our RTP may go out (the engine's word after each
    // negotiation); read on the media threads.
    std::atomic<bool> m_sending[kSignMediaKinds] = {{true}, {true}, {true}, {true}};
    void ReadSendingDirections();
};

}  // namespace Norvan
