/*
 * Plays queued telephone events as tones into a PCM buffer, starting the next event in the same
 * buffer when one ends early. InBandDtmf_Step checks its arguments and hands over to a loop driven
 * by the sender's state, which tells the owner when a run of events starts and when the queue has
 * run dry.
 */
#include "engine/media/voice/events/inband_dtmf.h"

#include "engine/media/audio/tones/tone_generator.h"
#include "engine/media/rtp/events/rtp_event.h"

struct tRtpEventSenderAccess {
    static bool Step(tRtpEventSender& s, uint32_t ts, ToneGenerator* g, int32_t rateCode, int16_t* pcm, uint32_t n,
                     void* context) {
        enum { kLevel = 16000, kOpenEndedTicks = 2000 };
        bool wrote = false, restart = false;
        uint32_t done = 0;
        for (;;) {
            if (s.state_ == tRtpEventSender::kEnding) {
                s.state_ = tRtpEventSender::kRunning;
                s.Empty();
                ToneGenerator_Stop(g, 0);
            }
            if (s.state_ == tRtpEventSender::kIdle) return wrote;
            if (s.state_ == tRtpEventSender::kStartPending) {
                // A start with an empty queue falls back to idle without telling the owner, which
                // so gets no start that lacks a tone to try.
                if (!s.count_) {
                    s.state_ = tRtpEventSender::kIdle;
                    return wrote;
                }
                s.state_ = tRtpEventSender::kRunning;
                s.inProgress_ = false;
                s.owner_->OnEventState(1, context);
                restart = true;
            }
            if (!s.inProgress_) {
                if (!s.count_) {
                    s.state_ = tRtpEventSender::kIdle;
                    s.read_ = 0;
                    ToneGenerator_Stop(g, 1);
                    s.owner_->OnEventState(0, context);
                    return wrote;
                }
                s.current_ = s.ring_[s.read_];
                s.read_ = (s.read_ + 1) % tRtpEventSender::kRing;
                --s.count_;
                s.start_ = ts;
                s.duration_ = 0;
                s.inProgress_ = ToneGenerator_Start(g, s.current_.code, s.current_.limit, kLevel, restart) != 0;
                restart = false;
                // An event the generator refuses is dropped and the next one tried; the shrinking
                // queue ends the loop.
                if (!s.inProgress_) continue;
            }
            const uint32_t w = ToneGenerator_Generate(g, rateCode, pcm + done, n - done);
            if (!w) {
                s.inProgress_ = false;
                continue;
            }
            wrote = true;
            // The product needs 64 bits: w * 80000 passes 32 bits from 53688 samples on.
            if (g->rate) s.duration_ += static_cast<uint32_t>(static_cast<uint64_t>(w) * 80000 / g->rate);
            ++s.packets_;
            done += w;
            if (done < n) continue;
            if (g->duration == 0) {
                const uint32_t limit = s.current_.limit;
                // Tested only when a buffer is full, so a tone can overrun its limit by part of
                // one. An open-ended tone is stopped here only if another event waits: at 2100
                // ticks with count_ 0 it plays on.
                if ((limit && s.duration_ >= limit) || (!limit && s.duration_ >= kOpenEndedTicks && s.count_))
                    ToneGenerator_Stop(g, 0);
            }
            return true;
        }
    }
};

bool InBandDtmf_Step(tRtpEventSender* sender, uint32_t ts, ToneGenerator* g, int32_t rateCode, int16_t* pcm,
                     uint32_t n, void* context) {
    if (!sender || !g || !pcm || n == 0) return false;
    return tRtpEventSenderAccess::Step(*sender, ts, g, rateCode, pcm, n, context);
}
