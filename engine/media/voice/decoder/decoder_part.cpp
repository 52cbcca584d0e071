/*
 * Takes one source's packets to its jitter buffer and brings decoded samples back out, noting
 * arrivals, playout position and losses on the way. OnPacket sends telephone events and redundant
 * packets to the DTMF receiver and queues pooled copies of the others; GetSamples pulls through
 * the jitter buffer and the receive part, then runs hook and callback. The jitter buffer calls
 * back into the part for delay limits, packet copies and played packets. lock_ is held for the
 * calls into the jitter buffer, so those callbacks take no lock themselves.
 */
#include "engine/media/voice/decoder/decoder_part.h"

#include <cstring>

#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/rtp/session/rtp_session.h"
#include "engine/media/voice/events/voice_hook.h"
#include "engine/media/voice/format/media_format.h"

namespace {

// Where unsigned long has 32 bits, as on 64-bit Windows, this drops the upper half of the handle;
// source_ stays the real identity.
unsigned long IdOf(RTP_Handle source) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(source)); }

// Codec classes the jitter buffer takes: audio (3) and packet FEC (2).
bool PushableClass(uint64_t type) { return ((type >> 16) & 0x3) != 0; }

}  // namespace

tDecoderPart::tDecoderPart(tAudioDecoder* decoder, RTP_Handle source, tiArrivalStatsSink* arrival,
                           tiPlayoutStatsSink* playout, uint32_t userValue, const tsDecoderPartParams& defaults,
                           bool suppress)
    : decoder_(decoder),
      source_(source),
      arrival_(arrival),
      receive_(IdOf(source), decoder->Log(), decoder->GetCodecRegistry(), arrival, userValue),
      estimator_(8),
      jb_(decoder->Clock(), decoder->Log(), source, this, decoder->Clock() ? decoder->Clock()->NowMs() * 8 : 0,
          &receive_, true, arrival, playout, userValue),
      dtmf_(decoder->Log(), IdOf(source), source, suppress),
      params_(defaults) {
    // params_ was copied from the defaults before this, so Apply finds the output fields unchanged
    // and its work is to pass sizes, concealment and comfort noise on to the jitter buffer and
    // receive part.
    params_.flags = PART_ALL;
    Apply(defaults);
    if (tiOutputStreamFactory* factory = decoder->Streams()) {
        tsOutputStreamRecord r = {STREAM_CREATE_MASK, STREAM_CREATE_WORD,
                                  {params_.outputValue[0], params_.outputValue[1], params_.outputValue[2]},
                                  params_.outputFlag, {params_.gain[0], params_.gain[1]}};
        // The factory receives this part's pointer, so the call comes last, when the part is set
        // up. The values go in whole with the creation record; afterwards Apply sends just
        // changes.
        stream_ = factory->CreateStream(STREAM_KIND_PART, &r, this);
    }
}

tDecoderPart::~tDecoderPart() {
    // Released before the members are destroyed, because the stream was given a pointer to this
    // part.
    if (stream_) stream_->Release();
}

bool tDecoderPart::AttachTrace(tTraceFile* file, bool writeHeader) {
    tAutoLock lock(&lock_);
    jb_.SetTraceFile(file, writeHeader);
    // True just when a file was given and the jitter buffer really holds it; the decoder uses this
    // to know whether the header was written. Detaching with null answers false.
    return file && jb_.HasTraceFile();
}

uint32_t tDecoderPart::NowMs() { return decoder_->Clock() ? decoder_->Clock()->NowMs() : 0; }

// Takes over the fields named in the flags. The sizes and the concealment state are read back
// after setting, so GetParams reports what is in force and not what was asked for.
void tDecoderPart::Apply(const tsDecoderPartParams& p) {
    tAutoLock lock(&lock_);
    const uint32_t f = p.flags;
    if (f & PART_MIN_SIZE) {
        jb_.MinSize(p.minSize);
        params_.minSize = jb_.MinSizeMs();
    }
    if (f & PART_MAX_SIZE) {
        jb_.MaxSize(p.maxSize);
        params_.maxSize = jb_.MaxSizeMs();
    }
    if (f & PART_KEEP_TIME_SCALE) {
        // Just stored here; Push hands it to the jitter buffer with the next packet.
        keepTimeScale_ = p.keepTimeScale != 0;
        params_.keepTimeScale = p.keepTimeScale ? 1 : 0;
    }
    if (f & PART_CONCEALMENT) {
        jb_.SetPlcEnabled(p.concealment != 0);
        params_.concealment = receive_.PlcEnabled() ? 1 : 0;
    }
    if (f & PART_COMFORT_NOISE) {
        receive_.SetCNState(p.comfortNoise != 0);
        params_.comfortNoise = p.comfortNoise ? 1 : 0;
    }
    // Output fields that changed go to the stream in one record.
    uint32_t changed = 0;
    // The flag and the stream bit move together: for the second output, i = 1, PART_OUTPUT_1 << 1
    // is 0x80 and STREAM_VALUE_1 << 1 is 0x8. An equal value sets no bit, so repeating a setting
    // causes no call to the stream.
    for (int i = 0; i < 3; ++i) {
        if ((f & (PART_OUTPUT_1 << i)) && p.outputValue[i] != params_.outputValue[i]) {
            params_.outputValue[i] = p.outputValue[i];
            changed |= STREAM_VALUE_1 << i;
        }
    }
    for (int i = 0; i < 2; ++i) {
        if ((f & (PART_GAIN_1 << i)) && p.gain[i] != params_.gain[i]) {
            params_.gain[i] = p.gain[i];
            changed |= STREAM_GAIN_1 << i;
        }
    }
    if ((f & PART_OUTPUT_FLAG) && p.outputFlag != params_.outputFlag) {
        params_.outputFlag = p.outputFlag;
        changed |= STREAM_FLAG;
    }
    // During construction stream_ is still null and nothing is sent. The record carries all
    // values, but the mask names the ones that changed. Change runs under lock_.
    if (changed && stream_) {
        tsOutputStreamRecord r = {changed, 0,
                                  {params_.outputValue[0], params_.outputValue[1], params_.outputValue[2]},
                                  params_.outputFlag, {params_.gain[0], params_.gain[1]}};
        stream_->Change(&r);
    }
}

void tDecoderPart::GetParams(tsDecoderPartParams* out) {
    tAutoLock lock(&lock_);
    // The caller's flags choose the fields; the others in its record stay as they were.
    DecoderPartParams_Copy(out, params_, out->flags);
}

// Runs with lock_ held. On true the jitter buffer has taken the packet; on false it is still the
// caller's to free. The arrival is noted before the buffer decides, so a packet it refuses counts
// as arrived too.
bool tDecoderPart::Push(RTP_PacketDesc* p, uint32_t now) {
    if (!PushableClass(p->codecType)) return false;
    jb_.SetKeepTimeScale(keepTimeScale_);
    lastArrivalMs_ = now;
    if (arrival_) arrival_->OnArrival(now);
    // FEC packets neither feed the delay estimate nor enter the payload type table. The table
    // keeps the codec, clock and timestamp of the latest media packet, from which CopyPacket
    // completes rebuilt ones.
    if (!p->isFec) {
        estimator_.Feed(p, now * 8);
        // Bounded: the payload type is the packet's.
        if (p->payloadType < 128) payloadTypes_[p->payloadType] = {p->codecType, p->clockRate, p->rtpTimestamp};
    }
    // Milliseconds times 8 are ticks of 8000 Hz, the jitter buffer's time scale: 20 ms are 160.
    return jb_.PushPacket(now * 8, p);
}

int tDecoderPart::OnPacket(const RTP_PacketDesc* p, teDecoderDrop* reason) {
    tAutoLock lock(&lock_);
    const uint32_t t = NowMs();
    // These never reach the jitter buffer. One the DTMF receiver takes returns at once, so it does
    // not count as the first packet below.
    if (p->codecType == CT_REDUNDANT || p->codecType == CT_DTMF) {
        if (dtmf_.OnPacket(p, t)) return DEC_OK;
        if (arrival_) arrival_->AddTraffic(t, p->payloadSize, 0, 0);
        *reason = DEC_DROP_EVENTS;
        return DEC_REFUSED;
    }
    if (!PushableClass(p->codecType)) {
        if (arrival_) arrival_->AddTraffic(t, p->payloadSize, 0, 0);
        *reason = DEC_DROP_NOT_AUDIO;
        return DEC_REFUSED;
    }
    // The descriptor and payload belong to the caller and may go after this call, so the queue
    // gets its own copy.
    RTP_PacketDesc* copy = decoder_->CopyToPool(p);
    if (!copy) {
        if (arrival_) arrival_->AddTraffic(t, p->payloadSize, 0, 0);
        *reason = DEC_DROP_NO_BUFFER;
        return DEC_NO_BUFFER;
    }
    if (!Push(copy, t)) {
        // A refused copy is still ours; without this its pool block would be lost.
        tAudioDecoder::FreePacket(copy);
        *reason = DEC_DROP_REFUSED;
        return DEC_REFUSED;
    }
    // Marks the first packet the jitter buffer accepted, not the first one seen: refused packets
    // return earlier.
    if (firstPacket_) {
        firstPacket_ = false;
        pending_.flags |= PENDING_ANY | PENDING_ARRIVED;
        pending_.timeMs = t;
        pending_.ssrc = p->ssrc;
        pending_.firstSequence = p->sequenceNumber;
    }
    return DEC_OK;
}

// The position is copied under the lock, and hook and callback run after its release. AfterPull
// asks the decoder for its callback, which takes the decoder's lock; doing that with this part's
// lock held would reverse the usual order of decoder first and could deadlock. rateCode must not
// be null.
uint32_t tDecoderPart::GetSamples(int16_t* buffer, uint32_t count, uint32_t* rateCode, bool detectInBand) {
    uint32_t n;
    tsPartPlayout playout;
    {
        tAutoLock lock(&lock_);
        n = Pull(buffer, count, rateCode, detectInBand);
        playout = playout_;
    }
    AfterPull(buffer, n, *rateCode, playout);
    return n;
}

void tDecoderPart::AfterPull(int16_t* buffer, uint32_t count, uint32_t rateCode, const tsPartPlayout& playout) {
    // The hook gets the buffer before the caller does, silence included.
    VoiceHook_Process(decoder_->GetHookPoint(), 7, source_, rateCode, buffer, count);
    const tsPlayoutCallback cb = decoder_->PlayoutCallback();
    if (!cb.fn) return;
    // Stays the packet's own timestamp when PartPlayout_Position cannot compute a position.
    uint32_t ts = playout.rtpTimestamp;
    uint64_t ntp = 0;
    PartPlayout_Position(playout, cb.offsetMs, &ts, &ntp);
    cb.fn(cb.user, cb.arg, source_, ts, playout.clockRate, static_cast<uint32_t>(ntp >> 32),
          static_cast<uint32_t>(ntp));
}

// Moves the last decoded packet's timestamp forward by the samples played since and back by
// backMs.
bool PartPlayout_Position(const tsPartPlayout& p, int64_t backMs, uint32_t* timestamp, uint64_t* ntp) {
    constexpr int64_t kNtpSecond = int64_t(1) << 32;
    *ntp = 0;
    // Without both rates there is no position: the timestamp is left as the caller set it and the
    // NTP time is 0. The test also guards the divisions below.
    if (!p.clockRate || !p.samplesRate) return false;
    // The samples played and the time back, in RTP ticks and in 32.32 seconds.
    const int64_t samples = static_cast<int64_t>(p.samplesSince);
    // Example: 320 samples at 16000 with a 48000 clock are 960 ticks; 100 ms back are 4800. The
    // sum is -3840, so timestamp 10000 becomes 6160. The unsigned addition wraps as RTP timestamps
    // do.
    const int64_t ticks = samples * p.clockRate / p.samplesRate - backMs * p.clockRate / 1000;
    *timestamp = static_cast<uint32_t>(p.rtpTimestamp + static_cast<uint32_t>(ticks));
    // A packet time of 0 means unknown and must stay 0, not become a small offset that looks like
    // a time. In the example above the NTP time moves back by 0.08 seconds.
    if (p.ntpTime)
        *ntp = p.ntpTime + static_cast<uint64_t>(samples * kNtpSecond / p.samplesRate - backMs * kNtpSecond / 1000);
    return true;
}

// Runs with lock_ held. The position is advanced after the jitter buffer's pull, so a packet
// decoded during the pull has already set samplesSince to 0 and the new samples count from its
// timestamp.
uint32_t tDecoderPart::Pull(int16_t* buffer, uint32_t count, uint32_t* rateCode, bool detectInBand) {
    uint32_t n = jb_.GetSamples(NowMs() * 8, buffer, count);
    *rateCode = receive_.GetSampleRateCode();
    if (n > 0) {
        // Detection hears just samples the jitter buffer delivered, not the silence filled in
        // below.
        if (detectInBand) dtmf_.OnPlayed(buffer, n, static_cast<int32_t>(*rateCode), playout_.rtpTimestamp);
    } else {
        // Two bytes per sample. The silence counts as a full pull, so the playout position keeps
        // moving through gaps.
        std::memset(buffer, 0, size_t(count) * 2);
        n = count;
    }
    // 8 kHz output counts twice over, at 16000.
    playout_.samplesSince += *rateCode == 2 ? uint64_t(n) * 2 : n;
    // Count and rate must change together: 160 samples at code 2 are kept as 320 at 16000, which
    // is still 20 ms.
    playout_.samplesRate = *rateCode == 2 ? 16000 : RateCode_Hz(*rateCode);
    // Kept in 16 bits, so 65536 losses read as 0. The test is for a difference, not an increase,
    // so a wrap or a statistics reset is reported as a change as well.
    const uint16_t lost = static_cast<uint16_t>(jb_.Stats().lost);
    if (lost != pending_.lostCount) {
        pending_.lostCount = lost;
        pending_.flags |= PENDING_ANY | PENDING_LOST;
    }
    return n;
}

void tDecoderPart::GetStatus(tsDecoderPartStatus* s) {
    tAutoLock lock(&lock_);
    s->marker = 255;
    s->codecType = static_cast<uint32_t>(receive_.CodecType());
    s->payloadType = receive_.PayloadType();
    // Nonzero just for an idle part, one with no decoder and nothing queued; otherwise 0.
    s->msSinceArrival = !receive_.HasDecoder() && jb_.MainQueued() == 0 ? NowMs() - lastArrivalMs_ : 0;
    s->lastPlayedTimestamp = jb_.Playing() ? playout_.rtpTimestamp : 0;
    s->bufferedTicks = jb_.BufferedTicks();
    s->decodeTimeMs = jb_.Playing() ? pending_.playedTimeMs : 0;
}

void tDecoderPart::Restart(bool flushReceivePart) {
    tAutoLock lock(&lock_);
    // The delay estimate is dropped with the queue, so playout after the flush does not start from
    // the old stream's jitter. Parameters and the payload type table stay.
    estimator_.Restart();
    jb_.Flush(NowMs() * 8, flushReceivePart);
}

void tDecoderPart::ResetStatistics() {
    tAutoLock lock(&lock_);
    jb_.ResetStatistics();
}

uint64_t tDecoderPart::CurrentCodecType() {
    tAutoLock lock(&lock_);
    return receive_.CodecType();
}

void tDecoderPart::Poll(uint32_t nowMs) {
    tAutoLock lock(&lock_);
    dtmf_.Poll(nowMs);
}

void tDecoderPart::SetEventSink(tiDtmfEventSink* sink) {
    tAutoLock lock(&lock_);
    dtmf_.SetEventSink(sink);
}

void tDecoderPart::SetInBandDetection(bool enabled) {
    tAutoLock lock(&lock_);
    dtmf_.SetInBandDetection(enabled);
}

void tDecoderPart::SetInBandSuppress(bool suppress) {
    tAutoLock lock(&lock_);
    dtmf_.SetInBandSuppress(suppress);
}

tsPartPendingStatus tDecoderPart::PendingStatus() {
    tAutoLock lock(&lock_);
    return pending_;
}

tsPartPlayout tDecoderPart::Playout() {
    tAutoLock lock(&lock_);
    return playout_;
}

// ---------------------------------------------------------------- jitter buffer client

void tDecoderPart::ReleasePacket(RTP_PacketDesc* packet) { tAudioDecoder::FreePacket(packet); }

RTP_PacketDesc* tDecoderPart::CopyPacket(const RTP_PacketDesc* rebuilt) {
    // A rebuilt packet knows only its payload type: the codec type and clock
    // of the packets that arrived with it are taken.
    if (rebuilt->payloadType >= 128) return nullptr;
    const PayloadType& known = payloadTypes_[rebuilt->payloadType];
    // Codec type 0 marks a payload type of which no packet has arrived, so there is nothing to
    // decode the rebuilt one with.
    if (!known.codecType) return nullptr;
    // Asked before the pool copy, so a refusal uses no block. The observer sees the packet with
    // its short timestamp, before codec and clock are filled in.
    if (tiDecoderPacketObserver* o = decoder_->Observer())
        if (!o->Accept(rebuilt)) return nullptr;
    RTP_PacketDesc* copy = decoder_->CopyToPool(rebuilt);
    if (!copy) return nullptr;
    copy->codecType = known.codecType;
    copy->clockRate = known.clockRate;
    copy->source = source_;
    // The rebuilt header holds the 32-bit timestamp of the wire: it is
    // extended from the newest packet of its payload type, as arriving ones are.
    const int32_t d = static_cast<int32_t>(static_cast<uint32_t>(rebuilt->rtpTimestamp) -
                                           static_cast<uint32_t>(known.rtpTimestamp));
    // The signed difference carries across a wrap in either direction. With a known 0x100000010
    // and a rebuilt 0xFFFFFFF0, d is -32 and the result 0xFFFFFFF0; the other way round,
    // 0xFFFFFFF0 and 0x10 give 0x100000010. It holds within 2^31 ticks.
    const uint64_t extended = known.rtpTimestamp + static_cast<uint64_t>(static_cast<int64_t>(d));
    // Stands in for an unknown clock and keeps the division below from dividing by 0.
    const uint32_t rate = known.clockRate ? known.clockRate : 8000;
    copy->rtpTimestamp = extended;
    // Converts to the 8000 Hz scale: 96000 ticks of a 48000 clock become 16000. The product is
    // taken in 128 bits because a large extended timestamp times 8000 can exceed 64.
    copy->mediaTimestamp = static_cast<uint64_t>((static_cast<unsigned __int128>(extended) * 8000) / rate);
    return copy;
}

void tDecoderPart::OnPacketRecovered(RTP_PacketDesc* packet) {
    if (tiDecoderPacketObserver* o = decoder_->Observer()) o->Recovered(packet);
}

void tDecoderPart::OnPacketOut(RTP_PacketDesc* p) {
    pending_.flags |= PENDING_ANY | PENDING_PLAYED;
    pending_.timeMs = NowMs();
    pending_.ssrc = p->ssrc;
    pending_.playedPayloadType = p->payloadType;
    pending_.playedSequence = p->sequenceNumber;
    // GetStatus reports this as the decode time while the buffer is playing; timeMs itself is also
    // set by the first arrival.
    pending_.playedTimeMs = pending_.timeMs;
}

void tDecoderPart::GetDelayLimits(uint32_t* min, uint32_t* max) {
    // The estimator fills both limits; the correction below touches the minimum alone.
    estimator_.GetDelayLimits(min, max);
    // Before a second arrival the smoothed figure is the estimator's prior,
    // not a measurement: the stream starts at the buffer's least delay, and
    // measured jitter raises it from there.
    if (estimator_.Updates() < 2) *min = 0;
}

void tDecoderPart::OnDecoded(const RTP_PacketDesc* p, const int16_t*, uint32_t, uint32_t, int) {
    // Without a packet the position stays tied to the last decoded one, and Pull goes on adding to
    // samplesSince.
    if (!p) return;
    playout_.payloadType = p->payloadType;
    playout_.rtpTimestamp = static_cast<uint32_t>(p->rtpTimestamp);
    playout_.ntpTime = p->hasNtpTime ? p->ntpTime : 0;
    playout_.clockRate = p->clockRate;
    // Must be reset together with the timestamp, since the position is the sum of the two.
    playout_.samplesSince = 0;
}
