/*
 * Turns captured PCM into audio packets for a sink. Process brings input to the codec's rate,
 * queues it in a byte FIFO and cuts it into blocks, which pass muting, DTMF, silence handling and
 * voice detection before Encode. SendAudio then stamps, traces and sends the packet and feeds FEC.
 * A withheld block still advances the timestamp, and the next audio packet carries the marker.
 * Codec changes go through RebuildHolder, which refits rate converter, frame limit and parameters
 * to the new encoder. lock_ is taken again by nested calls, so it has to be recursive.
 */
#include "engine/media/voice/encoder/audio_encoder.h"

#include <cstring>

#include "engine/base/log/engine_log.h"
#include "engine/base/system/system_layer.h"
#include "engine/base/files/trace_file.h"
#include "engine/media/audio/hooks/speech_detector.h"
#include "engine/media/audio/resample/sample_rate_converter.h"
#include "engine/media/audio/timing/capture_clock.h"
#include "engine/media/rtp/fec/fec_encoder.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/rtp/session/rtp_session.h"
#include "engine/media/voice/events/voice_hook.h"
#include "engine/media/voice/format/media_format.h"
#include "engine/media/voice/table/audio_codec_table.h"

// Uses the member log_, so it works only inside methods; the do/while makes it one statement after
// an if.
#define ENC_LOG(level, ...)                          \
    do {                                             \
        if (log_) log_->Print(level, __VA_ARGS__);   \
    } while (0)

namespace {

// For log lines only: where unsigned long is 32 bits, the upper half of a 64-bit handle is lost.
unsigned long IdOf(RTP_Handle source) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(source)); }

// At least one of bits 16 and 17 must be set: 0x10005 passes, 5 does not.
bool HasCodecClass(uint64_t type) { return (type & 0x30000) != 0; }

// The control value an encoder carries over: its loss percentage.
uint32_t ReadControl(tiAudioEncoder* e, uint32_t which) {
    // Gives 0 when there is no encoder, no control or the read fails, so 0 also stands for nothing
    // to carry over.
    tiCodecControl* c = e ? e->GetControl(which) : nullptr;
    tsCodecControl v = {CTRL_LOSS, 0, 0, 0};
    return c && c->Get(&v) ? static_cast<uint32_t>(v.LossPercent) : 0;
}

void WriteControl(tiAudioEncoder* e, uint32_t value) {
    tiCodecControl* c = e ? e->GetControl(value) : nullptr;
    tsCodecControl v = {CTRL_LOSS, 0, static_cast<int32_t>(value), 0};
    if (c) c->Set(&v);
}

enum { kActivityRate = 16000, kActivityHangoverMs = 40 };
const double kActivityFactor = 4.0;
const char kTraceHeader[] = "T;ID;CT;M;SN;TS;Size\n";

}  // namespace

// Reads back what SendAudio stored: userData[0] says that a word is present, then come its low and
// high bytes. Flags of 9 are stored as 0x09 and 0xA5 and return as 0xA509. A null word just tests
// for presence.
bool AudioPacket_GetVoiceActivity(const RTP_PacketDesc* p, uint16_t* word) {
    if (!p || !p->userData[0]) return false;
    if (word) *word = static_cast<uint16_t>(p->userData[1] | (p->userData[2] << 8));
    return true;
}

tAudioEncoder::tAudioEncoder(tiEngineClock* clock, tLog* log, tiEncoderPacketSink* sink, RTP_Handle source,
                             tiEncoderFecObserver* fecObserver, tiEncoderRateObserver* rateObserver)
    : clock_(clock),
      log_(log),
      sink_(sink),
      source_(source),
      dtmf_(log, clock, this, source),
      fecObserver_(fecObserver),
      rateObserver_(rateObserver),
      hook_(this, 6) {
    // The table ends at an entry with codec type 0. Entries without an encoder class are left out,
    // so SetCurrCodec refuses them.
    for (const tsAudioCodecEntry* e = AudioCodec_GetTable(); e && e->codecType; ++e)
        if (e->encoderClass) registry_[e->codecType] = e->encoderClass;
    sid_.Init();
    fifo_.reserve(kFifoBytes);
    speech_ = tSpeechDetector::Create(400, 200);
    activity_.Reset(kActivityRate, kActivityFactor, kActivityHangoverMs);
    // A new channel speaks QX-TR until told otherwise.
    SetCurrCodec(CT_QXTR_V2_5);
    // Comes after the codec is chosen and leaves the marker pending, so the first packet carries
    // it.
    Reset(false, 0, 0);
}

tAudioEncoder::~tAudioEncoder() {
    DestroyHolder();
    if (fec_) fec_->Release();
    delete inputConverter_;
    delete detectConverter_;
    if (speech_) tSpeechDetector::Release(speech_);
    TraceFile_Close(&trace_);
}

// The caller holds lock_. With no rate set, input is taken to be at the encoder's rate, or at
// 16000 Hz when there is no encoder.
uint32_t tAudioEncoder::InputRateLocked() const {
    if (inputRate_) return inputRate_;
    return encoder_ ? encoder_->GetSampleRateCode() : uint32_t(RATE_CODE_16000);
}

bool tAudioEncoder::RebuildInputConverter() {
    const uint32_t from = InputRateLocked();
    const uint32_t to = encoder_ ? encoder_->GetSampleRateCode() : from;
    // An unchanged pair of rates keeps the converter and the queued audio, so setting the same
    // rate again causes no gap.
    if (from == inputConverterFrom_ && to == inputConverterTo_) return true;
    // Unknown rates are refused before anything is changed, which lets callers simply restore the
    // old rate.
    if (!RateCode_Hz(from) || !RateCode_Hz(to)) return false;
    delete inputConverter_;
    // Null means that the rates match; Process then queues the input as it is.
    inputConverter_ = from != to ? CreateSampleRateConverter(RateCode_Hz(from), RateCode_Hz(to)) : nullptr;
    inputConverterFrom_ = from;
    inputConverterTo_ = to;
    // The FIFO holds samples at the encoder's rate, and those queued for the old rate would come
    // out at the wrong speed.
    fifo_.clear();
    return true;
}

bool tAudioEncoder::SetInputRate(uint32_t rateCode) {
    tAutoLock lock(&lock_);
    if (!RateCode_Hz(rateCode)) return false;
    const uint32_t old = inputRate_;
    inputRate_ = rateCode;
    if (!RebuildInputConverter()) {
        inputRate_ = old;
        return false;
    }
    return true;
}

uint32_t tAudioEncoder::InputRate() {
    tAutoLock lock(&lock_);
    return InputRateLocked();
}

void tAudioEncoder::SetVoiceMarking(bool on) {
    tAutoLock lock(&lock_);
    marking_ = on;
}

void tAudioEncoder::SetNtpCapture(bool on) {
    tAutoLock lock(&lock_);
    // A capture time from before the switch must not be stamped on a later packet.
    if (on != ntpCapture_) captureNtp_ = 0;
    ntpCapture_ = on;
}

int tAudioEncoder::GetParams(tsEncoderParams* p) {
    // The caller fills in size and sets flags for the fields it wants; the others are left
    // untouched.
    if (!p || p->size < sizeof(tsEncoderParams)) return ENC_BAD_ARGUMENT;
    tAutoLock lock(&lock_);
    const uint32_t f = p->flags;
    if (f & ENC_CODEC) p->codecType = static_cast<uint32_t>(codecType_);
    if (f & ENC_FEC) {
        const tFECParams fp = fec_ ? fec_->GetParams() : tFECParams{0, 0, 0};
        p->fecMedia = fp.DataCount;
        p->fecRepair = fp.ParityCount;
        p->fecInterleaved = fp.Interleaved;
    }
    if (f & ENC_GROUPING) p->grouping = grouping_;
    if (f & ENC_VOICE_MARKING) p->voiceMarking = marking_ ? 1 : 0;
    if (f & ENC_MUTED) p->muted = muted_ ? 1 : 0;
    if (f & ENC_DTX) p->dtx = dtx_ ? 1 : 0;
    if (f & ENC_NTP_CAPTURE) p->ntpCapture = ntpCapture_ ? 1 : 0;
    if (f & ENC_CODEC_PARAMS) {
        p->codecParams = {sizeof(tsAudioCodecParams), PARAM_BITRATE | PARAM_OPTIONS, 0, 0, 0};
        if (encoder_) encoder_->GetParams(&p->codecParams);
    }
    if (f & ENC_SOURCE) p->source = source_;
    if (f & ENC_SINK) p->sink = sink_;
    if (f & ENC_INPUT_RATE) p->inputRateCode = InputRateLocked();
    // The field works both ways: on entry it selects the control, on return it holds the loss
    // percentage.
    if (f & ENC_CONTROL) p->controlValue = ReadControl(encoder_, p->controlValue);
    if (f & ENC_ENCODER) p->encoder = encoder_;
    return 0;
}

int tAudioEncoder::SetParams(const tsEncoderParams* p) {
    if (!p || p->size < sizeof(tsEncoderParams)) return ENC_BAD_ARGUMENT;
    const uint32_t f = p->flags;
    // The codec goes first because SetGrouping clamps to the frame limit of the encoder then in
    // place.
    if (f & ENC_CODEC) SetCurrCodec(p->codecType);
    if (f & ENC_FEC) SetFECType(p->fecMedia, p->fecRepair, p->fecInterleaved != 0);
    if (f & ENC_GROUPING) SetGrouping(p->grouping);
    if (f & ENC_VOICE_MARKING) SetVoiceMarking(p->voiceMarking != 0);
    if (f & ENC_MUTED) SetMuted(p->muted != 0);
    if (f & ENC_NTP_CAPTURE) SetNtpCapture(p->ntpCapture != 0);
    if (f & ENC_DTX) SetDtx(p->dtx != 0);
    tAutoLock lock(&lock_);
    if (f & ENC_SINK) sink_ = p->sink;
    if (f & ENC_SOURCE) source_ = p->source;
    if (f & ENC_INPUT_RATE) {
        const uint32_t old = inputRate_;
        inputRate_ = p->inputRateCode;
        if (!RateCode_Hz(p->inputRateCode) || !RebuildInputConverter()) inputRate_ = old;
    }
    // The fields above have already been applied when this returns an error; only codec parameters
    // and control need an encoder.
    if (!encoder_) return ENC_BAD_ARGUMENT;
    if (f & ENC_CODEC_PARAMS) SetCurrCodecParams(&p->codecParams);
    // Follows the codec parameters because setting those replaces the encoder object.
    if (f & ENC_CONTROL) WriteControl(encoder_, p->controlValue);
    return 0;
}

bool tAudioEncoder::SetTraceFile(tTraceFileManager* manager, const char* path) {
    tAutoLock lock(&lock_);
    if (manager && path && *path) {
        // An open trace must be closed, by a call with no manager or an empty path, before another
        // can start.
        if (trace_) return false;
        if (!TraceFile_Open(&trace_, manager, path)) {
            trace_ = nullptr;
            return false;
        }
        // The size leaves out the terminating zero. A short write still returns true, but Trace
        // then writes no lines.
        traceFailed_ = TraceFile_Write(trace_, kTraceHeader, sizeof(kTraceHeader) - 1) != sizeof(kTraceHeader) - 1;
        return true;
    }
    TraceFile_Close(&trace_);
    traceFailed_ = false;
    return true;
}

void tAudioEncoder::Trace(const RTP_PacketDesc& d) {
    if (!trace_ || traceFailed_) return;
    char line[160];
    const int n = snprintf(line, sizeof(line), "%u;%p;%u;%c;%u;%u;%u\n", d.arrivalTime, static_cast<void*>(d.source),
                           static_cast<unsigned>(d.codecType), d.marker ? '*' : ' ', unsigned(d.sequenceNumber),
                           static_cast<unsigned>(d.rtpTimestamp), d.payloadSize);
    // After one failed or short write tracing stays off until the file is closed and opened again,
    // so no lines follow a broken one.
    if (n <= 0 || TraceFile_Write(trace_, line, size_t(n)) != size_t(n)) traceFailed_ = true;
}

void tAudioEncoder::DestroyHolder() {
    if (encoder_) encoder_->Release();
    encoder_ = nullptr;
    maxFrames_ = 0;
}

// Without an encoder a fixed limit applies, so grouping can be chosen before the codec;
// RebuildHolder lowers it if needed.
uint32_t tAudioEncoder::FrameLimit() const { return encoder_ ? maxFrames_ : kGroupingWithoutEncoder; }

bool tAudioEncoder::RebuildHolder() {
    // Has to be read before the old encoder is released, so that its loss setting reaches the new
    // one.
    const uint32_t control = ReadControl(encoder_, 7);
    DestroyHolder();
    // Codec type 0 means no codec: success with no encoder, after which Process returns at once.
    if (!codecType_) return true;
    auto it = registry_.find(codecType_);
    tiAudioEncoder* e = it != registry_.end() && it->second ? it->second->Create() : nullptr;
    if (!e) {
        if (log_) log_->SetError(14);
        return false;
    }
    encoder_ = e;
    if (control) WriteControl(encoder_, control);
    // SetCurrCodec clears params_, so a new codec starts from its defaults; SetCurrCodecParams
    // leaves them filled, so they carry over.
    if (params_.size >= sizeof(params_) && params_.flags) encoder_->SetParams(&params_);
    if (!RebuildInputConverter()) {
        // An input rate no converter takes falls back to the encoder's.
        inputRate_ = 0;
        // With the input rate back at 0 both rates are equal, so no converter is needed.
        RebuildInputConverter();
    }
    maxFrames_ = AudioEncoder_GetMaxFramesPerPacket(encoder_, maxPayload_);
    // Even if not one frame fits the payload limit, 1 is kept, so that grouping_ cannot drop to 0.
    if (!maxFrames_) maxFrames_ = 1;
    if (grouping_ > maxFrames_) grouping_ = maxFrames_;
    params_ = {sizeof(params_), PARAM_BITRATE | PARAM_OPTIONS, 0, 0, 0};
    // Keeps what the encoder actually uses, which may differ from what was asked.
    encoder_->GetParams(&params_);
    return true;
}

bool tAudioEncoder::SetCurrCodec(uint64_t type) {
    tAutoLock lock(&lock_);
    // Choosing the current codec again changes nothing, unless its encoder is missing; then it is
    // built anew.
    if (type == codecType_ && (encoder_ || !type)) return true;
    if (type && !registry_.count(type)) return false;
    codecType_ = type;
    params_ = {};
    // On failure no codec is left selected; the previous encoder is already gone.
    if (!RebuildHolder()) {
        codecType_ = 0;
        externalDtx_ = false;
        return false;
    }
    bool needed = false;
    if (encoder_) {
        // A codec whose default options include neither flag gets its silence handling from sid_
        // instead.
        tsAudioCodecParams d = {sizeof(d), PARAM_OPTIONS, 0, 0, 0};
        encoder_->GetClass()->GetDefaultParams(&d);
        needed = (d.optionValues & (OPT_ANNEX | OPT_DTX)) == 0;
    }
    if (needed != externalDtx_) {
        externalDtx_ = needed;
        ENC_LOG(2, "TorvikEncoder[%p:%lu]: External DTX needed %u (ct=%u)", static_cast<void*>(this), IdOf(source_),
                needed ? 1u : 0u, unsigned(type));
        // The silence detector saw no audio while the previous codec did without it, so it starts
        // afresh.
        if (dtx_ && needed) ResetDtx();
    }
    return true;
}

bool tAudioEncoder::SetCurrCodecParams(const tsAudioCodecParams* params) {
    tAutoLock lock(&lock_);
    // Refused parameters return here, before the rebuild.
    if (!encoder_ || !params || !encoder_->SetParams(params)) return false;
    params_ = {sizeof(params_), PARAM_BITRATE | PARAM_OPTIONS, 0, 0, 0};
    encoder_->GetParams(&params_);
    // Creates a fresh encoder from the parameters just read back, which also recomputes the frame
    // limit and may lower grouping_.
    return RebuildHolder();
}

bool tAudioEncoder::SetFECType(uint32_t n, uint32_t m, bool interleaved) {
    tAutoLock lock(&lock_);
    // Counts outside these ranges, such as 0 and 0, switch FEC off and return true. Within them an
    // existing FEC encoder is kept and given the new parameters.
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
    // Clamps to at least one frame and at most the limit: with a limit of 6, 0 becomes 1 and 10
    // becomes 6.
    grouping_ = std::min(FrameLimit(), std::max<uint32_t>(frames, 1));
    return grouping_;
}

uint32_t tAudioEncoder::SetMaxPayload(uint32_t bytes) {
    tAutoLock lock(&lock_);
    if (!encoder_) return 0;
    maxPayload_ = bytes;
    maxFrames_ = AudioEncoder_GetMaxFramesPerPacket(encoder_, bytes);
    if (!maxFrames_) maxFrames_ = 1;
    // Grouping is only lowered here; a later, larger payload limit does not raise it again.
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

// Drops queued audio and detector history and restarts the stream at the given timestamp. With
// timestampOnly the sequence numbers run on, so the receiver sees no jump in them; without keepFec
// the FEC encoder is released and must be set up again.
void tAudioEncoder::Reset(bool keepFec, uint64_t timestamp, uint16_t sequence, bool timestampOnly) {
    tAutoLock lock(&lock_);
    ENC_LOG(2, "tTorvikEncoder::Reset");
    activity_.Reset(kActivityRate, kActivityFactor, kActivityHangoverMs);
    if (speech_) speech_->Reset();
    fifo_.clear();
    if (inputConverter_) inputConverter_->Reset();
    // dtmf_ has its own lock, taken here and in Process while lock_ is held. Its callbacks must
    // therefore not wait for lock_ on a thread that does not already own it.
    dtmf_.Stop();
    ResetDtx();
    nextTs_ = currentTs_ = timestamp;
    if (!timestampOnly) sequence_ = sequence;
    captureNtp_ = 0;
    markerPending_ = true;
    if (!keepFec && fec_) {
        fec_->Release();
        fec_ = nullptr;
    }
    if (rateObserver_) rateObserver_->Reset(0);
}

void tAudioEncoder::SetTimestampAndSequence(uint64_t timestamp, uint16_t sequence) {
    tAutoLock lock(&lock_);
    // The FIFO is kept, so samples already queued go out under the new timestamp.
    nextTs_ = currentTs_ = timestamp;
    sequence_ = sequence;
    markerPending_ = true;
}

uint64_t tAudioEncoder::GetTimestamp() {
    tAutoLock lock(&lock_);
    // The timestamp of the next block, not of the last one sent.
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
    // An existing entry is not replaced: a second registration of the same type returns false. The
    // class is kept by pointer and must outlive its entry.
    return registry_.emplace(codecType, cls).second;
}

bool tAudioEncoder::UnregisterCodec(uint64_t codecType) {
    if (!HasCodecClass(codecType)) return false;
    tAutoLock lock(&lock_);
    if (!registry_.erase(codecType)) return false;
    // Removing the codec in use also drops its encoder, since its class may not be used any more.
    if (codecType == codecType_) {
        codecType_ = 0;
        DestroyHolder();
    }
    return true;
}

// Returns the speech detector's result and packs both detectors into flags: its low three bits,
// plus 8 for activity. A result of 1 with activity gives 9.
uint32_t tAudioEncoder::Detect(const int16_t* samples, uint32_t count, uint32_t hz, uint32_t* flags) {
    // The detectors work at 8000 Hz.
    int16_t narrow[kFifoBytes / 2 + 32];
    const int16_t* use = samples;
    uint32_t n = count;
    if (hz != 8000) {
        if (!detectConverter_ || detectConverterFrom_ != hz) {
            delete detectConverter_;
            detectConverter_ = CreateSampleRateConverter(hz, 8000);
            detectConverterFrom_ = hz;
        }
        const uint32_t room = sizeof(narrow) / sizeof(narrow[0]);
        // The extra 1 covers rounding: 960 samples at 48000 Hz need 160 + 1. A block that is too
        // long returns 0 and leaves flags as the caller set them.
        if (uint64_t(count) * 8000 / hz + 1 > room) return 0;
        n = detectConverter_->ProcessInt16(samples, narrow, count);
        use = narrow;
    }
    // The detector maker may be installed after this encoder was made.
    if (!speech_) speech_ = tSpeechDetector::Create(400, 200);
    uint32_t speech = n && speech_ ? static_cast<uint32_t>(speech_->Process(use, n)) : 0;
    const int decision = n ? activity_.Process(use, n) : 0;
    *flags = (speech & 7) | (decision ? 8u : 0u);
    return speech;
}

void tAudioEncoder::Process(const int16_t* pcm, uint32_t bytes, uint64_t captureUs) {
    tAutoLock lock(&lock_);
    if (!encoder_ || !pcm) return;
    const uint32_t block = encoder_->GetPcmSize(grouping_);
    const uint32_t rateCode = encoder_->GetSampleRateCode();
    const uint32_t hz = RateCode_Hz(rateCode);
    // A block larger than the FIFO could never be filled.
    if (!block || !hz || block > kFifoBytes) return;
    // Input at another rate is brought to the encoder's on arrival.
    const uint8_t* in = reinterpret_cast<const uint8_t*>(pcm);
    // Drops an odd last byte, so the FIFO holds whole 16-bit samples.
    uint32_t inBytes = bytes & ~1u;
    int16_t converted[kFifoBytes / 2 + 64];
    if (inputConverter_) {
        const uint32_t inHz = RateCode_Hz(inputConverterFrom_);
        const uint32_t room = sizeof(converted) / sizeof(converted[0]);
        uint32_t samples = inBytes / 2;
        // Bounded by the stack buffer: the FIFO holds no more anyway.
        const uint32_t maxIn = static_cast<uint32_t>(uint64_t(room - 2) * inHz / hz);
        if (samples > maxIn) {
            // Keeps the newest samples of oversized input and moves the capture time forward by
            // the part skipped.
            pcm += samples - maxIn;
            if (captureUs) captureUs += CaptureClock_SamplesUs(samples - maxIn, inHz);
            samples = maxIn;
        }
        inBytes = inputConverter_->ProcessInt16(pcm, converted, samples) * 2;
        in = reinterpret_cast<const uint8_t*>(converted);
        // The converter's output ends that much behind its input.
        if (captureUs)
            fifoEndUs_ = CaptureClock_Before(captureUs + CaptureClock_SamplesUs(samples, inHz),
                                             SampleRateConverter_DelayUs(inHz, hz));
        else
            fifoEndUs_ = 0;
    } else {
        // captureUs belongs to the first sample, fifoEndUs_ to the end of the last: 640 bytes at
        // 16000 Hz add 20 ms. 0 means that the time is unknown.
        fifoEndUs_ = captureUs ? captureUs + CaptureClock_SamplesUs(inBytes / 2, hz) : 0;
    }
    // What the FIFO cannot hold is dropped from its oldest end.
    fifo_.insert(fifo_.end(), in, in + inBytes);
    // Trimming the front leaves fifoEndUs_ valid, as it is tied to the newest end.
    if (fifo_.size() > kFifoBytes) fifo_.erase(fifo_.begin(), fifo_.end() - kFifoBytes);
    // Timestamps count at 8000 Hz whatever the codec's rate: a block of 640 bytes at 16000 Hz is
    // 320 samples, or 160 ticks.
    const uint32_t ticks = static_cast<uint32_t>(uint64_t(block / 2) * 8000 / hz);
    const uint32_t nowMs = clock_ ? clock_->NowMs() : 0;
    // The time of the oldest queued sample: with 1280 bytes queued in blocks of 640 and 160 ticks
    // each, 320 ticks or 40 ms ago.
    uint32_t t = nowMs - static_cast<uint32_t>(uint64_t(ticks) * fifo_.size() / block / 8);
    // Each block's first sample is as far back as the samples queued from
    // it on, behind the newest one's capture time: given, or else now.
    uint64_t nowUs = 0;
    if (ntpCapture_) {
        Time_GetMicrosecond(&nowUs);
        if (fifoEndUs_) {
            const uint64_t monoNow = CaptureClock_NowUs();
            // Capture times are on another clock than the wall time, so only the age of the newest
            // sample is carried over; a time in the future counts as age 0.
            nowUs = CaptureClock_Before(nowUs, monoNow > fifoEndUs_ ? monoNow - fifoEndUs_ : 0);
        }
    }
    int16_t samples[kFifoBytes / 2];
    uint8_t payload[kFifoBytes];
    size_t at = 0;
    while (fifo_.size() - at >= block) {
        std::memcpy(samples, fifo_.data() + at, block);
        at += block;
        // Advanced before the block can be dropped, so muted or silent stretches show as a gap in
        // the timestamps. SendAudio and PushPacket both stamp currentTs_.
        currentTs_ = nextTs_;
        nextTs_ += ticks;
        if (ntpCapture_) {
            // at is already past this block, so its size is added back. With 1280 bytes queued at
            // 16000 Hz and blocks of 640, the first lies 40 ms back and the second 20 ms.
            const uint64_t us = nowUs - uint64_t(fifo_.size() - at + block) / 2 * 1000000 / hz;
            uint32_t sec = 0, frac = 0;
            Time_MicrosecondToNTP(&sec, &frac, us);
            // NTP layout: seconds in the upper 32 bits, the fraction in the lower.
            captureNtp_ = (uint64_t(sec) << 32) | frac;
        }
        const uint32_t count = block / 2;
        bool dropped = muted_;
        // Not reached while muted, so queued digits do not advance then. The sequence counter is
        // shared, so event and audio packets are numbered in one run.
        if (!dropped && dtmf_.ProcessBlock(currentTs_, ticks, samples, count, static_cast<int32_t>(rateCode), &sequence_))
            dropped = true;
        if (!dropped && dtx_ && externalDtx_) {
            // The silence detector works at 8000 Hz.
            int16_t narrow[kFifoBytes / 2];
            uint32_t n = count;
            const int16_t* use = samples;
            if (hz == 16000) {
                n = count / 2;
                // Averages each pair of samples to halve the rate: 100 and 200 give 150.
                for (uint32_t i = 0; i < n; ++i) narrow[i] = int16_t((int32_t(samples[2 * i]) + samples[2 * i + 1]) / 2);
                use = narrow;
            }
            // At other rates sid_ is not consulted and the block is encoded as usual.
            if (hz == 8000 || hz == 16000) {
                if (!sid_.Process(use, n)) {
                    tsSilenceDescription d;
                    // Most of a silence may send nothing: a comfort-noise packet goes out only
                    // when a description is ready. It is sent as non-audio, which keeps it out of
                    // FEC and voice marking.
                    if (sid_.TakeSid(&d)) SendAudio(CT_CN, d.bytes, d.length, t, false, 0);
                    dropped = true;
                }
            }
        }
        if (dropped) {
            // Set after any comfort-noise packet has used up the marker, so the first audio packet
            // after the gap has it again.
            markerPending_ = true;
            t += ticks / 8;
            continue;
        }
        // Voice activity: the detectors run when marking is on, or for
        // QX-TR when its own detection option asks for them.
        uint32_t activity = 1, vflags = 0;
        // With no detection, activity stays 1 and the encoder is told that the block is speech.
        bool detect = marking_;
        if (!detect && codecType_ == CT_QXTR_V2_5) {
            tsAudioCodecParams q = {sizeof(q), PARAM_OPTIONS, 0, 0, 0};
            encoder_->GetParams(&q);
            detect = (q.optionValues & OPT_DTX) != 0;
        }
        if (detect) activity = Detect(samples, count, hz, &vflags);
        VoiceHook_Process(&hook_, 6, source_, rateCode, samples, count, marking_, activity & 7);
        const uint32_t size = encoder_->Encode(payload, samples, block, grouping_, activity);
        // An empty or oversized result sends nothing and uses no sequence number, while its
        // timestamp has still passed.
        if (size > 0 && size <= sizeof(payload)) SendAudio(codecType_, payload, size, t, true, vflags);
        t += ticks / 8;
    }
    // Removes the consumed blocks in one go; an incomplete one waits for the next call.
    fifo_.erase(fifo_.begin(), fifo_.begin() + static_cast<std::ptrdiff_t>(at));
    if (rateObserver_) rateObserver_->OnCaptured(t);
}

uint32_t tAudioEncoder::SamplesToNextFrame() {
    tAutoLock lock(&lock_);
    if (!encoder_) return 0;
    const uint32_t block = encoder_->GetPcmSize(grouping_);
    const uint32_t hz = RateCode_Hz(encoder_->GetSampleRateCode());
    if (!block || !hz || block > kFifoBytes) return 0;
    // Missing samples are counted at the encoder's rate, then scaled to the input's. With 400 of
    // 640 bytes queued 120 are missing, or 360 for input at 48000 Hz and an encoder at 16000 Hz.
    const uint64_t missing = fifo_.size() < block ? (block - fifo_.size()) / 2 : 0;
    if (!inputConverter_) return static_cast<uint32_t>(missing);
    return static_cast<uint32_t>(missing * RateCode_Hz(inputConverterFrom_) / hz);
}

void tAudioEncoder::SendAudio(uint64_t codecType, const uint8_t* payload, uint32_t size, uint32_t captureMs,
                              bool audio, uint32_t vflags) {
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
    if (audio && marking_) {
        // The low byte holds the flags and the high byte the same flags XORed with 0xAC, so flags
        // of 0 still give a nonzero word, 0xAC00.
        const uint16_t word = static_cast<uint16_t>(((vflags ^ 0xAC) << 8) | (vflags & 0xFF));
        d.userData[0] = 1;
        d.userData[1] = static_cast<uint8_t>(word);
        d.userData[2] = static_cast<uint8_t>(word >> 8);
    }
    if (ntpCapture_ && captureNtp_) {
        d.hasNtpTime = 1;
        d.ntpTime = captureNtp_;
    }
    // A payload type set for this codec wins over the format's default.
    auto pt = payloadTypes_.find(codecType);
    d.payloadType = pt != payloadTypes_.end() ? pt->second
                                              : MediaFormat_GetDefaultPayloadType(static_cast<uint32_t>(codecType));
    Trace(d);
    if (sink_) sink_->Send(&d);
    // The packet is sent before it is added to FEC, and repair packets come back through
    // PushPacket. Without an observer all audio packets are protected; with one, those it accepts.
    if (audio && fec_ && (!fecObserver_ || fecObserver_->Accept(&d))) fec_->PushPacket(&d, this, nullptr);
}

void tAudioEncoder::PushPacket(RTP_PacketDesc* packet, void*) {
    packet->codecType = NRV_FEC;
    packet->isFec = 1;
    packet->source = source_;
    // A repair packet takes the timestamp of the block being processed, not of the first packet it
    // covers.
    packet->mediaTimestamp = packet->rtpTimestamp = currentTs_;
    if (sink_) sink_->Send(packet);
}

void tAudioEncoder::SendDtmfPacket(const RTP_PacketDesc* packet) {
    // Event packets arrive complete and go straight to the sink, without trace, FEC or the pending
    // marker.
    if (sink_) sink_->Send(packet);
}

void tAudioEncoder::OnEventStateChanged(bool active) {
    if (!active) return;
    // Speech from before the digit must not influence what is encoded or detected after it. The
    // FIFO and input converter are left alone, as they still carry the running capture.
    if (encoder_) encoder_->Reset();
    if (detectConverter_) detectConverter_->Reset();
    if (speech_) speech_->Reset();
}
