/*
 * Queues digits and emits them as the encoder hands over its blocks, either as event packets or as
 * tones written into the PCM. ProcessBlock passes a Context with the block's 64-bit timestamp and
 * the encoder's sequence counter through the event and redundancy senders. Their callbacks return
 * here with it, and Send builds the packet for the owner. Queue and settings are shared under a
 * recursive lock, which is still held while those callbacks run.
 */
#include "engine/media/voice/dtmf/dtmf_sender.h"

#include <cstring>

#include "engine/media/audio/thread/call_scope.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/rtp/session/rtp_session.h"
#include "engine/media/voice/events/inband_dtmf.h"

tDtmfSender::tDtmfSender(tLog* log, tiEngineClock* clock, tiDtmfSenderOwner* owner, RTP_Handle source)
    : log_(log), clock_(clock), owner_(owner), source_(source), events_(this) {
    redundant_.SetCallback(this);
    redundant_.SetEnabled(false);
}

void tDtmfSender::SetEventPayload(bool enabled, uint8_t eventPt, uint8_t redPt) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    eventsEnabled_ = enabled;
    // RTP payload types have 7 bits; the eighth belongs to the marker.
    eventPt_ = eventPt & 0x7F;
    redPt_ = redPt & 0x7F;
}

int tDtmfSender::Push(int event, uint32_t durationMs) {
    tAudioCallScope scope(log_, 3, "tiDTMFEncoder::Push(Channel=%p; Event=%d; Duration=%u)", static_cast<void*>(this),
                          event, durationMs);
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (!eventsEnabled_) return kNotEnabled;
    // Durations are queued in 8000 Hz ticks: 100 ms becomes 800.
    return events_.Push(static_cast<uint32_t>(event), durationMs * 8, kVolume) ? kOk : kQueueFull;
}

int tDtmfSender::Start(int event) {
    tAudioCallScope scope(log_, 3, "tiDTMFEncoder::Start(Channel=%p; Event=%d)", static_cast<void*>(this), event);
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (!eventsEnabled_) return kNotEnabled;
    // The digit under way is stopped first, so the new one does not wait behind a digit with no
    // set end. The new one is pushed with duration 0 because its length is unknown until Stop.
    events_.Stop(false, inBand_ ? kInBandStop : 0);
    return events_.Push(static_cast<uint32_t>(event), 0, kVolume) ? kOk : kQueueFull;
}

int tDtmfSender::Stop() {
    tAudioCallScope scope(log_, 3, "tiDTMFEncoder::Stop(Channel=%p)", static_cast<void*>(this));
    std::lock_guard<std::recursive_mutex> g(lock_);
    // Works even with events disabled, so a digit already begun can still be ended after the
    // payload type is withdrawn.
    events_.Stop(false, inBand_ ? kInBandStop : 0);
    return kOk;
}

bool tDtmfSender::IsRedundantEnabled() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return redundant_.IsEnabled();
}

int tDtmfSender::SetRedundantEnabled(bool enabled) {
    tAudioCallScope scope(log_, 3, "tiDTMFEncoder::SetRedundantEnabled(Channel=%p; Enabled=%d)",
                          static_cast<void*>(this), enabled ? 1 : 0);
    std::lock_guard<std::recursive_mutex> g(lock_);
    redundant_.SetEnabled(enabled);
    return kOk;
}

int tDtmfSender::SetInBandSendingEnabled(bool enabled) {
    tAudioCallScope scope(log_, 3, "tiDTMFEncoder::SetInBandSendingEnabled(Channel=%p; Enabled=%d)",
                          static_cast<void*>(this), enabled ? 1 : 0);
    inBand_ = enabled;
    return kOk;
}

bool tDtmfSender::ProcessBlock(uint64_t ts, uint32_t duration, int16_t* pcm, uint32_t samples, int32_t rateCode,
                               uint16_t* sequence) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    // Lives on this stack, so callbacks may use it only until this call returns.
    Context c{ts, sequence};
    if (inBand_) {
        InBandDtmf_Step(&events_, static_cast<uint32_t>(ts), &tone_, rateCode, pcm, samples, &c);
        // The tone is now part of pcm, so the caller must still encode the block.
        return false;
    }
    const bool taken = events_.Process(static_cast<uint32_t>(ts), duration, &c);
    // Runs whether or not an event took the block, so that waiting redundant data does not depend
    // on another digit.
    redundant_.FlushIfOld(static_cast<uint32_t>(ts), &c);
    return taken;
}

void tDtmfSender::OnEventState(int active, void*) {
    if (owner_) owner_->OnEventStateChanged(active != 0);
}

void tDtmfSender::Send(uint64_t codecType, uint8_t pt, uint16_t seq, uint64_t ts, const uint8_t* payload,
                       uint32_t length, bool marker) {
    if (!owner_) return;
    RTP_PacketDesc d;
    // Zeroing leaves the fields not set below, such as the NTP and FEC marks, at 0. The descriptor
    // and its borrowed payload last only for the owner's call.
    std::memset(&d, 0, sizeof(d));
    d.codecType = codecType;
    d.payloadType = pt;
    d.sequenceNumber = seq;
    d.mediaTimestamp = d.rtpTimestamp = ts;
    d.marker = marker ? 1 : 0;
    d.arrivalTime = clock_ ? clock_->NowMs() : 0;
    d.source = source_;
    d.payload = const_cast<uint8_t*>(payload);
    d.payloadSize = length;
    d.packetSize = length;
    owner_->SendDtmfPacket(&d);
}

// A new packet takes the counter's value and advances it; a repeat leaves it alone. With the
// counter at 11 after packet 10, a repeat goes out as 10 and the next new packet as 11.
void tDtmfSender::SendEventPayload(uint32_t eventTs, const uint8_t* payload, uint32_t length, bool marker, bool repeat,
                                   void* context) {
    Context* c = static_cast<Context*>(context);
    if (!c || !c->sequence) return;
    // A repeated end packet reuses the previous number.
    const uint16_t seq = repeat ? static_cast<uint16_t>(*c->sequence - 1) : (*c->sequence)++;
    // Joins the high half of the block's timestamp to the event's own 32 bits: block 0x100000500
    // and event 0x3C0 give 0x1000003C0.
    const uint64_t ts = (c->timestamp & ~uint64_t(0xFFFFFFFF)) | eventTs;
    Send(CT_DTMF, eventPt_, seq, ts, payload, length, marker);
}

void tDtmfSender::OnEventSent(uint32_t eventTs, const uint8_t* payload, uint32_t length, void* context) {
    // Each payload reported as sent is handed to the redundancy sender, which later comes back
    // through SendRedundant.
    redundant_.Add(eventPt_, payload, length, eventTs, context);
}

void tDtmfSender::SendRedundant(uint16_t seq, uint32_t redTs, const uint8_t* data, uint32_t length, void* context) {
    Context* c = static_cast<Context*>(context);
    // Without a context the high half is 0 and the timestamp is just the 32-bit one.
    const uint64_t high = c ? c->timestamp & ~uint64_t(0xFFFFFFFF) : 0;
    Send(CT_REDUNDANT, redPt_, seq, high | redTs, data, length, false);
}
