/*
 * Brings one remote source's digits to a single sink, whether they arrive as telephone-event
 * packets or are heard in the played audio. Packets go from OnPacket to the event receiver, which
 * calls back OnEventReceived; played blocks go from OnPlayed to the tone detector, which calls
 * back OnInBand. Poll supplies the time for events left without an end. Nothing here locks, so
 * callers have to serialize their calls.
 */
#include "engine/media/voice/dtmf/dtmf_receiver.h"

#include <new>

#include "engine/base/log/engine_log.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"

tDtmfReceiver::tDtmfReceiver(tLog* log, unsigned long partId, RTP_Handle source, bool suppress)
    : log_(log), id_(partId), source_(source), events_(this), suppress_(suppress) {
    // The 16 spare bytes leave room to round the address up. If the allocation fails, detector_
    // stays null and telephone events still work.
    const size_t size = DtmfDetector_GetSize() + 16;
    memory_.reset(new (std::nothrow) unsigned char[size]);
    if (memory_) {
        // Rounds up to a multiple of 16: 0x1008 becomes 0x1010.
        void* aligned = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(memory_.get()) + 15) & ~uintptr_t(15));
        DtmfDetectorCallbackRecord r{&tDtmfReceiver::OnInBand, this, static_cast<uint8_t>(suppress ? 1 : 0)};
        detector_ = DtmfDetector_Init(aligned, &r);
    }
}

tDtmfReceiver::~tDtmfReceiver() {
    // The detector lives inside memory_, which is freed after this body, so it has to be cleared
    // first.
    if (detector_) DtmfDetector_Clear(detector_);
}

bool tDtmfReceiver::OnPacket(const RTP_PacketDesc* p, uint32_t nowMs) {
    if (!p) return false;
    if (p->codecType == CT_DTMF) {
        if (!p->payload || p->payloadSize == 0 || p->payloadSize % 4) {
            ++dropped_;
            return false;
        }
        // Reads the first 4-byte event even when the payload holds several.
        return events_.Receive(p->payload, 4, static_cast<uint32_t>(p->rtpTimestamp), nowMs, nullptr);
    }
    if (p->codecType == CT_REDUNDANT) {
        // OnBlock does nothing, so true here means that the payload could be parsed, not that a
        // digit was found.
        if (!Red_Deliver(this, p->payload, p->payloadSize, static_cast<uint32_t>(p->rtpTimestamp), nullptr, nullptr)) {
            ++dropped_;
            return false;
        }
        return true;
    }
    ++dropped_;
    return false;
}

void tDtmfReceiver::Poll(uint32_t nowMs) { events_.CheckTimeout(nowMs, nullptr); }

void tDtmfReceiver::SetInBandDetection(bool enabled) {
    if (enabled == detect_) return;
    detect_ = enabled;
    if (!enabled && detector_) DtmfDetector_Reset(detector_);
}

void tDtmfReceiver::SetInBandSuppress(bool suppress) {
    if (suppress == suppress_) return;
    suppress_ = suppress;
    if (!detector_) return;
    // The suppress flag travels in the callback record, so a change means installing the record
    // again.
    DtmfDetectorCallbackRecord r{&tDtmfReceiver::OnInBand, this, static_cast<uint8_t>(suppress ? 1 : 0)};
    DtmfDetector_SetCallback(detector_, &r);
}

void tDtmfReceiver::OnPlayed(int16_t* pcm, uint32_t samples, int32_t rateCode, int64_t timestamp) {
    if (detect_ && detector_ && pcm && samples) DtmfDetector_Process(detector_, rateCode, pcm, samples, timestamp);
}

void tDtmfReceiver::OnEventReceived(int event, uint32_t duration, int kind, void*) {
    if (log_)
        log_->Print(3, "Part[%lu].DTMF: Event=%u; Duration=%lu; State=%u.", id_, static_cast<unsigned>(event),
                    static_cast<unsigned long>(duration), static_cast<unsigned>(kind));
    // The mask keeps the start and end bits, so the state cannot collide with the in-band values
    // 17 and 18.
    if (sink_) sink_->OnDtmf(source_, event, kind & 3);
}

void tDtmfReceiver::OnInBand(void* user, int digit, int duration, int64_t) {
    tDtmfReceiver* self = static_cast<tDtmfReceiver*>(user);
    if (self->log_)
        self->log_->Print(3, "Part[%lu].DTMF: In-Band Event=%u; Duration=%lu", self->id_,
                          static_cast<unsigned>(digit & 0xFF), static_cast<unsigned long>(duration));
    // A duration of 0 marks the start of a digit; another value, such as 80, reports its end.
    if (self->sink_) self->sink_->OnDtmf(self->source_, digit, duration == 0 ? kInBandStart : kInBandEnd);
}
