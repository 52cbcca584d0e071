#include "engine/media/voice/encoder/audio_encoder.h"

#include <cstring>

#include "engine/base/engine_log.h"
#include "engine/media/rtp/fec_encoder.h"
#include "engine/media/rtp/rtp_packet_desc.h"
#include "engine/media/rtp/session/rtp_session.h"
#include "engine/media/voice/format/media_format.h"
#include "engine/media/voice/table/audio_codec_table.h"

#define ENC_LOG(level, ...)                          \
    do {                                             \
        if (log_) log_->Print(level, __VA_ARGS__);   \
    } while (0)

namespace {

unsigned long IdOf(RTP_Handle source) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(source)); }

bool HasCodecClass(uint64_t type) { return (type & 0x30000) != 0; }

}  // namespace

tAudioEncoder::tAudioEncoder(tiEngineClock* clock, tLog* log, tiEncoderPacketSink* sink, RTP_Handle source)
    : clock_(clock), log_(log), sink_(sink), source_(source), dtmf_(log, clock, this, source) {
    for (const tsAudioCodecEntry* e = AudioCodec_GetTable(); e && e->codecType; ++e)
        if (e->encoderClass) registry_[e->codecType] = e->encoderClass;
    sid_.Init();
    fifo_.reserve(kFifoBytes);
}

tAudioEncoder::~tAudioEncoder() {
    DestroyHolder();
    if (fec_) fec_->Release();
}

void tAudioEncoder::DestroyHolder() {
    if (encoder_) encoder_->Release();
    encoder_ = nullptr;
    maxFrames_ = 0;
}

uint32_t tAudioEncoder::FrameLimit() const { return encoder_ ? maxFrames_ : kGroupingWithoutEncoder; }

bool tAudioEncoder::RebuildHolder() {
    DestroyHolder();
    if (!codecType_) return true;
    auto it = registry_.find(codecType_);
    tiAudioEncoder* e = it != registry_.end() && it->second ? it->second->Create() : nullptr;
    if (!e) {
        if (log_) log_->SetError(14);
        return false;
    }
    encoder_ = e;
    if (params_.size >= sizeof(params_) && params_.flags) encoder_->SetParams(&params_);
    maxFrames_ = AudioEncoder_GetMaxFramesPerPacket(encoder_, maxPayload_);
    if (!maxFrames_) maxFrames_ = 1;
    if (grouping_ > maxFrames_) grouping_ = maxFrames_;
    params_ = {sizeof(params_), PARAM_BITRATE | PARAM_OPTIONS, 0, 0, 0};
    encoder_->GetParams(&params_);
    return true;
}

bool tAudioEncoder::SetCurrCodec(uint64_t type) {
    tAutoLock lock(&lock_);
    if (type == codecType_ && (encoder_ || !type)) return true;
    if (type && !registry_.count(type)) return false;
    codecType_ = type;
    params_ = {};
    if (!RebuildHolder()) {
        codecType_ = 0;
        externalDtx_ = false;
        return false;
    }
    bool needed = false;
    if (encoder_) {
        tsAudioCodecParams d = {sizeof(d), PARAM_OPTIONS, 0, 0, 0};
        encoder_->GetClass()->GetDefaultParams(&d);
        needed = (d.optionValues & (OPT_ANNEX | OPT_DTX)) == 0;
    }
    if (needed != externalDtx_) {
        externalDtx_ = needed;
        ENC_LOG(2, "TorvikEncoder[%p:%lu]: External DTX needed %u (ct=%u)", static_cast<void*>(this), IdOf(source_),
                needed ? 1u : 0u, unsigned(type));
        if (dtx_ && needed) ResetDtx();
    }
    return true;
}

bool tAudioEncoder::SetCurrCodecParams(const tsAudioCodecParams* params) {
    tAutoLock lock(&lock_);
    if (!encoder_ || !params || !encoder_->SetParams(params)) return false;
    params_ = {sizeof(params_), PARAM_BITRATE | PARAM_OPTIONS, 0, 0, 0};
    encoder_->GetParams(&params_);
    return RebuildHolder();
}

bool tAudioEncoder::SetFECType(uint32_t n, uint32_t m, bool interleaved) {
    tAutoLock lock(&lock_);
    if (n >= 1 && n <= 15 && m >= 1 && m <= 8) {
        if (!fec_) fec_ = CreateFECEncoder();
        if (!fec_) return false;
        return fec_->SetParams({static_cast<uint8_t>(n), static_cast<uint8_t>(m), static_cast<uint8_t>(interleaved)});
    }
    if (fec_) fec_->Release();
    fec_ = nullptr;
    return true;
}

uint32_t tAudioEncoder::SetGrouping(uint32_t frames) {
    tAutoLock lock(&lock_);
    grouping_ = std::min(FrameLimit(), std::max<uint32_t>(frames, 1));
    return grouping_;
}

uint32_t tAudioEncoder::SetMaxPayload(uint32_t bytes) {
    tAutoLock lock(&lock_);
    if (!encoder_) return 0;
    maxPayload_ = bytes;
    maxFrames_ = AudioEncoder_GetMaxFramesPerPacket(encoder_, bytes);
    if (!maxFrames_) maxFrames_ = 1;
    if (grouping_ > maxFrames_) grouping_ = maxFrames_;
    return maxFrames_;
}

void tAudioEncoder::ResetDtx() { sid_.Reset(); }

void tAudioEncoder::SetDtx(bool enabled) {
    tAutoLock lock(&lock_);
    if (enabled != dtx_) ResetDtx();
    dtx_ = enabled;
}

void tAudioEncoder::SetMuted(bool muted) {
    tAutoLock lock(&lock_);
    muted_ = muted;
}

void tAudioEncoder::Reset(bool keepFec, uint64_t timestamp, uint16_t sequence, bool timestampOnly) {
    tAutoLock lock(&lock_);
    ENC_LOG(2, "tTorvikEncoder::Reset");
    fifo_.clear();
    dtmf_.Stop();
    ResetDtx();
    nextTs_ = currentTs_ = timestamp;
    if (!timestampOnly) sequence_ = sequence;
    markerPending_ = true;
    if (!keepFec && fec_) {
        fec_->Release();
        fec_ = nullptr;
    }
}

void tAudioEncoder::SetTimestampAndSequence(uint64_t timestamp, uint16_t sequence) {
    tAutoLock lock(&lock_);
    nextTs_ = currentTs_ = timestamp;
    sequence_ = sequence;
    markerPending_ = true;
}

uint64_t tAudioEncoder::GetTimestamp() {
    tAutoLock lock(&lock_);
    return nextTs_;
}

uint32_t tAudioEncoder::GetBitrateIndex(uint32_t bitrate) {
    tAutoLock lock(&lock_);
    if (!encoder_) return 0;
    const tiAudioEncoderClass* cls = encoder_->GetClass();
    uint32_t rates[64];
    const uint32_t n = cls->GetBitrates(rates, 64, 0);
    uint32_t best = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (rates[i] <= bitrate) best = i;
    return best;
}

void tAudioEncoder::SetPayloadType(uint64_t codecType, uint8_t payloadType) {
    tAutoLock lock(&lock_);
    payloadTypes_[codecType] = payloadType;
}

bool tAudioEncoder::RegisterCodec(const tiAudioEncoderClass* cls, uint64_t codecType) {
    if (!cls || !HasCodecClass(codecType)) return false;
    tAutoLock lock(&lock_);
    return registry_.emplace(codecType, cls).second;
}

bool tAudioEncoder::UnregisterCodec(uint64_t codecType) {
    if (!HasCodecClass(codecType)) return false;
    tAutoLock lock(&lock_);
    if (!registry_.erase(codecType)) return false;
    if (codecType == codecType_) {
        codecType_ = 0;
        DestroyHolder();
    }
    return true;
}

void tAudioEncoder::Process(const int16_t* pcm, uint32_t bytes) {
    tAutoLock lock(&lock_);
    if (!encoder_ || !pcm) return;
    const uint32_t block = encoder_->GetPcmSize(grouping_);
    const uint32_t rateCode = encoder_->GetSampleRateCode();
    const uint32_t hz = RateCode_Hz(rateCode);
    if (!block || !hz || block > kFifoBytes) return;
    // What the FIFO cannot hold is dropped from its oldest end.
    const uint8_t* in = reinterpret_cast<const uint8_t*>(pcm);
    fifo_.insert(fifo_.end(), in, in + (bytes & ~1u));
    if (fifo_.size() > kFifoBytes) fifo_.erase(fifo_.begin(), fifo_.end() - kFifoBytes);
    const uint32_t ticks = static_cast<uint32_t>(uint64_t(block / 2) * 8000 / hz);
    const uint32_t nowMs = clock_ ? clock_->NowMs() : 0;
    uint32_t t = nowMs - static_cast<uint32_t>(uint64_t(ticks) * fifo_.size() / block / 8);
    int16_t samples[kFifoBytes / 2];
    uint8_t payload[kFifoBytes];
    size_t at = 0;
    while (fifo_.size() - at >= block) {
        std::memcpy(samples, fifo_.data() + at, block);
        at += block;
        currentTs_ = nextTs_;
        nextTs_ += ticks;
        const uint32_t count = block / 2;
        bool dropped = muted_;
        if (!dropped && dtmf_.ProcessBlock(currentTs_, ticks, samples, count, static_cast<int32_t>(rateCode), &sequence_))
            dropped = true;
        if (!dropped && dtx_ && externalDtx_) {
            // The silence detector works at 8000 Hz.
            int16_t narrow[kFifoBytes / 2];
            uint32_t n = count;
            const int16_t* use = samples;
            if (hz == 16000) {
                n = count / 2;
                for (uint32_t i = 0; i < n; ++i) narrow[i] = int16_t((int32_t(samples[2 * i]) + samples[2 * i + 1]) / 2);
                use = narrow;
            }
            if (hz == 8000 || hz == 16000) {
                if (!sid_.Process(use, n)) {
                    tsSilenceDescription d;
                    if (sid_.TakeSid(&d)) SendAudio(CT_CN, d.bytes, d.length, t, false);
                    dropped = true;
                }
            }
        }
        if (dropped) {
            markerPending_ = true;
        } else {
            const uint32_t size = encoder_->Encode(payload, samples, block, grouping_, 1);
            if (size > 0 && size <= sizeof(payload)) SendAudio(codecType_, payload, size, t, true);
        }
        t += ticks / 8;
    }
    fifo_.erase(fifo_.begin(), fifo_.begin() + static_cast<std::ptrdiff_t>(at));
}

void tAudioEncoder::SendAudio(uint64_t codecType, const uint8_t* payload, uint32_t size, uint32_t captureMs,
                              bool fec) {
    RTP_PacketDesc d;
    std::memset(&d, 0, sizeof(d));
    d.codecType = codecType;
    d.sequenceNumber = sequence_++;
    d.mediaTimestamp = d.rtpTimestamp = currentTs_;
    d.arrivalTime = captureMs;
    d.source = source_;
    d.payload = const_cast<uint8_t*>(payload);
    d.payloadSize = size;
    d.marker = markerPending_ ? 1 : 0;
    markerPending_ = false;
    auto pt = payloadTypes_.find(codecType);
    d.payloadType = pt != payloadTypes_.end() ? pt->second
                                              : MediaFormat_GetDefaultPayloadType(static_cast<uint32_t>(codecType));
    if (sink_) sink_->Send(&d);
    if (fec && fec_) fec_->PushPacket(&d, this, nullptr);
}

void tAudioEncoder::PushPacket(RTP_PacketDesc* packet, void*) {
    packet->codecType = NRV_FEC;
    packet->isFec = 1;
    packet->source = source_;
    packet->mediaTimestamp = packet->rtpTimestamp = currentTs_;
    if (sink_) sink_->Send(packet);
}

void tAudioEncoder::SendDtmfPacket(const RTP_PacketDesc* packet) {
    if (sink_) sink_->Send(packet);
}

void tAudioEncoder::OnEventStateChanged(bool active) {
    if (active && encoder_) encoder_->Reset();
}
