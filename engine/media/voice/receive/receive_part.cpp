/*
 * Turns packets, or their absence, into PCM for one jitter buffer. Decode first picks out silence
 * descriptions, then lets SwitchCodec replace the decoder when the codec type changes, then has
 * HolderDecode decode or conceal, and last passes the result through the comfort noise generator
 * if one is running. The decoder and its concealment state live together in a Holder, so a codec
 * switch discards both at once. The size of the last output is remembered and sets how long the
 * next concealed stretch is. No lock is taken here, so calls on one object must not overlap.
 */
#include "engine/media/voice/receive/receive_part.h"

#include <cstring>
#include <new>

#include "engine/base/log/engine_log.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/voice/comfort/comfort_noise.h"
#include "engine/media/voice/jitter/jitter_buffer.h"
#include "engine/media/voice/table/audio_codec_table.h"

// Does nothing without a log, and then the arguments are not evaluated either. The do/while form
// makes it one statement, which the unbraced if/else in SwitchCodec depends on.
#define PART_LOG(level, ...)                          \
    do {                                              \
        if (log_) log_->Print(level, __VA_ARGS__);    \
    } while (0)

namespace {

// Bits 16 to 23 must be 3 and the upper 32 bits zero: 0x30008 passes, 0x40008 and 0x100030008 do
// not.
bool IsAudioType(uint64_t type) { return ((type >> 16) & 0xff) == 3 && (type >> 32) == 0; }

// 2 s of ticks without a silence description: concealment output is kept.
constexpr uint32_t kCnHoldTicks = 16000;
// The first three concealed frames in a row may still be kept under the noise; from the fourth on
// it is noise alone.
constexpr uint32_t kKeptConcealedFrames = 3;

}  // namespace

// ---------------------------------------------------------------- factory

const tiAudioDecoderClass* tCodecTableDecoderFactory::FindClass(uint64_t codecType) {
    // The table is keyed by 32 bits. Without this check the cast would cut 0x100030008 down to
    // 0x30008 and could find a wrong class.
    if (codecType >> 32) return nullptr;
    return AudioCodec_GetDecoderClass(static_cast<uint32_t>(codecType));
}

const char* tCodecTableDecoderFactory::GetName(uint64_t codecType) {
    const tiAudioDecoderClass* cls = FindClass(codecType);
    return cls ? cls->GetName() : "";
}

tCodecTableDecoderFactory* tCodecTableDecoderFactory::Instance() {
    static tCodecTableDecoderFactory factory;
    return &factory;
}

// ---------------------------------------------------------------- part

tReceivePart::Holder::~Holder() {
    // The holder owns its decoder but not the class object, which is only pointed to.
    if (decoder) decoder->Release();
}

tReceivePart::tReceivePart(unsigned long sourceId, tLog* log, tiDecoderFactory* factory, tiArrivalStatsSink* stats,
                           uint32_t userValue)
    : id_(sourceId), log_(log), factory_(factory), stats_(stats), userValue_(userValue) {}

// Defined here because the header only forward-declares tComfortNoiseGenerator, and unique_ptr
// needs the complete type to delete it.
tReceivePart::~tReceivePart() = default;

// Null when there is no factory, the type is unknown or creation fails. The part then has no
// decoder and Decode answers 0 bytes.
std::unique_ptr<tReceivePart::Holder> tReceivePart::MakeHolder(uint64_t codecType) {
    const tiAudioDecoderClass* cls = factory_ ? factory_->FindClass(codecType) : nullptr;
    if (!cls) return nullptr;
    tiAudioDecoder* decoder = cls->Create();
    if (!decoder) return nullptr;
    std::unique_ptr<Holder> h(new (std::nothrow) Holder);
    if (!h) {
        // The holder does not exist yet, so nothing else would release the decoder.
        decoder->Release();
        return nullptr;
    }
    h->decoder = decoder;
    h->cls = cls;
    const uint32_t rate = decoder->GetSampleRateCode();
    // G.711 concealment stands in only at 8000 and 16000 Hz. A decoder at another rate without
    // concealment of its own yields 0 bytes for a lost packet.
    if (!cls->HasLossConcealment() && (rate == RATE_CODE_8000 || rate == RATE_CODE_16000)) {
        h->g711Plc = true;
        h->wideband = rate != RATE_CODE_8000;
    }
    return h;
}

// Never 0, because the tick calculations divide by it.
uint32_t tReceivePart::RateHz() {
    const uint32_t hz = holder_ ? RateCode_Hz(holder_->decoder->GetSampleRateCode()) : 0;
    return hz ? hz : 16000;
}

uint32_t tReceivePart::GetSampleRateCode() {
    return holder_ ? holder_->decoder->GetSampleRateCode() : uint32_t(RATE_CODE_16000);
}

// Size of the last output, or the decoder's default packet before there is one or after a
// look-ahead decode that gave nothing.
uint32_t tReceivePart::DecodedFrameBytes() {
    if (!holder_) return 0;
    if (holder_->lastSize) return holder_->lastSize;
    return holder_->decoder->GetPcmSize(holder_->decoder->GetDefaultFrames());
}

// Length in 8000 Hz ticks whatever the codec rate: 640 bytes at 16000 Hz are 320 samples, hence
// 160 ticks.
uint32_t tReceivePart::FrameTicks() {
    return static_cast<uint32_t>(uint64_t(DecodedFrameBytes() / 2) * 8000 / RateHz());
}

// Packet length divided by the length of one codec frame, at least 1: 160 ticks with frames of 80
// ticks give 2.
uint32_t tReceivePart::FramesPerPacket() {
    if (!holder_) return 1;
    const uint32_t one = static_cast<uint32_t>(uint64_t(holder_->decoder->GetPcmSize(1) / 2) * 8000 / RateHz());
    if (!one) return 1;
    const uint32_t n = FrameTicks() / one;
    return n ? n : 1;
}

tiLookAheadDecoder* tReceivePart::LookAhead() {
    return holder_ ? static_cast<tiLookAheadDecoder*>(holder_->decoder->GetExtension()) : nullptr;
}

uint32_t tReceivePart::LookAheadTicks() {
    tiLookAheadDecoder* ext = LookAhead();
    return ext ? ext->LookAheadTicks() : 0;
}

uint32_t tReceivePart::BitrateIndex() {
    if (!holder_) return 0;
    tsAudioCodecParams p = {sizeof(p), PARAM_BITRATE, 0, 0, 0};
    return holder_->decoder->GetParams(&p) ? p.bitrateIndex : 0;
}

const char* tReceivePart::CodecName() { return factory_ ? factory_->GetName(codecType_) : ""; }

// The counters belong to the decoder, so a codec switch starts the sum afresh.
uint32_t tReceivePart::DecoderDrops() const {
    if (!holder_) return 0;
    uint32_t n = 0;
    for (int r = 0; r < DROP_REASONS; ++r) n += holder_->decoder->GetDropCount(static_cast<teDropReason>(r));
    return n;
}

// The setting is stored in the holder: it is refused without a decoder and does not survive a
// codec switch.
bool tReceivePart::SetPlcEnabled(bool enabled) {
    if (!holder_) return false;
    holder_->plcEnabled = enabled;
    return true;
}

bool tReceivePart::SetCNState(bool enabled) {
    cnEnabled_ = enabled;
    if (!enabled) ResetComfortNoise();
    return true;
}

void tReceivePart::Reset() {
    if (holder_) {
        holder_->decoder->Reset();
        // Zero makes ChooseBlockSize set up the concealment state again, which drops the old
        // signal history. lastSize stays, so concealed frames keep their length.
        holder_->blockSize = 0;
    }
    ResetComfortNoise();
}

void tReceivePart::LogMode(int mode) {
    if (mode != cnMode_) PART_LOG(2, "Part[%lu]: CN Decoder change state to %d (from %d)", id_, mode, cnMode_);
    cnMode_ = mode;
}

// Noise stays off after this until the next usable silence description. The generator is kept for
// reuse while comfort noise is enabled and destroyed when it is not.
void tReceivePart::ResetComfortNoise() {
    cnActive_ = false;
    concealedSince_ = 0;
    ticksSinceCn_ = 0;
    int mode = 0;
    if (cnEnabled_) {
        if (cng_) {
            cng_->Reset();
            mode = cng_->Mode();
        }
    } else {
        cng_.reset();
    }
    LogMode(mode);
}

// Does nothing for a non-audio type or for the type already being decoded. If no decoder could be
// made, each further packet of that type tries again, but the log line and OnCodec come only when
// the type changes.
void tReceivePart::SwitchCodec(const RTP_PacketDesc* p) {
    const uint64_t type = p->codecType;
    if (!IsAudioType(type) || (holder_ && type == codecType_)) return;
    holder_ = MakeHolder(type);
    if (type != codecType_) {
        if (holder_)
            PART_LOG(2, "Part[%lu]: CT changed: 0x%X (old 0x%X)", id_, unsigned(type), unsigned(codecType_));
        else
            PART_LOG(2, "Part[%lu]: unknown CT: 0x%X (old 0x%X)", id_, unsigned(type), unsigned(codecType_));
        if (stats_) stats_->OnCodec(0, factory_ ? factory_->GetName(type) : "");
        codecType_ = type;
        payloadType_ = p->payloadType;
        // Concealed Opus frames come out as zeros of the same length until SetPlcEnabled turns
        // concealment on again.
        if (holder_ && type == CT_OPUS) holder_->plcEnabled = false;
    }
    ResetComfortNoise();
    bool needed = false;
    if (holder_) {
        tsAudioCodecParams d = {sizeof(d), PARAM_OPTIONS, 0, 0, 0};
        holder_->cls->GetDefaultParams(&d);
        // The generator is needed only when the codec's default options include neither of the two
        // flags, that is, when it has no silence handling of its own.
        needed = (d.optionValues & (OPT_ANNEX | OPT_DTX)) == 0;
    }
    if (needed != externalCng_) {
        externalCng_ = needed;
        PART_LOG(2, "Part[%lu]: External CNG needed %d (ct=0x%X)", id_, needed ? 1 : 0, unsigned(type));
        if (!needed && cnEnabled_) ResetComfortNoise();
    }
}

// A wideband packet of 640 bytes is 320 samples and counts as 160, so the block rules below work
// for both rates. Needs a holder.
uint32_t tReceivePart::PlcFrameSamples() const {
    // The decoded packet, counted at 8000 Hz for wideband.
    uint32_t samples = holder_->lastSize ? holder_->lastSize / 2
                                         : holder_->decoder->GetPcmSize(holder_->decoder->GetDefaultFrames()) / 2;
    return holder_->wideband ? samples / 2 : samples;
}

bool tReceivePart::ChooseBlockSize() {
    const uint32_t frame = PlcFrameSamples();
    // Concealment blocks are 10 ms (80 samples here): a 10 ms packet is
    // concealed too, or a late one would leave a hole in the playout.
    if (frame == 0 || frame % 80) return false;
    Holder& h = *holder_;
    // Blocks of 160 are the 10 ms ones: any 10 ms multiple keeps them.
    if (h.blockSize && frame % (h.blockSize == 160 ? 80 : h.blockSize) == 0) return true;
    // The largest fitting block wins: 960 gives 480, 640 gives 320, and 80 or 240 give 160.
    h.blockSize = frame % 480 == 0 ? 480 : frame % 320 == 0 ? 320 : 160;
    G711Plc_Init(&h.plc, static_cast<int>(h.blockSize), h.wideband ? 1 : 0);
    return true;
}

// Answers the bytes written, 0 when nothing could be decoded or concealed. Needs a holder, and
// output must have room for kMaxBytes whatever the packet size, since all of it is filled first.
uint32_t tReceivePart::HolderDecode(const uint8_t* payload, uint32_t size, bool conceal, uint32_t framesToSkip,
                                    int16_t* output) {
    Holder& h = *holder_;
    std::memset(output, 0xAA, kMaxBytes);
    uint32_t n = 0;
    if (!conceal || h.cls->HasLossConcealment()) {
        n = h.decoder->DecodeFrom(output, kMaxBytes, payload, size, conceal, framesToSkip);
        if (n > kMaxBytes) n = 0;  // a decoder that overran its room is not believed
        if (n) {
            // Stored before the join below lengthens n, so later concealment and FrameTicks go by
            // the packet's own length.
            h.lastSize = n;
            if (!conceal && h.g711Plc && ChooseBlockSize()) {
                const uint32_t block = static_cast<uint32_t>(h.plc.frameLength);
                // After a loss the packet joins the concealed signal in
                // phase: a little more of that signal goes first.
                int16_t extra[kG711PlcHistory];
                // Requires at least one whole block and room for the longest possible extra piece,
                // so the move below cannot run past kMaxBytes.
                const uint32_t more = n / 2 >= block && n + kG711PlcHistory * 2 <= kMaxBytes
                                          ? static_cast<uint32_t>(G711Plc_JoinExtra(&h.plc, output, extra))
                                          : 0;
                for (uint32_t at = 0; at + block <= n / 2; at += block) G711Plc_AddHistory(&h.plc, output + at);
                if (more) {
                    // The regions overlap, hence memmove. With 40 extra samples a 320-byte packet
                    // moves up by 80 bytes and n becomes 400.
                    std::memmove(output + more, output, n);
                    std::memcpy(output, extra, more * 2);
                    n += more * 2;
                }
            }
        }
        if (!conceal) return n;
    } else if (h.g711Plc && ChooseBlockSize()) {
        const uint32_t block = static_cast<uint32_t>(h.plc.frameLength);
        // As many whole blocks as the last packet held: 640 bytes are 320 samples, so a block of
        // 160 runs twice and n is 640 again.
        const uint32_t blocks = (DecodedFrameBytes() / 2) / block;
        for (uint32_t i = 0; i < blocks; ++i) G711Plc_Conceal(&h.plc, output + i * block);
        n = blocks * block * 2;
    }
    // Concealment still runs when switched off, and only its sound is replaced by zeros, so the
    // playout keeps its timing.
    if (n && !h.plcEnabled) std::memset(output, 0, n);
    return n;
}

// A null packet means a loss. Answers the bytes written and sets kind on every path; framesToSkip
// matters only for a real packet.
uint32_t tReceivePart::Decode(const RTP_PacketDesc* packet, int16_t* output, uint32_t framesToSkip, int* kind) {
    const RTP_PacketDesc* p = packet;
    if (p && p->codecType == CT_CN) {
        // Only the noise level (RFC 3389: 0-127 -dBov) reaches the generator:
        // arbitrary spectral coefficients crash its synthesis.
        const bool usable = p->payload && p->payloadSize >= 1 && p->payload[0] <= 127;
        if (!usable) ++badSids_;
        if (usable && cnEnabled_ && externalCng_) {
            if (!cng_) {
                cng_.reset(new (std::nothrow) tComfortNoiseGenerator);
                // A failed start leaves no generator behind, so the next silence description tries
                // again.
                if (!cng_ || !cng_->Init()) {
                    cng_.reset();
                    *kind = kConcealed;
                    return 0;
                }
                LogMode(cng_->Mode());
            }
            cng_->SetSid(p->payload, 1);
            cnActive_ = true;
            ticksSinceCn_ = 0;
        }
        // From here the silence description counts as a missing packet: the speech decoder stays
        // in place and its codec type is not replaced by CT_CN.
        p = nullptr;
    }
    *kind = p ? kDecoded : kConcealed;
    if (p) SwitchCodec(p);
    if (!holder_) return 0;

    uint32_t n;
    if (!p) {
        n = HolderDecode(nullptr, 0, true, 0, output);
    } else {
        // By RTP convention the marker opens a new stretch of speech, so decoder state and
        // concealment history from before the pause are dropped.
        if (p->marker) {
            holder_->decoder->Reset();
            holder_->blockSize = 0;
        }
        n = HolderDecode(p->payload, p->payloadSize, false, framesToSkip, output);
    }

    // Once a silence description has been accepted, decoded speech passes through the generator
    // too, with keep set.
    if (cng_ && externalCng_ && cnActive_) {
        bool keep;
        if (p) {
            keep = true;
            concealedSince_ = 0;
        } else {
            ++concealedSince_;
            keep = concealedSince_ <= kKeptConcealedFrames && holder_->plcEnabled;
        }
        // ticksSinceCn_ grows with decoded and concealed frames alike and only a new description
        // or a reset clears it. With frames of 160 ticks the limit is first exceeded on the 102nd
        // frame.
        if (ticksSinceCn_ > kCnHoldTicks) {
            keep = true;
        } else if (n == 0) {
            // Nothing was concealed, but the noise needs a length, so it takes that of a usual
            // packet.
            n = DecodedFrameBytes();
            if (n > kMaxBytes) n = kMaxBytes;
            std::memset(output, 0, n);  // not the fill pattern under the noise
            keep = false;
        }
        if (!keep) *kind = kComfortNoise;
        cng_->Play(output, n / 2, keep, holder_->decoder->GetSampleRateCode());
        ticksSinceCn_ += static_cast<uint32_t>(uint64_t(n / 2) * 8000 / RateHz());
        LogMode(cng_->Mode());
    }
    return n;
}

// Takes at most 8 packets. A packet of another codec type is passed as missing, because the
// current decoder could not read it. Answers 0 when the decoder has no look-ahead.
uint32_t tReceivePart::DecodeLookAhead(const RTP_PacketDesc* const* packets, uint32_t count, int16_t* output) {
    std::memset(output, 0xAA, kMaxBytes);
    tiLookAheadDecoder* ext = LookAhead();
    if (!ext) return 0;
    if (count > 8) count = 8;
    const uint8_t* payloads[8] = {};
    uint32_t sizes[8] = {};
    for (uint32_t i = 0; i < count; ++i) {
        const RTP_PacketDesc* p = packets[i];
        if (p && p->codecType == codecType_) {
            payloads[i] = p->payload;
            sizes[i] = p->payloadSize;
        }
    }
    uint32_t n = ext->DecodeLookAhead(output, kMaxBytes, payloads, sizes, count);
    if (n > kMaxBytes) n = 0;
    holder_->lastSize = n;
    return n;
}
