/*
 * Holds received voice packets in sequence order and turns them into PCM at the pace the caller
 * pulls it, filling gaps on the way. An arriving packet goes through PushPacket and Insert into
 * main_. GetSamples calls ProduceFrame whenever no PCM is left, and that decodes the head,
 * rebuilds it from FEC or look-ahead, or conceals. Packets taken out for playout move to late_,
 * where the FEC code can still read them. Times passed in and kept are ticks, 8 to the
 * millisecond, while NowMs gives milliseconds; lastPlayedSeq_ and lastPlayedTs_ mark the play
 * position that both sides work against.
 */
#include "engine/media/voice/jitter/jitter_buffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/base/log/engine_log.h"
#include "engine/base/sample_rate.h"
#include "engine/base/files/trace_file.h"
#include "engine/media/rtp/fec/fec_decoder.h"
#include "engine/media/rtp/fec/fec_format.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/rtp/session/rtp_session.h"

namespace {

// In ticks, so 8000 is one second; UpdateLimits caps both delay limits with it.
constexpr uint32_t kMaxDelayTarget = 8000;
constexpr uint32_t kMinDelayTicks = 16;  // 2 ms
constexpr uint32_t kPrefillTimeout = 480000;  // 60 s
// Counts concealed frames in a row. The test in ConcealFrame comes before the increment, so the
// 65th such frame triggers the reset.
constexpr uint32_t kMaxPlcCalls = 64;
constexpr int32_t kTooBigDelta = 32000;       // 4 s
// A sequence number further than this from the last played one, in either direction, is taken for
// a possible new stream rather than for loss or reordering.
constexpr int32_t kSequenceWindow = 512;
constexpr int32_t kLateWindow = 10;
const char kTraceHeader[] =
    "PID;Type;Time;TS;QSize;Delay;SRateDiff;PLC.time;PLC.packets;Recv.TS;Play.TS;RTP.PT;RTP.SN;RTP.TS;Variance;"
    "Wnd.Var\n";

uint32_t Ts(const RTP_PacketDesc* p) { return static_cast<uint32_t>(p->mediaTimestamp); }
// The signed result keeps the order right across the 32-bit wrap: a = 5 and b = 0xFFFFFFFB give
// 10. It holds while the two lie less than 2^31 ticks apart.
int32_t TsDiff(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }

}  // namespace

#define JB_LOG(level, ...) \
    do {                   \
        if (log_) log_->Print(level, __VA_ARGS__); \
    } while (0)

// ---------------------------------------------------------------- FEC

tFECRecoverer::tFECRecoverer(tAudioJitterBuffer* owner) : owner_(owner), queue_(tAudioJitterBuffer::kFecQueue) {}

tFECRecoverer::~tFECRecoverer() {
    Flush();
    if (decoder_) decoder_->Release();
}

void tFECRecoverer::Flush() {
    while (RTP_PacketDesc* p = queue_.PopHead()) owner_->client_->ReleasePacket(p);
}

// True means the queue now owns the packet; on false it stays with the caller. A full queue gives
// up its head first. A group word that does not decode leaves the previous groupPackets_ in place.
bool tFECRecoverer::PushPacket(uint32_t now, RTP_PacketDesc* p) {
    if (!p->isFec) return false;
    lastTime_ = now;
    tFECParams params;
    if (tFECParams::Decode(&params, p->fecGroupWord, nullptr)) groupPackets_ = tFECParams::GetPacketCount(params);
    while (queue_.Full()) owner_->client_->ReleasePacket(queue_.PopHead());
    return queue_.InsertOrdered(p) == tPacketQueue::kInserted;
}

// Tries to rebuild the packet right after s, the last one played. It gathers the FEC packets that
// cover it and the media packets of the first such group, and lets the decoder hand back its
// results through the other PushPacket.
uint32_t tFECRecoverer::Recover(uint16_t s) {
    while (RTP_PacketDesc* head = queue_.Head()) {
        // A FEC packet is kept until playout is 18 past its base: with base 100 it survives s =
        // 117 and is released at s = 118.
        if (SeqDiff(s, static_cast<uint16_t>(head->fecSnBase + 2)) < 16) break;
        owner_->client_->ReleasePacket(queue_.PopHead());
    }
    const uint16_t wanted = static_cast<uint16_t>(s + 1);
    const RTP_PacketDesc* fec[FEC_MAX_DATA];
    uint32_t fecCount = 0;
    for (uint32_t i = 0; i < queue_.Count() && fecCount < FEC_MAX_DATA; ++i) {
        const RTP_PacketDesc* f = queue_.At(i);
        // The unsigned subtraction turns a number before the base into a large offset, which the
        // test against 14 then rejects. With base 100 and wanted 103, bit 3 of the group word
        // decides.
        const uint16_t off = static_cast<uint16_t>(wanted - f->fecSnBase);
        if (off <= 14 && (f->fecGroupWord >> off) & 1) fec[fecCount++] = f;
    }
    if (!fecCount) return 0;
    const RTP_PacketDesc* first = fec[0];
    // Media packets of the first group, in sequence order, each once.
    const RTP_PacketDesc* bySlot[FEC_MAX_DATA] = {};
    // Slots are offsets 0 to 14 from the group's base, so FEC_MAX_DATA must be at least 15. The
    // first packet found for a slot stays, which makes the late queue win over a duplicate in
    // main_.
    auto collect = [&](const tPacketQueue& q) {
        for (uint32_t i = 0; i < q.Count(); ++i) {
            const RTP_PacketDesc* m = q.At(i);
            if (m->isFec) continue;
            const uint16_t off = static_cast<uint16_t>(m->sequenceNumber - first->fecSnBase);
            if (off <= 14 && (first->fecGroupWord >> off) & 1 && !bySlot[off]) bySlot[off] = m;
        }
    };
    collect(owner_->late_);
    collect(owner_->main_);
    const RTP_PacketDesc* media[FEC_MAX_DATA];
    uint32_t mediaCount = 0;
    for (const RTP_PacketDesc* m : bySlot)
        if (m) media[mediaCount++] = m;
    // The decoder is created at the first gap that has a covering FEC packet. If creation fails,
    // the gap is left to concealment and the next one tries again.
    if (!decoder_) decoder_ = CreateFECDecoder();
    if (!decoder_) return 0;
    recovered_ = 0;
    return decoder_->Recover(media, mediaCount, fec, fecCount, this, nullptr);
}

// Receives a rebuilt packet and queues a copy of it. The loss is counted here because the packet
// did go missing on the way, and once the gap is filled ProduceFrame no longer sees it. When
// Insert refuses the copy, it must be released here.
void tFECRecoverer::PushPacket(RTP_PacketDesc* rebuilt, void*) {
    tAudioJitterBuffer& jb = *owner_;
    RTP_PacketDesc* copy = jb.client_->CopyPacket(rebuilt);
    if (!copy) return;
    jb.CountLoss();
    if (jb.Insert(copy, true)) {
        ++recovered_;
        if (jb.arrival_) jb.arrival_->OnRecovered(jb.NowMs(), copy);
        jb.client_->OnPacketRecovered(copy);
    } else {
        jb.client_->ReleasePacket(copy);
    }
}

// ---------------------------------------------------------------- buffer

tAudioJitterBuffer::tAudioJitterBuffer(tiEngineClock* clock, tLog* log, RTP_Handle source,
                                       tiJitterBufferClient* client, uint32_t now, tiJitterReceivePart* part,
                                       bool withFec, tiArrivalStatsSink* arrival, tiPlayoutStatsSink* playout,
                                       uint32_t userValue)
    : clock_(clock),
      log_(log),
      source_(source),
      id_(static_cast<unsigned long>(reinterpret_cast<uintptr_t>(source))),
      client_(client),
      part_(part),
      arrival_(arrival),
      playout_(playout),
      userValue_(userValue),
      now_(now),
      lastPush_(now),
      traceStart_(now),
      speech_(log, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(source))) {
    // If this allocation fails, fec_ stays null: Insert then refuses FEC packets and playout goes
    // on without recovery.
    if (withFec) fec_.reset(new (std::nothrow) tFECRecoverer(this));
    pcm_.reserve(2048);
    lastFrame_.reserve(tiJitterReceivePart::kMaxSamples);
    if (playout_) playout_->OnCapacity(3000);
}

// Queued packets go back through client_, so the client has to outlive the buffer.
tAudioJitterBuffer::~tAudioJitterBuffer() {
    while (RTP_PacketDesc* p = late_.PopHead()) client_->ReleasePacket(p);
    while (RTP_PacketDesc* p = main_.PopHead()) client_->ReleasePacket(p);
    speech_.DestroyStage();
    // The recoverer's destructor releases its queue through this object's client_, so it is
    // destroyed here, while the owner is still whole.
    fec_.reset();
}

// Without a clock, time advances only with the now values passed in, converted from ticks.
uint32_t tAudioJitterBuffer::NowMs() { return clock_ ? clock_->NowMs() : now_ / 8; }

uint32_t tAudioJitterBuffer::RateCode() {
    uint32_t code = part_ && part_->HasDecoder() ? part_->GetSampleRateCode() : 4;
    return SampleRate_FromIndex(code) ? code : 4;
}

// The table value is ten times what is returned here; the tick conversions elsewhere take it
// undivided.
uint32_t tAudioJitterBuffer::RateHz() { return SampleRate_FromIndex(RateCode()) / 10; }

void tAudioJitterBuffer::MinSize(uint32_t ms) {
    minSizeMs_ = std::min<uint32_t>(ms, 4000);
    minSizeTicks_ = minSizeMs_ * 8;
    JB_LOG(3, "JB[%lu]: MinSize=%u", id_, minSizeMs_);
}

// Zero selects 3000 ms and larger requests stop at 4000 ms: 5000 becomes 4000 ms, or 32000 ticks.
void tAudioJitterBuffer::MaxSize(uint32_t ms) {
    if (ms == 0) ms = 3000;
    maxSizeMs_ = std::min<uint32_t>(ms, 4000);
    maxSizeTicks_ = maxSizeMs_ * 8;
    if (playout_) playout_->OnCapacity(maxSizeMs_);
    JB_LOG(3, "JB[%lu]: MaxSize=%u", id_, maxSizeMs_);
}

// The flag follows the receive part: if that is absent or refuses, the old setting stays and
// nothing is reported.
bool tAudioJitterBuffer::SetPlcEnabled(bool enabled) {
    if (!part_ || !part_->SetPlcEnabled(enabled)) return false;
    plcEnabled_ = enabled;
    if (playout_) playout_->OnPlcEnabled(enabled);
    return true;
}

void tAudioJitterBuffer::SetTraceFile(tTraceFile* file, bool writeHeader) {
    trace_ = file;
    if (trace_ && writeHeader) WriteTrace(kTraceHeader, static_cast<int>(sizeof(kTraceHeader) - 1));
}

void tAudioJitterBuffer::Flush(uint32_t now, bool flushReceivePart) {
    now_ = now;
    Reinitialize(flushReceivePart);
}

// Clears just these counters; lost, refused, decoded and the loss average run on.
void tAudioJitterBuffer::ResetStatistics() {
    stats_.accepted = stats_.recoveredAccepted = stats_.tooLate = 0;
    stats_.collapses = stats_.collapsedFrames = 0;
}

uint32_t tAudioJitterBuffer::BufferedTicks() { return BufferedTicks(nullptr); }

// Tells how much sound is still to come: unread PCM, samples waiting in the time scaler, and the
// queue. While playing, the queue part is the current frame plus the distance from it to the
// newest packet, less the time since the frame began. A 160-tick frame, a tail 480 ticks ahead and
// 10 ms elapsed give 160 + 480 - 80 = 560 ticks. Before playout it is the span from head to tail,
// so a single packet counts as 0.
uint32_t tAudioJitterBuffer::BufferedTicks(const RTP_PacketDesc* arriving) {
    uint32_t samples = pcmPending_ + (speech_.Stage() ? speech_.Stage()->Waiting() : 0);
    const uint32_t pcm = SampleRate_SamplesToTicks(SampleRate_FromIndex(RateCode()), samples, nullptr);
    if (playing_) {
        uint32_t a = lastFrameTicks_;
        int32_t ahead = main_.Empty() ? 0 : TsDiff(Ts(main_.Tail()), lastPlayedTs_);
        if (arriving) ahead = std::max(ahead, TsDiff(Ts(arriving), lastPlayedTs_));
        a += static_cast<uint32_t>(std::max(0, ahead));
        // Since the frame now playing began, concealed or not: after a
        // silence the last decoded packet is long gone.
        const uint32_t e = (NowMs() - frameTimeMs_) * 8;
        return e < a ? pcm + (a - e) : pcm;
    }
    if (main_.Empty()) return pcm;
    return pcm + static_cast<uint32_t>(std::max(0, TsDiff(Ts(main_.Tail()), Ts(main_.Head()))));
}

tPlayoutFacts tAudioJitterBuffer::GetPlayoutFacts() {
    // The packet that ends a window counts: without it the buffer reads a
    // packet short, and empty at the first packet after a silence.
    return {BufferedTicks(arriving_), minSizeMs_, minSizeTicks_, maxSizeTicks_, capacity_, RateHz()};
}

// Fixed point with 65536 as total loss. A loss closes 1/128 of the remaining distance: starting
// from 0, the first adds 512 and the second 508.
void tAudioJitterBuffer::CountLoss() {
    ++stats_.lost;
    stats_.lossAverage += (65536 - stats_.lossAverage) / 128;
}

// The late queue makes room by pushing a packet out, and that one is released here, so a caller
// must not count on older late packets after this call.
void tAudioJitterBuffer::ToLateQueue(RTP_PacketDesc* p) {
    if (RTP_PacketDesc* out = late_.PushEvicting(p)) client_->ReleasePacket(out);
}

// True means the buffer has taken the packet over; on false the caller still owns it. now_ is set
// first because the reset and the statistics below read it.
bool tAudioJitterBuffer::PushPacket(uint32_t now, RTP_PacketDesc* packet) {
    if (!packet) return false;
    now_ = now;
    if (main_.Full()) {
        JB_LOG(2, "JB[%lu]: Too Large Packets Queue. Reinitialize", id_);
        Reinitialize(false);
    }
    if (Insert(packet, false)) {
        if (arrival_) {
            arrival_->OnAcceptedPacket(NowMs(), Ts(packet) / 8, minDelay_ / 8);
            arrival_->OnQueue(NowMs(), BufferedTicks() / 8);
        }
        if (playout_) {
            playout_->OnAccepted();
            playout_->OnQueue(BufferedTicks() / 8);
        }
        return true;
    }
    // A refused FEC packet carries no sound of its own, so it is not reported as a discarded media
    // packet.
    if (packet->isFec) return false;
    if (arrival_) arrival_->OnDiscarded(NowMs(), packet);
    if (playout_) playout_->OnDiscarded();
    return false;
}

// Checks a packet against the stream and queues it. A packet that starts a new stream passes on
// after Reinitialize and becomes the first one in the empty queue. With retry set, the packet was
// rebuilt by FEC and stays out of the arrival counters and the transit measurement.
bool tAudioJitterBuffer::Insert(RTP_PacketDesc* p, bool retry) {
    if (p->source != source_ || p->payloadSize == 0 || !p->payload) {
        if (!retry) ++stats_.refused;
        return false;
    }
    if (p->isFec) {
        if (!fec_) return false;
        TracePacket('i', p, 0);
        return fec_->PushPacket(now_, p);
    }
    // Set across this one call, since the packet is not queued yet: GetPlayoutFacts adds it to the
    // buffered time through this pointer. It must be null again afterwards, because the packet may
    // be refused.
    arriving_ = p;
    const int32_t v = speech_.WindowStep(p, NowMs(), this);
    arriving_ = nullptr;
    TracePacket(retry ? 'r' : 'i', p, v);

    if (haveNewest_) {
        const int32_t d = TsDiff(Ts(p), newestTs_);
        // Only a jump backwards by more than 4 s counts. The first two such packets in a row are
        // refused as strays, the third is believed and restarts the buffer; a packet in range sets
        // the count back to 0.
        if (d < -kTooBigDelta) {
            if (++bigDeltaCount_ < 3) {
                if (!retry) ++stats_.refused;
                return false;
            }
            JB_LOG(2, "JB[%lu]: Too big timestamp delta (%d ms). Reinitialize", id_, -d / 8);
            Reinitialize(true);
        }
        bigDeltaCount_ = 0;
    }
    if (started_) {
        const int32_t s = SeqDiff(p->sequenceNumber, lastPlayedSeq_);
        if (s > kSequenceWindow || s < -kSequenceWindow) {
            if (retry) return false;
            // Tracks a candidate stream by numbers at most 2 from the marker, counting only those
            // that move forward, so duplicates do not add to the run. Packets 5000 to 5007 in
            // order bring it to 8, and the last of them starts the new stream, provided the old
            // queue has been played out.
            if (newSeqRun_ == 0 || SeqDiff(p->sequenceNumber, newSeqMarker_) > 2 ||
                SeqDiff(p->sequenceNumber, newSeqMarker_) < -2) {
                newSeqRun_ = 1;
                newSeqMarker_ = p->sequenceNumber;
            } else if (SeqDiff(p->sequenceNumber, newSeqMarker_) > 0) {
                newSeqMarker_ = p->sequenceNumber;
                ++newSeqRun_;
            }
            ++stats_.outOfWindow;
            if (newSeqRun_ >= 8 && main_.Empty()) {
                JB_LOG(2, "JB[%lu]: New packets sequence detected. Reinitialize", id_);
                Reinitialize(true);
            } else {
                return false;
            }
        } else {
            newSeqRun_ = 0;
            if (s <= 0) {
                // Playout has passed this packet, yet up to 9 behind it is kept, because Recover
                // can use late packets to rebuild a later one. At 10 behind it is refused as too
                // late.
                if (s > -kLateWindow) {
                    ToLateQueue(p);
                    if (!retry) ++stats_.accepted;
                    return true;
                }
                if (!retry) ++stats_.tooLate;
                return false;
            }
        }
    }
    // Headroom above the maximum size is a fifth of it, but at least 2400 ticks (300 ms) and at
    // most 8000. For 3000 ms that is 24000 + 4800 = 28800 ticks, or 3.6 s.
    const uint32_t limit = maxSizeTicks_ + std::max<uint32_t>(2400, std::min<uint32_t>(maxSizeTicks_ * 20 / 100, 8000));
    if (main_.Full() || BufferedTicks() > limit) {
        JB_LOG(2, "JB[%lu]: Queue length exceeds the max size. Reinitialize", id_);
        Reinitialize(true);
    }
    if (main_.InsertOrdered(p) != tPacketQueue::kInserted) {
        if (!retry) ++stats_.refused;
        return false;
    }
    // A reordered packet must not pull the newest timestamp back, as the jump test above measures
    // against it.
    if (!haveNewest_ || TsDiff(Ts(p), newestTs_) > 0) {
        newestTs_ = Ts(p);
        haveNewest_ = true;
    }
    if (retry) {
        ++stats_.recoveredAccepted;
    } else {
        ++stats_.accepted;
        lastPush_ = now_;
        // Arrival time minus media timestamp. The two clocks share no origin, so a single value
        // means nothing; the differences between packets show the jitter. Rebuilt packets are left
        // out because they have no network arrival of their own.
        const uint32_t arrival = p->arrivalTime ? p->arrivalTime * 8 : now_;
        const int32_t r = static_cast<int32_t>(arrival - Ts(p));
        // The list grows to kTransitWindow entries and then works as a ring, with transitNext_ on
        // the oldest.
        if (transit_.size() < kTransitWindow) transit_.push_back(r);
        else transit_[transitNext_] = r;
        transitNext_ = (transitNext_ + 1) % kTransitWindow;
    }
    return true;
}

int32_t tAudioJitterBuffer::SpurtOffsetTarget() {
    // The offset that 99 % of the latest packets arrive within, plus one
    // 10 ms block: a packet must be there at the pull that starts it.
    std::vector<int32_t> v(transit_);
    // The list must not be empty, which callers ensure by testing its size against kTransitMin.
    // With 50 entries k is 49, the largest value; with 200 it is 198, so the largest is ignored.
    // The copy keeps nth_element from disturbing the ring's order.
    const size_t k = v.size() * 99 / 100;
    std::nth_element(v.begin(), v.begin() + long(k), v.end());
    return v[k] + 80;
}

// Returns the buffer to its state before playout, releasing the queued packets and arming the
// prefill for the next start. With flushReceivePart the decoder side is reset too. The caller's
// own packet must not be queued yet, or it would be released with the rest.
void tAudioJitterBuffer::Reinitialize(bool flushReceivePart) {
    ++stats_.reinitialisations;
    const uint32_t ms = NowMs();
    uint16_t prev = lastPlayedSeq_ ? lastPlayedSeq_ : (late_.Empty() ? 0 : late_.Head()->sequenceNumber);
    // Reports gaps and unplayed late packets while the queue and the play position still exist;
    // both are cleared further down. A step from 10 to 13 reports two losses.
    for (uint32_t i = 0; i < late_.Count(); ++i) {
        const RTP_PacketDesc* p = late_.At(i);
        const int32_t step = SeqDiff(p->sequenceNumber, prev);
        if (step >= 2) {
            if (arrival_) arrival_->OnLost(ms, static_cast<uint32_t>(step - 1));
            if (playout_)
                for (int32_t k = 1; k < step; ++k) playout_->OnLost();
        }
        if (step > 0) prev = p->sequenceNumber;
        if (!p->isFec) {
            if (arrival_) arrival_->OnDiscarded(ms, p);
            if (playout_) playout_->OnDiscarded();
        }
    }
    // The next start waits for the current minimum delay, but for no more than 4000 ticks (500
    // ms).
    prefill_ = std::min<uint32_t>(minDelay_, 4000);
    prefillTime_ = now_;
    prefillSet_ = true;
    client_->OnReset();

    lastPlayedSeq_ = 0;
    lastPlayedTs_ = 0;
    lastFrameTicks_ = 0;
    decodedEndTs_ = lateRun_ = 0;
    newSeqMarker_ = 0;
    newSeqRun_ = 0;
    plcCalls_ = concealedFrames_ = concealedTicks_ = 0;
    started_ = false;
    lossFlag_ = false;
    lookAhead_ = 0;
    stats_.lossAverage = 0;
    haveNewest_ = false;
    newestTs_ = 0;
    bigDeltaCount_ = 0;
    transit_.clear();
    transitNext_ = 0;
    pcmRead_ = pcmPending_ = 0;
    lastFrame_.clear();
    lastPush_ = now_;
    if (flushReceivePart && part_) part_->Reset();
    // The next stream starts at normal speed: a slow speed kept from the
    // old one would hold playout before its start (playout counts as
    // started only at 100 % or more) while packets pile up.
    if (keepTimeScale_) {
        if (speech_.Stage()) speech_.Stage()->Init(speech_.Stage()->RateHz(), 100);
    } else {
        speech_.DestroyStage();
    }
    // Variations and delays measured across the break mean nothing for
    // the packets after it.
    speech_.ClearWindow();
    while (RTP_PacketDesc* p = late_.PopHead()) client_->ReleasePacket(p);
    while (RTP_PacketDesc* p = main_.PopHead()) client_->ReleasePacket(p);
    if (fec_) fec_->Flush();
    playing_ = false;
    if (arrival_) arrival_->OnReset(0);
}

// Runs at the start of a pull, so it sees the length of the previous frame. Limits from the client
// that are too small or above 0x7FFFFFFE are replaced by the least workable value instead of being
// rejected.
void tAudioJitterBuffer::UpdateLimits() {
    uint32_t b = 160;
    if (lookAhead_ && part_ && part_->HasLookAhead() && part_->LookAheadTicks() >= 160) b = part_->LookAheadTicks();
    uint32_t mn = 0, mx = 0;
    client_->GetDelayLimits(&mn, &mx);
    // The least delay is a margin for the pull's own timing (the
    // look-ahead's frame when it runs): the measured jitter raises it.
    const uint32_t least = lookAhead_ ? b : kMinDelayTicks;
    if (mn < least || mn > 0x7FFFFFFEu) mn = least;
    const uint32_t f = part_ && part_->HasDecoder() ? part_->FrameTicks() : 0;
    const uint32_t floor = std::max(f, b);
    if (mx > 0x7FFFFFFEu || mx < floor) mx = floor;
    maxDelay_ = std::min(mx, kMaxDelayTarget);
    minDelay_ = std::min(mn, kMaxDelayTarget);
    lastFrameTicks_ = std::min<uint32_t>(lastFrameTicks_, kMaxFrameTicks);
    // Twenty frames, held between the configured minimum and maximum: a 160-tick frame gives 3200
    // ticks, or 400 ms. With no previous frame it falls to the minimum size.
    capacity_ = std::max(minSizeTicks_, std::min(maxSizeTicks_ ? maxSizeTicks_ : 24000u, 20 * lastFrameTicks_));
    if (playout_) playout_->OnCapacity(capacity_);
}

// Returns the number of samples written, which is below count when nothing can be played yet. PCM
// left over from a frame stays in pcm_ for the next pull.
uint32_t tAudioJitterBuffer::GetSamples(uint32_t now, int16_t* buffer, uint32_t count) {
    now_ = now;
    if (!buffer || !count) return 0;
    // The fill is not silence: samples beyond the returned count read 0x8888, so the caller has to
    // go by the return value.
    std::memset(buffer, 0x88, static_cast<size_t>(count) * sizeof(int16_t));
    if (lookAhead_) --lookAhead_;
    UpdateLimits();
    TraceDecode();
    uint32_t written = 0;
    while (written < count) {
        // A loop, because a frame can succeed without yielding samples, for instance while the
        // time scaler is still collecting input.
        while (pcmPending_ == 0) {
            if (!ProduceFrame()) return written;
        }
        const uint32_t n = std::min(pcmPending_, count - written);
        std::memcpy(buffer + written, pcm_.data() + pcmRead_, n * sizeof(int16_t));
        pcmRead_ += n;
        pcmPending_ -= n;
        written += n;
    }
    return written;
}

// Moves heads at or behind the play position to the late queue, so that the sequence differences
// computed from the head afterwards are positive.
void tAudioJitterBuffer::DropOldHeads() {
    while (RTP_PacketDesc* head = main_.Head()) {
        if (SeqDiff(head->sequenceNumber, lastPlayedSeq_) > 0) break;
        main_.PopHead();
        TracePacket('o', head, 0);
        client_->OnPacketOut(head);
        ToLateQueue(head);
    }
}

// The next packet whose slot was already concealed is not played after the
// concealment once the delay covers the measured jitter: the stream would
// shift by that slot and jump in phase. Below that delay, or when the packet
// after it is late as well (the path's delay grew), it is played late and
// the delay grows with it.
void tAudioJitterBuffer::DropPassedHead() {
    RTP_PacketDesc* head = main_.Head();
    if (!head || head->marker || SeqDiff(head->sequenceNumber, lastPlayedSeq_) != 1) return;
    // Concealment has moved the play position past this packet, while decoded sound ended at or
    // before it. With decoding ended at 1600 and 160 ticks concealed, the position is 1760 and a
    // head stamped 1600 is in the concealed slot.
    if (TsDiff(Ts(head), lastPlayedTs_) >= 0 || TsDiff(Ts(head), decodedEndTs_) < 0) return;
    // While the time scaler plays slower, building delay, the timing is its
    // own; playing faster it is shortening a delay that was enough.
    if (speech_.Stage() && speech_.Stage()->Speed() < 100) return;
    if (transit_.size() < kTransitMin || TsDiff(now_, lastPlayedTs_) < SpurtOffsetTarget()) return;
    const bool nextQueued =
        main_.Count() >= 2 && main_.At(1)->sequenceNumber == static_cast<uint16_t>(head->sequenceNumber + 1);
    // After one drop, another needs its successor to be queued already; otherwise the packet is
    // played late and the delay grows.
    if (lateRun_ && !nextQueued) return;
    main_.PopHead();
    TracePacket('o', head, 0);
    client_->OnPacketOut(head);
    // The sequence moves on but the timestamp does not, since the concealed frame already took up
    // this slot's time.
    lastPlayedSeq_ = head->sequenceNumber;
    ++lateRun_;
    ++stats_.droppedLate;
    if (arrival_) arrival_->OnDiscarded(NowMs(), head);
    if (playout_) playout_->OnDiscarded();
    ToLateQueue(head);
}

// Produces the next piece of sound and advances the play position. False means there is nothing to
// play now, and GetSamples then returns short.
bool tAudioJitterBuffer::ProduceFrame() {
    // Moves past the frame handed out last, decoded or concealed. Zeroing the length keeps a call
    // that returns early from making the next one advance again.
    lastPlayedTs_ += lastFrameTicks_;
    lastFrameTicks_ = 0;
    if (!started_) {
        uint32_t q = BufferedTicks();
        // The newest queued packet holds a packet's worth of sound too
        // (known once the decoder has decoded one): a stream taken up
        // again after a flush starts with its first packet.
        if (!main_.Empty() && part_ && part_->HasDecoder())
            q += std::min<uint32_t>(part_->FrameTicks(), kMaxFrameTicks);
        // Time without a new packet counts as buffered time, so a short burst with nothing after
        // it is still played instead of waiting for a delay it cannot reach.
        if (!main_.Empty() && static_cast<int32_t>(now_ - lastPush_) > 0 && now_ - lastPush_ > q) q = now_ - lastPush_;
        if (prefillSet_ && q < prefill_ && now_ - prefillTime_ < kPrefillTimeout) return false;
        if (q < minDelay_) return false;
    }
    if (started_) DropOldHeads();
    if (started_ && playing_) DropPassedHead();
    RTP_PacketDesc* head = main_.Head();
    if (head && started_ && SeqDiff(head->sequenceNumber, lastPlayedSeq_) >= 2) {
        lossFlag_ = true;
        lossTime_ = now_;
    }
    // A gap at the head, or an empty queue, gives FEC its chance before sound is invented. The
    // head is read again afterwards because a rebuilt packet may now be in front.
    if (!head || (started_ && SeqDiff(head->sequenceNumber, lastPlayedSeq_) >= 2)) {
        if (fec_ && started_) {
            const uint32_t n = fec_->Recover(lastPlayedSeq_);
            if (n) {
                DropOldHeads();
                if (playout_) playout_->OnRecovered(n);
            }
        }
        head = main_.Head();
        // With no packet left, sound already decoded but still held by the time scaler goes out
        // before concealment.
        if (!head) return DrainStage() || ConcealFrame(kMaxFrameTicks) > 0;
    }
    int32_t lost = started_ ? std::max(0, SeqDiff(head->sequenceNumber, lastPlayedSeq_) - 1) : 0;
    // A slower or faster start of a talk spurt ends where it reached its offset.
    // A talk spurt starts with the offset its predecessors' arrivals call
    // for: the silence before it is cut, or held at most one 10 ms block
    // longer (a spurt needing more takes it at the next spurt's start).
    if (head->marker && lost == 0 && started_ && part_ && part_->HasDecoder() && transit_.size() >= kTransitMin) {
        const int32_t wait = TsDiff(Ts(head), lastPlayedTs_);
        const int32_t offset = static_cast<int32_t>(now_ - (wait > 0 ? lastPlayedTs_ : Ts(head)));
        const int32_t target = SpurtOffsetTarget();
        // Cuts silence when playout runs more than 5 ms behind target. With target 400, offset 600
        // and wait 320, 200 ticks are skipped and 120 ticks of silence remain.
        if (wait > 0 && offset > target + 40) {
            lastPlayedTs_ += static_cast<uint32_t>(std::min(wait, offset - target));
        } else if (wait <= 0 && wait > -80 && offset < target - 40) {
            // The hold ends at the latest 80 ticks past the head's timestamp, where the wait > -80
            // test fails, so the spurt cannot be held again and again. With wait 0, offset 300 and
            // target 400 it lasts 80 ticks.
            return ConcealFrame(static_cast<uint32_t>(std::min<int32_t>(target - offset, 80 + wait))) > 0;
        }
    }
    if ((lost > 0 || head->marker) && part_ && part_->HasDecoder() && started_ &&
        TsDiff(Ts(head), lastPlayedTs_) > 0) {
        if (lost > 0 && DecodeLookAhead()) return true;
        // Concealment ends where the head begins, so a talk spurt starts on
        // time instead of up to a frame late.
        return ConcealFrame(static_cast<uint32_t>(TsDiff(Ts(head), lastPlayedTs_))) > 0;
    }
    // Reached when the head is due, so the losses of a gap are counted once, at its end, and not
    // for each concealed frame.
    if (started_ && lost > 0) {
        for (int32_t i = 0; i < lost; ++i) {
            CountLoss();
            if (playout_) playout_->OnLost();
        }
        const uint32_t fpp = part_ && part_->FramesPerPacket() ? part_->FramesPerPacket() : 1;
        // Concealed frames beyond what the missing packets account for: 3 frames at one frame per
        // packet with 1 packet lost leave 2. This feeds statistics and the log and does not alter
        // playout.
        const int32_t excess = static_cast<int32_t>(concealedFrames_ / fpp) - lost;
        if (excess > 0 && !head->marker && Ts(head) != lastPlayedTs_) {
            stats_.collapsedFrames += static_cast<uint32_t>(excess);
            ++stats_.collapses;
            JB_LOG(3, "JB[%lu]: JB Collapse: %d (%d/%d-%d); dTS: %d", id_, excess, static_cast<int>(concealedFrames_),
                   static_cast<int>(fpp), lost, TsDiff(lastPlayedTs_, Ts(head)));
        }
        if (arrival_) arrival_->OnLost(NowMs(), static_cast<uint32_t>(lost));
    }
    if (concealedFrames_) {
        if (arrival_) arrival_->OnConcealed(NowMs(), concealedFrames_);
        concealedFrames_ = concealedTicks_ = 0;
    }
    // While the scaler runs below 100 %, started_ stays false and the delay checks at the top
    // apply to the next frame as well.
    if (!speech_.Stage() || speech_.Stage()->Speed() >= 100) started_ = true;
    const uint64_t oldType = codecType_;
    const uint32_t oldIndex = bitrateIndex_, oldFrameMs = frameMs_;
    // A packet the decoder fails on is dropped; its slot is concealed.
    if (!DecodeNext(0)) return ConcealFrame(kMaxFrameTicks) > 0;
    if (part_) {
        codecType_ = part_->CodecType();
        bitrateIndex_ = part_->BitrateIndex();
        frameMs_ = lastFrameTicks_ / 8;
    }
    if (playout_) {
        if (codecType_ != oldType) playout_->OnCodec(part_ ? part_->CodecName() : "", bitrateIndex_);
        else if (bitrateIndex_ != oldIndex) playout_->OnBitrateIndex(bitrateIndex_);
        if (frameMs_ != oldFrameMs) playout_->OnFrameDuration(frameMs_);
    }
    return true;
}

// Takes the head and decodes it. The play position moves before decoding, so a packet that fails
// is still used up, and the caller conceals its slot.
bool tAudioJitterBuffer::DecodeNext(uint32_t framesToSkip) {
    RTP_PacketDesc* p = main_.PopHead();
    if (!p) return false;
    TracePacket('o', p, 0);
    client_->OnPacketOut(p);
    lastPlayedSeq_ = p->sequenceNumber;
    lastPlayedTs_ = Ts(p);
    decodeTimeMs_ = NowMs();
    delayMs_ = p->arrivalTime ? static_cast<uint32_t>(std::max(0, static_cast<int32_t>(decodeTimeMs_ - p->arrivalTime)))
                              : 0;
    speech_.AddDecoded(delayMs_);
    lastRtpTimestamp_ = static_cast<uint32_t>(p->rtpTimestamp);
    playing_ = true;
    plcCalls_ = concealedFrames_ = concealedTicks_ = 0;
    lateRun_ = 0;
    ++stats_.decoded;
    // The packet stays readable in the late queue until the next arrival pushes it out.
    int16_t out[tiJitterReceivePart::kMaxSamples];
    int kind = 0;
    const uint32_t bytes = part_ ? part_->Decode(p, out, framesToSkip, &kind) : 0;
    const uint32_t pt = p->payloadType, size = p->payloadSize;
    ToLateQueue(p);
    // A size above kMaxBytes stands for a decoder failure and must not reach the copies below,
    // which rely on the limit of out.
    if (bytes > tiJitterReceivePart::kMaxBytes) {
        ++stats_.decodeFailures;
        JB_LOG(1, "JB[%lu]: Error: decoder fail. Payload type %d, size=%d, out_size=%d", id_, static_cast<int>(pt),
               static_cast<int>(size), static_cast<int>(bytes));
        return false;
    }
    if (!part_ || !part_->HasDecoder()) {
        ++stats_.decodeFailures;
        JB_LOG(1, "JB[%lu]: Cannot create decoder for Payload type %d", id_, static_cast<int>(pt));
        return false;
    }
    client_->OnDecoded(p, out, bytes / 2, RateCode(), tiJitterReceivePart::kDecoded);
    lastFrame_.assign(out, out + std::min<uint32_t>(bytes / 2, tiJitterReceivePart::kMaxSamples));
    // This packet may have switched the decoder to another rate, so the stage has to learn it
    // before StorePcm passes samples in.
    if (speech_.Stage()) speech_.Stage()->SetRate(RateHz());
    StorePcm(out, bytes / 2);
    // Has to follow StorePcm, which sets lastFrameTicks_. DropPassedHead uses the result to tell
    // concealed time from decoded time.
    decodedEndTs_ = lastPlayedTs_ + lastFrameTicks_;
    if (playout_) playout_->OnDelay(2, delayMs_);
    return true;
}

// Fills up to maxTicks without a packet and returns the ticks covered, 0 when there is no decoder.
// The null packet asks the receive part for its own concealment or comfort noise first.
uint32_t tAudioJitterBuffer::ConcealFrame(uint32_t maxTicks) {
    if (!part_ || !part_->HasDecoder()) return 0;
    int16_t out[tiJitterReceivePart::kMaxSamples];
    std::memset(out, 0, sizeof(out));
    int kind = tiJitterReceivePart::kConcealed;
    uint32_t bytes = part_->Decode(nullptr, out, 0, &kind);
    if (bytes > tiJitterReceivePart::kMaxBytes) bytes = 0;
    if (!bytes && playing_ && !lastFrame_.empty()) {
        // No concealment from the decoder for this frame: the last decoded
        // frame again, 6 dB down for each further one, instead of a hole.
        const uint32_t shift = std::min<uint32_t>(plcCalls_, 15);
        // The shift is the number of frames concealed so far in this run: a sample of 8000 repeats
        // as 8000, 4000, 2000. With concealment disabled the copy is skipped, but the frame keeps
        // its length so that time still passes.
        if (plcEnabled_)
            for (size_t i = 0; i < lastFrame_.size(); ++i) out[i] = static_cast<int16_t>(lastFrame_[i] >> shift);
        bytes = static_cast<uint32_t>(lastFrame_.size() * 2);
        kind = tiJitterReceivePart::kConcealed;
    }
    if (kind != tiJitterReceivePart::kComfortNoise) kind = tiJitterReceivePart::kConcealed;
    // Clearing the low bit keeps whole 16-bit samples. If the limit comes out as 0 bytes, the
    // frame is not cut.
    const uint32_t most = SampleRate_TicksToBytes(SampleRate_FromIndex(RateCode()), maxTicks) & ~1u;
    if (most && bytes > most) bytes = most;
    client_->OnDecoded(nullptr, out, bytes / 2, RateCode(), kind);
    StorePcm(out, bytes / 2);
    // Saved because Reinitialize below clears lastFrameTicks_. The nonzero return then sends
    // GetSamples back into ProduceFrame, where the start conditions apply anew.
    const uint32_t ticks = lastFrameTicks_;
    if (kind == tiJitterReceivePart::kConcealed) {
        ++stats_.concealed;
        ++concealedFrames_;
        concealedTicks_ += ticks;
        ++tracePlcPackets_;
        tracePlcTicks_ += ticks;
        if (plcCalls_++ >= kMaxPlcCalls) {
            JB_LOG(2, "JB[%lu]: Maximum PLC calls count exceeded. Reinitialize", id_);
            Reinitialize(true);
            return ticks;
        }
    } else {
        // Comfort noise is regular silence, not loss, so it ends the run and restores full level
        // for the next concealment.
        plcCalls_ = 0;
        concealedFrames_ = 0;
    }
    return ticks;
}

// Rebuilds a missing frame from packets queued behind it, which stay in the queue for their own
// turn.
bool tAudioJitterBuffer::DecodeLookAhead() {
    if (!part_ || !part_->HasLookAhead()) return false;
    const uint32_t fpp = part_->FramesPerPacket() ? part_->FramesPerPacket() : 1;
    // Set even if nothing gets rebuilt. GetSamples counts it down once per pull, and until it
    // reaches 0 UpdateLimits demands the longer minimum delay.
    lookAhead_ = part_->LookAheadTicks() / fpp;
    const RTP_PacketDesc* list[8] = {};
    uint32_t count = 0, q = 0, held = 0;
    // Slots follow the sequence numbers, with null for missing ones, and stop at the last queued
    // packet or at 8. After 10, a queue of 12 and 13 gives null, 12, 13 and a count of 3.
    for (uint32_t i = 0; i < 8 && q < main_.Count(); ++i) {
        const uint16_t seq = static_cast<uint16_t>(lastPlayedSeq_ + 1 + i);
        count = i + 1;
        if (main_.At(q)->sequenceNumber == seq) {
            list[i] = main_.At(q++);
            ++held;
        }
    }
    if (!held) return false;
    int16_t out[tiJitterReceivePart::kMaxSamples];
    uint32_t bytes = part_->DecodeLookAhead(list, count, out);
    if (bytes > tiJitterReceivePart::kMaxBytes) bytes = 0;
    if (!bytes) return false;
    client_->OnDecoded(nullptr, out, bytes / 2, RateCode(), tiJitterReceivePart::kRebuilt);
    StorePcm(out, bytes / 2);
    return true;
}

// Replaces the contents of pcm_, so the previous frame must have been read out; GetSamples ensures
// that by producing only when pcmPending_ is 0.
void tAudioJitterBuffer::StorePcm(const int16_t* samples, uint32_t count) {
    const uint32_t rate = SampleRate_FromIndex(RateCode());
    // Taken from the input length, not from what the scaler puts out: the play position follows
    // the stream's time even when the sound is stretched or shortened.
    lastFrameTicks_ = std::min<uint32_t>(SampleRate_SamplesToTicks(rate, count, nullptr), kMaxFrameTicks);
    frameTimeMs_ = NowMs();
    pcmRead_ = 0;
    tTimeScaleStage* stage = speech_.Stage();
    // The scaler may return more than it was given, so the room includes a quarter extra and two
    // of its output frames.
    const uint32_t need = stage ? count + count / 4 + stage->OutputFrame() * 2 : count;
    if (stage) {
        if (!GrowPcm(need)) {
            pcmPending_ = 0;
            return;
        }
        pcmPending_ = stage->Process(samples, count, pcm_.data());
    } else {
        GrowPcm(need);
        pcmPending_ = std::min<uint32_t>(count, static_cast<uint32_t>(pcm_.size()));
        std::memcpy(pcm_.data(), samples, pcmPending_ * sizeof(int16_t));
    }
}

// Grows in steps of 512 samples and does not shrink: 920 asks for 1024. A failed allocation leaves
// the old buffer intact, so the result tells whether the request fits.
bool tAudioJitterBuffer::GrowPcm(uint32_t samples) {
    const size_t room = (samples + 511) / 512 * 512;
    if (pcm_.size() < room) {
        try {
            pcm_.resize(room);
        } catch (const std::bad_alloc&) {
        }
    }
    return pcm_.size() >= samples;
}

// Brings out what the time scaler still holds when no packet is left. lastFrameTicks_ stays 0, so
// the play position does not move.
bool tAudioJitterBuffer::DrainStage() {
    tTimeScaleStage* stage = speech_.Stage();
    if (!stage) return false;
    const uint32_t n = stage->Held() + stage->Waiting();
    if (!n || !GrowPcm(n)) return false;
    // Decoded already: its timestamps are played, only its sound is new.
    pcmRead_ = 0;
    pcmPending_ = stage->Drain(pcm_.data());
    frameTimeMs_ = NowMs();
    return pcmPending_ > 0;
}

// ---------------------------------------------------------------- trace

void tAudioJitterBuffer::WriteTrace(const char* line, int length) {
    if (!trace_ || length <= 0) return;
    // A short write ends tracing for good, until SetTraceFile is called again; sound is not
    // affected.
    if (TraceFile_Write(trace_, line, static_cast<size_t>(length)) != static_cast<size_t>(length)) trace_ = nullptr;
}

// Types are i for an arriving packet, r for a rebuilt one and o for one leaving the main queue.
// The run of empty fields holds the place of the decode columns, so both kinds of line match the
// 16 columns of the header.
void tAudioJitterBuffer::TracePacket(char type, const RTP_PacketDesc* p, int32_t variance) {
    if (!trace_) return;
    char line[257];
    const uint32_t ms = NowMs();
    int n = std::snprintf(line, sizeof(line), "%p;%c;%u;%ld;%ld;%ld;;;;;;%u;%u;%u;%d;%d\n", source_, type, ms,
                          static_cast<long>((now_ - traceStart_) / 8), static_cast<long>(BufferedTicks() / 8),
                          static_cast<long>(static_cast<int32_t>(ms - p->arrivalTime)),
                          static_cast<unsigned>(p->payloadType), static_cast<unsigned>(p->sequenceNumber),
                          static_cast<unsigned>(p->rtpTimestamp), variance, speech_.LastMaxVariance());
    // snprintf returns the length it wanted, which can exceed the buffer; the limit of 256 leaves
    // out the terminating zero. WriteTrace ignores a negative result.
    WriteTrace(line, std::min<int>(n, 256));
}

// Called before the pull produces sound, so the line shows the state the previous pull left. Speed
// is written as the difference from 100, and the concealment totals keep running across resets.
void tAudioJitterBuffer::TraceDecode() {
    if (!trace_) return;
    char line[257];
    const long speed = speech_.Stage() ? static_cast<long>(speech_.Stage()->Speed()) - 100 : 0;
    int n = std::snprintf(line, sizeof(line), "%p;d;%u;%ld;%ld;%ld;%ld;%ld;%ld;%ld;%ld;;;;;\n", source_, NowMs(),
                          static_cast<long>((now_ - traceStart_) / 8), static_cast<long>(BufferedTicks() / 8),
                          static_cast<long>(delayMs_), speed, static_cast<long>(tracePlcTicks_ / 8),
                          static_cast<long>(tracePlcPackets_), static_cast<long>(newestTs_),
                          static_cast<long>(lastPlayedTs_));
    WriteTrace(line, std::min<int>(n, 256));
}
