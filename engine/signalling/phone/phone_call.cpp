/*
 * Runs one phone call and keeps its four media slots (voice, video, BFCP, sharing) in step between
 * the signalling engine, the transport channels and the media control. Requests from the user and
 * events from the engine move m_state, and the termination is told through Report. Local ports
 * found by the channels go to the engine, and remote ports go to the channels or wait in the slot.
 * A slot's stream starts once its channel is accepted and its codecs are negotiated. After that,
 * outgoing media passes through SendMedia and incoming media through OnMediaData.
 */
#include "engine/signalling/phone/phone_call.h"

#include <cstring>
#include <memory>
#include <strings.h>

#include "engine/base/net/host_resolver.h"
#include "engine/signalling/phone/phone_termination.h"
#include "engine/signalling/phone/phone_user.h"

namespace Norvan {

// The do/while makes the macro one statement, so it can stand under an unbraced if. Without a log
// the arguments are not evaluated, so they must not do work the call depends on.
#define CALL_LOG(...)                         \
    do {                                      \
        if (m_log) m_log->Printf(__VA_ARGS__); \
    } while (0)

// A new call is in ecs_TERMINATED until InitiateCall or an ece_INCOMING_CALL event moves it on.
tPhoneCall::tPhoneCall(tPhoneUser* user, uint32_t callId, tiSignallingEngine* engine, tPhoneTermination* termination,
                       tiMediaControl* control, kelvo::intrusive_ptr<tiMediaTransportFactory> factory,
                       kelvo::intrusive_ptr<tNorvanLog> log)
    : m_log(std::move(log)),
      m_engine(engine),
      m_termination(termination),
      m_user(user),
      m_factory(std::move(factory)),
      m_control(control),
      m_callId(callId) {}

tPhoneCall::~tPhoneCall() {
    // Others may still hold a reference to a channel, so each one loses its owner before the call
    // is gone and cannot call back into it.
    for (int i = 0; i < kSignMediaKinds; ++i) DropChannel(i);
}

const char* tPhoneCall::UserUri() const { return m_user ? m_user->Uri() : ""; }

void tPhoneCall::Report(int32_t state) { m_termination->CallNotify(this, state); }

bool tPhoneCall::HasNegotiated(uint32_t mediaType) {
    uint32_t count = 0;
    // With no buffer the engine is asked for the count alone; an error is taken as nothing
    // negotiated.
    return m_engine->GetCodecs(m_callId, nullptr, &count, ecg_NEGOTIATED, mediaType) == kSignOk && count != 0;
}

void tPhoneCall::SetChannel(int slot, tMediaChannelPtr channel) {
    {
        std::lock_guard<std::mutex> lock(m_channelLock);
        // The swap leaves the old channel in the parameter, which outlives the inner block, so a
        // destructor run by its release finds m_channelLock free.
        m_slots[slot].channel.swap(channel);
    }
}

// The caller gets its own reference, which keeps the channel alive even if the call's thread
// replaces it right after the lock is released.
tMediaChannelPtr tPhoneCall::ChannelOf(int slot) const {
    std::lock_guard<std::mutex> lock(m_channelLock);
    return m_slots[slot].channel;
}

// Returns kSignMediaKinds for a null channel or one that no slot holds any more, so the result
// must be checked before it is used as an index.
int tPhoneCall::SlotOf(const tiMediaChannel* channel) const {
    std::lock_guard<std::mutex> lock(m_channelLock);
    for (int i = 0; i < kSignMediaKinds; ++i)
        if (channel && m_slots[i].channel.get() == channel) return i;
    return kSignMediaKinds;
}

// Needs ecs_TERMINATED, so a call that has ended can be dialled again. If the engine refuses, the
// slots are left untouched.
int32_t tPhoneCall::InitiateCall(bool video, bool bfcp, bool sharing, const tiStrAttributes* attributes,
                                 const tQoSParams* qos) {
    if (!m_engine || m_state != ecs_TERMINATED) return kSignWrongState;
    int32_t r = m_engine->InitiateCall(UserUri(), &m_callId, video, bfcp, sharing, attributes);
    if (r != kSignOk) {
        CALL_LOG("tPhoneCall::InitiateCall(): Sign engine initiate call error for %s", UserUri());
        return r;
    }
    m_slots[0].wanted = true;
    m_slots[1].wanted = video;
    m_slots[2].wanted = bfcp;
    m_slots[3].wanted = sharing;
    r = CreateTransport(qos);
    if (r != kSignOk) {
        m_engine->TerminateCall(m_callId);
        // DestroyTransport would return at once here, because m_transportMade is set only after
        // all wanted channels exist; those already made are dropped directly.
        for (int i = 0; i < kSignMediaKinds; ++i) DropChannel(i);
        m_transportMade = false;
        return r;
    }
    m_state = ecs_OUTGOING;
    Report(ecs_OUTGOING);
    return kSignOk;
}

int32_t tPhoneCall::GetEngine(tiSignallingEngine** engine) {
    if (!engine) return kSignBadArgument;
    *engine = m_engine;
    return kSignOk;
}

int32_t tPhoneCall::GetUser(tiPhoneUser** user) {
    if (!user) return kSignBadArgument;
    *user = m_user;
    return kSignOk;
}

int32_t tPhoneCall::GetCallState(int32_t* state) {
    if (!state) return kSignBadArgument;
    *state = m_state;
    return kSignOk;
}

// The stream type is also the slot index. A slot with no stream yields kNoStreamHandle and still
// kSignOk.
int32_t tPhoneCall::GetStreamId(teMediaStreamType type, uint64_t* handle) {
    if (!handle || type < 0 || type >= kSignMediaKinds) return kSignBadArgument;
    *handle = m_slots[type].handle;
    return kSignOk;
}

int32_t tPhoneCall::GetCallType(bool* video) {
    if (!video) return kSignBadArgument;
    *video = m_slots[1].wanted;
    return kSignOk;
}

// Ends the call and reports how it ended: rejected from ecs_INCOMING, cancelled from ecs_OUTGOING,
// terminated from the other states, ecs_BUSY and ecs_FAILED included. On a call that has already
// ended it does nothing and reports nothing, so the event handlers can call it without checking.
int32_t tPhoneCall::Terminate() {
    if (!m_engine) return kSignWrongState;
    if (m_state == ecs_TERMINATED) return kSignOk;
    StopStreaming();
    DestroyTransport();
    if (m_state == ecs_INCOMING) {
        m_engine->RejectIncomingCall(m_callId, nullptr);
        Report(ecs_REJECTED);
    } else {
        m_engine->TerminateCall(m_callId);
        Report(m_state == ecs_OUTGOING ? ecs_CANCELLED : ecs_TERMINATED);
    }
    // With wanted cleared, StartStream refuses the slot, so a late OnMediaAccepted cannot start a
    // stream on an ended call.
    for (auto& slot : m_slots) slot.wanted = slot.accepted = false;
    m_state = ecs_TERMINATED;
    return kSignOk;
}

// Answers an incoming call or a change made by the peer. m_state stays as it is here; the
// ece_ESTABLISHED event moves it on.
int32_t tPhoneCall::Accept(bool video, bool bfcp, bool sharing, const tiStrAttributes* attributes,
                           const tQoSParams* qos) {
    if (!m_engine) return kSignWrongState;
    if (m_state != ecs_INCOMING && m_state != ecs_PARAMS_CHANGED) return kSignWrongState;
    m_slots[0].wanted = true;
    // The answer can narrow the media but not widen it: asking for video when slot 1 is not wanted
    // still gives a call without video.
    m_slots[1].wanted = video && m_slots[1].wanted;
    m_slots[2].wanted = bfcp && m_slots[2].wanted;
    m_slots[3].wanted = sharing && m_slots[3].wanted;
    int32_t r =
        m_engine->AcceptIncomingCall(m_callId, m_slots[1].wanted, m_slots[2].wanted, m_slots[3].wanted, attributes);
    if (r != kSignOk) {
        Terminate();
        return r;
    }
    if (CreateTransport(qos) != kSignOk) Terminate();
    return kSignOk;
}

// Replaces the media of a running call. m_state stays ecs_ESTABLISHED, so a following
// ece_ESTABLISHED is skipped in OnEvent and the new streams start from OnMediaAccepted.
int32_t tPhoneCall::Reinvite(bool video, bool bfcp, bool sharing, const tQoSParams* qos) {
    if (!m_engine || m_state != ecs_ESTABLISHED) return kSignWrongState;
    StopStreaming();
    // CreateTransport does nothing while m_transportMade is set, so the old channels must go
    // before new ones can be made below.
    DestroyTransport();
    int32_t r = m_engine->ReinviteCall(m_callId, video, bfcp, video && sharing);
    if (r != kSignOk) {
        CALL_LOG("tPhoneCall::Reinvite(): Sign engine reinvite call error for %s", UserUri());
        return r;
    }
    m_slots[0].wanted = true;
    m_slots[1].wanted = video;
    m_slots[2].wanted = bfcp;
    m_slots[3].wanted = sharing;
    if (CreateTransport(qos) != kSignOk) Terminate();
    return kSignOk;
}

int32_t tPhoneCall::Freeze(bool frozen) {
    if (frozen == m_frozen) return kSignOk;
    m_frozen = frozen;
    CALL_LOG(frozen ? "tPhoneCall::Freeze(): freeze call %s" : "tPhoneCall::Freeze(): unfreeze call %s", UserUri());
    for (auto& slot : m_slots)
        if (slot.channel) slot.channel->Freeze(frozen);
    return kSignOk;
}

int32_t tPhoneCall::SendDTMF(const char* digits, uint32_t duration) {
    if (!m_engine || m_state == ecs_TERMINATED) return kSignWrongState;
    void* control = nullptr;
    // The cast below relies on kSignControlDtmf always standing for a tiDtmfControl; an engine
    // that offers none ends in kSignWrongState.
    if (m_engine->GetSignalingControl(kSignControlDtmf, &control) != kSignOk || !control) return kSignWrongState;
    return static_cast<tiDtmfControl*>(control)->SendDtmf(m_callId, digits, duration);
}

// Gives -1 for a type out of range and for a slot without a channel.
int32_t tPhoneCall::GetRtt(teMediaStreamType type) {
    if (type < 0 || type >= kSignMediaKinds) return -1;
    tMediaChannelPtr channel = ChannelOf(type);
    return channel ? int32_t(channel->GetRtt()) : -1;
}

int32_t tPhoneCall::GetChannelType(const void* channel) {
    return SlotOf(static_cast<const tiMediaChannel*>(channel));
}

// Media for a slot without a channel is dropped and still counts as success, so a stream sees no
// error while the transport is being replaced. Only a channel that refuses the data gives
// kSignFailed.
int32_t tPhoneCall::SendMedia(const void* data, uint32_t length, teMediaStreamType type, bool control) {
    if (type < 0 || type >= kSignMediaKinds) return kSignOk;
    tMediaChannelPtr channel = ChannelOf(type);
    if (!channel) return kSignOk;
    // A held stream sends its RTCP but none of its RTP.
    if (!control && !m_sending[type].load(std::memory_order_relaxed)) return kSignOk;
    return channel->SendMedia(static_cast<const char*>(data), length, control) ? kSignOk : kSignFailed;
}

// OnEvent calls this before it handles the event, so a stream started by that event already
// follows the new directions.
void tPhoneCall::ReadSendingDirections() {
    for (int t = 0; t < kSignMediaKinds; ++t) {
        bool sending = m_engine->IsSendingMedia(m_callId, uint32_t(t));
        if (sending != m_sending[t].load())
            CALL_LOG("tPhoneCall::ReadSendingDirections(): media %d %s", t, sending ? "sends again" : "held");
        m_sending[t] = sending;
    }
}

// Also forgets the queued remote ports, so the slot's next channel is not given addresses meant
// for the old transport.
void tPhoneCall::DropChannel(int slot) {
    tsSlot& s = m_slots[slot];
    if (s.channel) s.channel->SetOwner(nullptr);
    SetChannel(slot, nullptr);
    s.pending.clear();
}

// Makes one channel for each wanted slot. The first failure is reported here as ecs_FAILED and
// ends the loop, so callers do not report it again.
int32_t tPhoneCall::CreateTransport(const tQoSParams* qos) {
    if (m_transportMade) return kSignOk;
    const char* type = nullptr;
    // The comparison ignores case, and an engine that gives no type counts as not SIP.
    bool sip = m_engine->GetSignallingType(&type) == kSignOk && type && strcasecmp(type, "sip") == 0;
    for (int i = 0; i < kSignMediaKinds; ++i) {
        tsSlot& slot = m_slots[i];
        if (slot.channel) {
            // DropChannel is not used here because it would also clear the pending ports, which
            // the new channel is given below.
            slot.channel->SetOwner(nullptr);
            SetChannel(i, nullptr);
        }
        if (slot.handle != kNoStreamHandle) {
            m_control->FinishStreaming(i, slot.handle);
            slot.handle = kNoStreamHandle;
        }
        if (!slot.wanted) continue;
        if (m_factory)
            SetChannel(i, m_factory->CreateMediaChannel(m_termination->SignallingManager(), teSignMediaType(i),
                                                        g_BestMediaPorts[i], sip, !sip));
        bool ok = slot.channel != nullptr;
        if (ok) {
            // The channel calls back through its owner, so the owner is in place before the port
            // is created.
            slot.channel->SetOwner(this);
            // Only voice and video, slots 0 and 1, have DSCP values of their own; BFCP and sharing
            // go unmarked.
            if (i < 2 && qos && qos->enabled)
                slot.channel->EnableQoS(i == 0 ? qos->voiceDscp : qos->videoDscp, qos->rtcpDscp);
            ok = slot.channel->CreateNewPort();
        }
        if (!ok) {
            CALL_LOG("tPhoneCall::CreateTransport(): failed to create media connection %s", UserUri());
            if (slot.channel) slot.channel->SetOwner(nullptr);
            SetChannel(i, nullptr);
            Report(ecs_FAILED);
            return kSignFailed;
        }
        // Remote ports can arrive before the channel exists, for example before an incoming call
        // is accepted; they are handed over here in the order they came.
        for (const auto& port : slot.pending) slot.channel->AcceptRemotePort(port);
    }
    m_transportMade = true;
    return kSignOk;
}

void tPhoneCall::DestroyTransport() {
    if (!m_transportMade) return;
    for (int i = 0; i < kSignMediaKinds; ++i) DropChannel(i);
    CALL_LOG("tPhoneCall::DestroyTransport(): All transport channels are destroyed.");
    m_transportMade = false;
}

void tPhoneCall::StopStreaming() {
    for (int i = 0; i < kSignMediaKinds; ++i) {
        tsSlot& slot = m_slots[i];
        // The handle and the flag are reset for each stream stopped, so a second run finds nothing
        // and the termination is not told twice.
        if (slot.handle == kNoStreamHandle || !slot.streaming) continue;
        CALL_LOG("tPhoneCall::StopStreaming(): Stopping streaming %d channel %p...", int(slot.handle),
                 static_cast<void*>(slot.channel.get()));
        m_control->FinishStreaming(i, slot.handle);
        slot.handle = kNoStreamHandle;
        slot.streaming = false;
        m_termination->MediaNotify(this, i, false);
    }
    CALL_LOG("tPhoneCall::StopStreaming(): All streams stopped.");
}

// Starts the stream of a wanted slot that has a channel and negotiated codecs; otherwise it fails
// without a report. failureReported tells the caller that ecs_FAILED has already gone out, so that
// it is not sent a second time.
int32_t tPhoneCall::StartStream(int index, bool* failureReported) {
    *failureReported = false;
    tsSlot& slot = m_slots[index];
    if (!slot.wanted || !slot.channel) return kSignFailed;
    uint32_t count = 0;
    // The first request gives the count that sizes the array, the second fills it.
    if (m_engine->GetCodecs(m_callId, nullptr, &count, ecg_NEGOTIATED, uint32_t(index)) != kSignOk || count == 0)
        return kSignFailed;
    std::unique_ptr<tsSignCodecDescription[]> codecs(new tsSignCodecDescription[count]);
    if (m_engine->GetCodecs(m_callId, codecs.get(), &count, ecg_NEGOTIATED, uint32_t(index)) != kSignOk)
        return kSignFailed;
    tsMediaControlRtpMap map[kRtpMapEntries + 1];
    // Codecs beyond kRtpMapEntries are left out. The map has one element more than that, so at
    // least one after the copied entries stays unfilled; three codecs fill map[0] to map[2].
    uint32_t used = count > uint32_t(kRtpMapEntries) ? uint32_t(kRtpMapEntries) : count;
    for (uint32_t i = 0; i < used; ++i) {
        const tsSignCodecDescription& c = codecs[i];
        map[i].name = c.name;
        map[i].payloadType = c.payloadType;
        map[i].clockRate = c.clockRate;
        map[i].bitRate = c.bitRate;
        map[i].bandwidth = c.bandwidth;
        map[i].profile = int32_t(c.profile);
        map[i].packetizationMode = int32_t(c.packetizationMode);
        map[i].packetTime = c.packetTime;
        map[i].maxPacketTime = c.maxPacketTime;
        CALL_LOG("tPhoneCall::StartStream(): in map item [%s] %d", c.name, int(c.payloadType));
    }
    // A slot accepted again restarts with the codecs negotiated now. The old stream is finished
    // first, since CreateStreaming writes the new handle over the old one.
    if (slot.handle != kNoStreamHandle) {
        m_control->FinishStreaming(index, slot.handle);
        slot.handle = kNoStreamHandle;
    }
    if (m_control->CreateStreaming(this, index, &slot.handle) != kSignOk) {
        CALL_LOG("tPhoneCall::StartStreaming(): Media control create streaming error for %s", UserUri());
        slot.handle = kNoStreamHandle;
        DropChannel(index);
        Report(ecs_FAILED);
        *failureReported = true;
        return kSignFailed;
    }
    int32_t r = m_control->StartStreaming(index, map, slot.handle, m_callId);
    if (r != kSignOk) DropChannel(index);
    slot.streaming = true;
    // Checked at each start, so the two are tied together whichever of voice and video comes
    // second.
    if (m_slots[0].handle != kNoStreamHandle && m_slots[1].handle != kNoStreamHandle)
        m_control->SyncStreams(m_slots[1].handle, m_slots[0].handle);
    // Announces all slots that have a stream, not just this one: when video starts after voice,
    // voice is announced again, so the receiver has to accept repeats.
    for (int i = 0; i < kSignMediaKinds; ++i)
        if (m_slots[i].handle != kNoStreamHandle) m_termination->MediaNotify(this, i, true);
    return r;
}

// Where an event changes m_state, this is done before Report, so a listener that asks GetCallState
// sees the new state. A keyframe request is reported without changing it.
void tPhoneCall::OnEvent(int32_t event) {
    if (!m_engine) return;
    // Each negotiation may hold or release our streams.
    if (event == ece_INCOMING_CALL || event == ece_ESTABLISHED || event == ece_PARAMS_CHANGED) ReadSendingDirections();
    switch (event) {
    case ece_INCOMING_CALL:
        CALL_LOG("tPhoneCall::OnEvent(): incomming call %s", UserUri());
        m_state = ecs_INCOMING;
        Report(ecs_INCOMING);
        m_slots[0].wanted = true;
        m_slots[1].wanted = HasNegotiated(esm_VIDEO);
        m_slots[3].wanted = HasNegotiated(esm_SHARING);
        break;
    case ece_OUTGOING_CALL:
        CALL_LOG("tPhoneCall::OnEvent(): outgoing call %s", UserUri());
        break;
    case ece_ESTABLISHED:
        if (m_state == ecs_ESTABLISHED) break;
        CALL_LOG("tPhoneCall::OnEvent(): established %s", UserUri());
        m_state = ecs_ESTABLISHED;
        Report(ecs_ESTABLISHED);
        // If the answer has no video, clearing wanted makes StartStream refuse that slot even
        // though its channel may be accepted.
        if (!HasNegotiated(esm_VIDEO)) m_slots[1].wanted = false;
        // Starts the streams that OnMediaAccepted held back because the channel was ready before
        // the answer; slots that already have a stream are skipped.
        for (int i = 0; i < kSignMediaKinds; ++i)
            if (m_slots[i].accepted && m_slots[i].handle == kNoStreamHandle) StartAccepted(i);
        break;
    case ece_PARAMS_CHANGED:
        CALL_LOG("tPhoneCall::OnEvent(): params changed %s", UserUri());
        m_state = ecs_PARAMS_CHANGED;
        Report(ecs_PARAMS_CHANGED);
        // The old media goes at once, and remote ports that arrive from now on wait in the slots
        // until Accept builds the new channels.
        StopStreaming();
        DestroyTransport();
        for (auto& slot : m_slots) slot.wanted = slot.accepted = false;
        m_slots[0].wanted = true;
        m_slots[1].wanted = HasNegotiated(esm_VIDEO);
        break;
    case ece_BUSY:
        CALL_LOG("tPhoneCall::OnEvent(): busy %s", UserUri());
        // The status is read before Terminate ends the call in the engine. Leaving ecs_OUTGOING
        // also makes Terminate report ecs_TERMINATED after ecs_BUSY and not ecs_CANCELLED.
        m_failureStatus = m_engine->GetCallFailureStatus(m_callId);
        m_state = ecs_BUSY;
        Report(ecs_BUSY);
        Terminate();
        break;
    case ece_TERMINATED:
        CALL_LOG("tPhoneCall::OnEvent(): terminated %s", UserUri());
        // Refused by the peer (404, 486, 488, 5xx ...): a failure, not a cancel.
        if (m_state == ecs_OUTGOING && (m_failureStatus = m_engine->GetCallFailureStatus(m_callId)) != 0) {
            CALL_LOG("tPhoneCall::OnEvent(): call to %s failed with status %d", UserUri(), int(m_failureStatus));
            m_state = ecs_FAILED;
            Report(ecs_FAILED);
        }
        // A refusal with 486 reports ecs_FAILED and then ecs_TERMINATED. With status 0 the state
        // is still ecs_OUTGOING, so ecs_CANCELLED is reported. If the call was ended on this side
        // first, nothing more is reported.
        Terminate();
        break;
    case ece_KEYFRAME_REQUEST:
        CALL_LOG("tPhoneCall::OnEvent(): keyframe request %s", UserUri());
        Report(ecs_KEYFRAME_REQUEST);
        break;
    default:
        break;
    }
}

void tPhoneCall::OnRemoteMediaPortsAdd(const tsSignMediaPort* port) {
    if (!port) return;
    CALL_LOG("tPhoneCall::OnRemoteMediaPortsAdd(): [%p] peer port received: component %d rtp %s rtcp %s protocol %s "
             "username %s",
             static_cast<void*>(this), int(port->mediaType), port->rtp.toString().c_str(),
             port->rtcp.toString().c_str(), port->protocol, port->userName);
    if (port->mediaType > 3) return;
    tsSlot& slot = m_slots[port->mediaType];
    if (slot.channel)
        slot.channel->AcceptRemotePort(*port);
    else
        slot.pending.push_back(*port);
}

void tPhoneCall::OnMediaReady(tMediaChannelPtr, const tsSignMediaPort& port) {
    if (m_state == ecs_TERMINATED) return;
    auto give = [&](const tsSignMediaPort& p) {
        CALL_LOG("tPhoneCall::OnMediaReady(): [%p] local port ready: component %d rtp %s rtcp %s protocol %s "
                 "username %s",
                 static_cast<void*>(this), int(p.mediaType), p.rtp.toString().c_str(), p.rtcp.toString().c_str(),
                 p.protocol, p.userName);
        m_engine->SetLocalMediaPorts(m_callId, &p);
    };
    // Address 0 names no particular interface, so the port is offered once for each address from
    // FillIpsList: two addresses give two offers with the same port numbers. An RTCP port of 0
    // means there is none, and its address is left alone.
    if (port.rtp.Ip() != 0) {
        give(port);
        return;
    }
    std::vector<unsigned long> ips;
    FillIpsList(ips);
    for (unsigned long ip : ips) {
        tsSignMediaPort copy = port;
        copy.rtp.address = uint32_t(ip);
        if (copy.rtcp.port != 0) copy.rtcp.address = uint32_t(ip);
        give(copy);
    }
}

void tPhoneCall::OnMediaEnumerationComplete(tMediaChannelPtr channel) {
    if (m_state == ecs_TERMINATED) return;
    m_engine->SetLocalMediaPortsComplete(m_callId, uint32_t(SlotOf(channel.get())));
}

void tPhoneCall::OnMediaAccepted(tMediaChannelPtr channel) {
    int slot = SlotOf(channel.get());
    // A channel that has since been replaced may still call back; it matches no slot and is
    // ignored.
    if (slot >= kSignMediaKinds) return;
    m_slots[slot].accepted = true;
    // The answerer's checks can reach us before its answer does through the
    // server: without its codecs yet, the stream starts when the answer
    // establishes the call (early media, negotiated already, starts now).
    if (m_state == ecs_OUTGOING && !HasNegotiated(uint32_t(slot))) {
        CALL_LOG("tPhoneCall::OnMediaAccepted(): media %d ready before the answer of %s", slot, UserUri());
        return;
    }
    StartAccepted(slot);
}

// Without negotiated codecs a video, BFCP or sharing stream just stays off and the call goes on;
// for voice the same case is reported as ecs_FAILED.
void tPhoneCall::StartAccepted(int slot) {
    bool reported = false;
    if (StartStream(slot, &reported) != kSignOk && slot == esm_AUDIO && !reported) Report(ecs_FAILED);
}

// One stopped channel ends the whole call, whichever medium it carried: losing the sharing channel
// ends voice too.
void tPhoneCall::OnMediaStopped(tMediaChannelPtr) {
    CALL_LOG("tPhoneCall::OnMediaStopped(): Media stopped, terminate call");
    Terminate();
}

// The slot is looked up for each packet under the channel lock, so data from a channel already
// replaced is dropped and does not reach the new stream.
void tPhoneCall::OnMediaData(tMediaChannelPtr channel, const char* data, unsigned long length, bool rtcp) {
    int slot = SlotOf(channel.get());
    if (slot >= kSignMediaKinds) return;
    m_control->SendMedia(this, data, uint32_t(length), slot, rtcp);
}

}  // namespace Norvan
