/*
 * Sends telephone events frame by frame and follows received ones. On the sending side Push and
 * Stop only change the queue and the state, while Process, run once per frame, calls the owner and
 * moves the state on. An event keeps the timestamp of its first frame while its duration grows. On
 * the receiving side CheckTimeout must be called besides Receive, or an event whose end is lost
 * stays open until another one arrives.
 */
#include "engine/media/rtp/events/rtp_event.h"

void RtpEvent_Write(uint8_t out[4], uint32_t code, uint32_t volume, bool end, uint32_t duration) {
    out[0] = static_cast<uint8_t>(code);
    out[1] = static_cast<uint8_t>((end ? 0x80 : 0) | (volume & 0x3F));
    out[2] = static_cast<uint8_t>(duration >> 8);
    out[3] = static_cast<uint8_t>(duration);
}

bool tRtpEventSender::Push(uint32_t event, uint32_t limit, uint32_t volume) {
    if (count_ >= kRing) return false;
    if (state_ == kIdle || state_ == kEnding) {
        read_ = 0;
        state_ = kStartPending;
        duration_ = 0;
    }
    ring_[(read_ + count_) % kRing] = {limit, event, volume};
    ++count_;
    return true;
}

void tRtpEventSender::Stop(bool all, uint32_t duration) {
    // The new limit goes to the newest queued event, or to the current one when the queue is
    // empty.
    auto setLimit = [&] {
        if (count_) ring_[(read_ + count_ - 1) % kRing].limit = duration;
        else current_.limit = duration;
    };
    if (all) {
        if (state_ != kIdle) state_ = kEnding;
        Empty();
        // With packets_ at zero SendEnd sends no end payload, so the next Process only reports
        // state 0.
        duration_ = packets_ = 0;
        return;
    }
    if (state_ == kStartPending) {
        if (duration == 0) {
            state_ = kIdle;
            Empty();
            duration_ = packets_ = 0;
        } else {
            setLimit();
        }
    } else if (state_ == kRunning) {
        // The next Process sends the end with the duration reached so far and drops the queue.
        if (duration == 0) state_ = kEnding;
        else setLimit();
    }
}

void tRtpEventSender::SendEnd(void* context) {
    // Codes from 256 up produce no payloads, but their duration still runs in Process.
    if (packets_ && current_.code < 256) {
        uint8_t p[4];
        RtpEvent_Write(p, current_.code, current_.volume, true, duration_);
        for (int i = 0; i < 3; ++i) owner_->SendEventPayload(start_, p, 4, false, i > 0, context);
        owner_->OnEventSent(start_, p, 4, context);
    }
    duration_ = packets_ = 0;
    inProgress_ = false;
}

bool tRtpEventSender::Process(uint32_t t, uint32_t f, void* context) {
    switch (state_) {
        case kIdle:
            return false;
        case kEnding:
            state_ = kIdle;
            Empty();
            SendEnd(context);
            owner_->OnEventState(0, context);
            return false;
        case kStartPending:
            if (!count_) {
                state_ = kIdle;
                return false;
            }
            state_ = kRunning;
            inProgress_ = false;
            owner_->OnEventState(1, context);
            break;
        default:
            break;
    }
    if (!inProgress_) {
        if (!count_) {
            state_ = kIdle;
            read_ = 0;
            owner_->OnEventState(0, context);
            return false;
        }
        current_ = ring_[read_];
        read_ = (read_ + 1) % kRing;
        --count_;
        inProgress_ = true;
        start_ = t;
        duration_ = 0;
        packets_ = 0;
    }
    // The duration includes the current frame: with 160-unit frames the first payload says 160,
    // and a limit of 800 is met on the fifth frame, which sends its update and then the end.
    duration_ = t + f - start_;
    if (current_.code < 256) {
        uint8_t p[4];
        RtpEvent_Write(p, current_.code, current_.volume, false, duration_);
        owner_->SendEventPayload(start_, p, 4, packets_ == 0, false, context);
        ++packets_;
    }
    // An open-ended event gives way only when another is queued and 2000 units have passed.
    if ((current_.limit && duration_ >= current_.limit) ||
        (!current_.limit && count_ && duration_ >= kOpenEndedLimit))
        SendEnd(context);
    return true;
}

void tRtpEventReceiver::End(void* context) {
    owner_->OnEventReceived(code_, duration_, tiRtpEventReceiverOwner::kEnd, context);
    duration_ = 0;
    packets_ = 0;
}

bool tRtpEventReceiver::Receive(const uint8_t* p, uint32_t length, uint32_t ts, uint32_t time, void* context) {
    if (!p || length < 4) return false;
    int code = p[0];
    bool e = (p[1] & 0x80) != 0;
    uint32_t duration = (static_cast<uint32_t>(p[2]) << 8) | p[3];
    if (code_ >= 0 && static_cast<int32_t>(timestamp_ - ts) > 0) return true;  // older than the current event
    bool same = ts == timestamp_ && code == code_;
    if (packets_) {
        if (same) {
            // The 16-bit signed difference carries the duration past 65535: from 65500, a received
            // 100 adds 136. A late packet with a smaller duration gives a negative difference and
            // changes nothing.
            int16_t d = static_cast<int16_t>(static_cast<uint16_t>(duration) - static_cast<uint16_t>(duration_));
            if (d > 0) duration_ += static_cast<uint32_t>(d);
            ++packets_;
            if (e) End(context);
            return true;
        }
        // The old event must be reported before its code and duration are overwritten below.
        End(context);
    } else if (same) {
        return true;  // a repeated end packet
    }
    packets_ = 1;
    firstTime_ = time;
    timestamp_ = ts;
    code_ = code;
    duration_ = duration;
    if (e) {
        owner_->OnEventReceived(code, duration, tiRtpEventReceiverOwner::kStartAndEnd, context);
        duration_ = 0;
        packets_ = 0;
    } else {
        owner_->OnEventReceived(code, duration, tiRtpEventReceiverOwner::kStart, context);
    }
    return true;
}

void tRtpEventReceiver::CheckTimeout(uint32_t time, void* context) {
    // Eight duration units count as one unit of time: a duration of 1600 closes the event 1200
    // after its first packet.
    if (packets_ && time - firstTime_ >= duration_ / 8 + 1000) End(context);
}
