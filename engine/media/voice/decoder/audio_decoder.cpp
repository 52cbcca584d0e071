/*
 * Routes received packets to one part per source and serves the samples pulled from it. A source
 * has to be added before its packets are taken: OnPacket finds the part, which copies the packet
 * into the pool here and queues it, and GetSamples later plays from that queue. Settings made for
 * everyone are kept here as well as passed on, so that parts added later start with them. lock_
 * guards the part map and these settings and is taken before a part's own lock; the codec registry
 * and the pool have locks of their own.
 */
#include "engine/media/voice/decoder/audio_decoder.h"

#include <cstring>
#include <new>

#include "engine/base/log/engine_log.h"
#include "engine/base/files/trace_file.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/rtp/session/rtp_session.h"
#include "engine/media/voice/decoder/decoder_part.h"
#include "engine/media/voice/table/audio_codec_table.h"

// Uses the log_ member, so it works just inside tAudioDecoder's methods; a null log makes it do
// nothing. The do-while keeps it one statement after an if.
#define DEC_LOG(level, ...)                          \
    do {                                             \
        if (log_) log_->Print(level, __VA_ARGS__);   \
    } while (0)

namespace {

// A block limits the packet size: descriptor and payload, each rounded up to 16, must fit in 4000
// bytes together, or CopyToPool refuses the packet.
enum { kPoolBlock = 4000, kPoolBlocksPerChunk = 16 };

// Rounds up to a multiple of 16: 20 gives 32, while 32 and 0 stay as they are.
size_t Round16(size_t n) { return (n + 15) & ~size_t(15); }

// Tests bits 16 and 17, either of which will do: 0x20005 passes, 0x0FFFF does not.
bool HasCodecClass(uint64_t type) { return (type & 0x30000) != 0; }

tsDecoderPartParams DefaultParams() {
    tsDecoderPartParams p;
    std::memset(&p, 0, sizeof(p));
    p.size = sizeof(p);
    // PART_ALL has to stay set: the constructor of a part applies the fields named here, and
    // GetPartParams masks the caller's request with it.
    p.flags = PART_ALL;
    p.minSize = 20;
    p.maxSize = 3000;
    p.keepTimeScale = 1;
    p.concealment = 1;
    p.comfortNoise = 1;
    p.gain[0] = p.gain[1] = 1.0f;
    return p;
}

}  // namespace

// Fields not named in flags keep their value in the target, and its size, flags and source are
// left alone in every case. Callers rely on this to pass a caller's own record as the target.
void DecoderPartParams_Copy(tsDecoderPartParams* to, const tsDecoderPartParams& from, uint32_t flags) {
    if (flags & PART_MIN_SIZE) to->minSize = from.minSize;
    if (flags & PART_MAX_SIZE) to->maxSize = from.maxSize;
    if (flags & PART_KEEP_TIME_SCALE) to->keepTimeScale = from.keepTimeScale;
    if (flags & PART_CONCEALMENT) to->concealment = from.concealment;
    if (flags & PART_COMFORT_NOISE) to->comfortNoise = from.comfortNoise;
    if (flags & PART_OUTPUT_FLAG) to->outputFlag = from.outputFlag;
    // The flag bits of the three outputs are adjacent, so the shift finds them: 0x40, 0x80, 0x100.
    // The two gains below work likewise with 0x400 and 0x800, so these enum values must stay in
    // sequence.
    for (int i = 0; i < 3; ++i)
        if (flags & (PART_OUTPUT_1 << i)) to->outputValue[i] = from.outputValue[i];
    for (int i = 0; i < 2; ++i)
        if (flags & (PART_GAIN_1 << i)) to->gain[i] = from.gain[i];
}

// ---------------------------------------------------------------- registry

tAudioCodecRegistry::tAudioCodecRegistry() {
    // The table ends at an entry with codec type 0. Entries without a decoder class are passed
    // over, so FindClass answers null for them.
    for (const tsAudioCodecEntry* e = AudioCodec_GetTable(); e && e->codecType; ++e)
        if (e->decoderClass) classes_[e->codecType] = e->decoderClass;
}

// The lock covers the lookup alone. The map holds plain pointers and deletes none, so a class
// object must outlive its use by callers, even after Remove.
const tiAudioDecoderClass* tAudioCodecRegistry::FindClass(uint64_t codecType) {
    tAutoLock lock(&lock_);
    auto it = classes_.find(codecType);
    return it != classes_.end() ? it->second : nullptr;
}

const char* tAudioCodecRegistry::GetName(uint64_t codecType) {
    const tiAudioDecoderClass* cls = FindClass(codecType);
    return cls ? cls->GetName() : "";
}

bool tAudioCodecRegistry::Add(const tiAudioDecoderClass* cls, uint64_t codecType) {
    tAutoLock lock(&lock_);
    // emplace leaves an existing entry as it is and reports false in second, so a class is
    // replaced by Remove followed by Add.
    return classes_.emplace(codecType, cls).second;
}

bool tAudioCodecRegistry::Remove(uint64_t codecType) {
    tAutoLock lock(&lock_);
    return classes_.erase(codecType) != 0;
}

bool tAudioCodecRegistry::RegisterCodec(uint64_t codecType, const tiAudioDecoderClass* cls) {
    if (codecType == 0) return false;
    // The built-in lookup takes 32 bits. Without the range test a type such as 0x100000001 would
    // be cut to 1 and get the class of another codec.
    if (!cls) cls = codecType <= 0xFFFFFFFFu ? AudioCodec_GetDecoderClass(static_cast<uint32_t>(codecType)) : nullptr;
    if (!cls) return false;
    tAutoLock lock(&lock_);
    classes_.emplace(codecType, cls);
    return true;
}

void tAudioCodecRegistry::Clear() {
    tAutoLock lock(&lock_);
    classes_.clear();
}

// Lets a caller page through the types. With types 5, 9 and 12, capacity 1 and skip 1, the loop
// passes 5, stores 9, stops at 12 and answers 1. A skip at or beyond the end answers 0. The lock
// is dropped between calls, so entries added or removed meanwhile shift the pages.
uint32_t tAudioCodecRegistry::Enumerate(uint64_t* types, uint32_t capacity, uint32_t skip) {
    tAutoLock lock(&lock_);
    if (!types || !capacity) return static_cast<uint32_t>(classes_.size());
    uint32_t n = 0, index = 0;
    for (const auto& e : classes_) {
        if (index++ < skip) continue;
        if (n == capacity) break;
        types[n++] = e.first;
    }
    return n;
}

tiAudioDecoder* tAudioCodecRegistry::Create(uint64_t codecType) {
    // FindClass has released the registry lock by the time the class builds the decoder, so
    // construction does not hold up other lookups.
    const tiAudioDecoderClass* cls = FindClass(codecType);
    return cls ? cls->Create() : nullptr;
}

// ---------------------------------------------------------------- decoder

tAudioDecoder::tAudioDecoder(tiEngineClock* clock, tLog* log, tiOutputStreamFactory* streams,
                             tiDecoderPacketObserver* observer)
    : clock_(clock),
      log_(log),
      streams_(streams),
      observer_(observer),
      pool_(&poolLock_, this, kPoolBlock, kPoolBlocksPerChunk),
      defaults_(DefaultParams()),
      hook_(this, 7) {}

tAudioDecoder::~tAudioDecoder() {
    tAutoLock lock(&lock_);
    // The parts go first because their jitter buffers were given the trace file, which has to stay
    // open until none of them can write to it.
    parts_.clear();
    TraceFile_Close(&trace_);
}

// Runs with lock_ held. The header is offered to one part after another until one really takes the
// file; from then on traceHeader_ keeps later parts from writing it again into the same file.
void tAudioDecoder::AttachTrace(tDecoderPart* part) {
    if (!trace_) return;
    const bool header = !traceHeader_;
    if (part->AttachTrace(trace_, header) && header) traceHeader_ = true;
}

bool tAudioDecoder::SetTraceFile(tTraceFileManager* manager, const char* path) {
    tAutoLock lock(&lock_);
    if (manager && path && *path) {
        // An open trace is kept: a different path is not opened, though the answer is true.
        // Changing files takes a closing call first.
        if (trace_) return true;
        traceHeader_ = false;
        if (!TraceFile_Open(&trace_, manager, path)) {
            trace_ = nullptr;
            return false;
        }
        for (auto& e : parts_) AttachTrace(e.second.get());
        return true;
    }
    // Every part lets go of the file before it is closed, so that no jitter buffer is left with a
    // pointer to a closed trace. Clearing traceHeader_ lets the next file get its header.
    for (auto& e : parts_) e.second->AttachTrace(nullptr, false);
    TraceFile_Close(&trace_);
    traceHeader_ = false;
    return true;
}

bool tAudioDecoder::HasTraceFile() {
    tAutoLock lock(&lock_);
    return trace_ != nullptr;
}

void tAudioDecoder::SetPlayoutCallback(const tsPlayoutCallback* callback) {
    tAutoLock lock(&lock_);
    // The record is copied, so the caller's may go away. Null stores an empty record, whose null
    // fn makes the parts skip the call.
    playout_ = callback ? *callback : tsPlayoutCallback{};
}

// Answers a copy, so that fn and its arguments belong together even if another thread sets a new
// callback. A part calls this from within GetSamples, where the same thread already holds lock_,
// so the lock must allow re-entry.
tsPlayoutCallback tAudioDecoder::PlayoutCallback() {
    tAutoLock lock(&lock_);
    return playout_;
}

// The handler runs under lock_ while the map is being walked, so it must not add or remove parts.
// A null handler just gets the count.
uint32_t tAudioDecoder::CollectPartEvents(tiPartEventHandler* handler) {
    tAutoLock lock(&lock_);
    uint32_t n = 0;
    for (auto& e : parts_) {
        const tsPartPendingStatus status = e.second->PendingStatus();
        if (!(status.flags & PENDING_ANY)) continue;
        if (handler) handler->OnPartStatus(e.first, status);
        ++n;
    }
    return n;
}

int tAudioDecoder::GetPartPlayout(RTP_Handle source, tsPartPlayout* out) {
    if (!out) return DEC_BAD_ARGUMENT;
    tAutoLock lock(&lock_);
    auto it = parts_.find(source);
    if (it == parts_.end()) return DEC_NO_PART;
    *out = it->second->Playout();
    return DEC_OK;
}

void tAudioDecoder::OnPeakGrowth(void*, size_t oldPeak, size_t newPeak) {
    // Logs when the peak enters another MiB, not at each growth: 1,000,000 to 1,040,000 stays
    // silent, 1,048,000 to 1,052,000 is logged.
    if ((oldPeak >> 20) != (newPeak >> 20)) DEC_LOG(2, "[TKDec] Pool grow to %lu", static_cast<unsigned long>(newPeak));
}

// Puts descriptor and payload into one block, the payload at the first multiple of 16 after the
// descriptor, so that a single free releases both. Null means a missing payload, a packet too
// large for a block or an exhausted pool.
RTP_PacketDesc* tAudioDecoder::CopyToPool(const RTP_PacketDesc* p) {
    // An empty payload is allowed with a null pointer; a size without a pointer is not.
    if (!p || (p->payloadSize && !p->payload)) return nullptr;
    const size_t head = Round16(sizeof(RTP_PacketDesc));
    const size_t need = head + Round16(p->payloadSize);
    if (need > kPoolBlock) return nullptr;
    void* block = pool_.Alloc(need);
    if (!block) return nullptr;
    uint8_t* data = static_cast<uint8_t*>(tiAllocator::BlockData(block));
    RTP_PacketDesc* copy = reinterpret_cast<RTP_PacketDesc*>(data);
    // Copies the caller's pointers along with the other fields, so each one has to be cleared or
    // redirected before the copy is handed out.
    std::memcpy(copy, p, sizeof(*copy));
    // Only the payload travels; pointers into the caller's buffer go.
    copy->aux = nullptr;
    copy->auxLength = 0;
    copy->header = nullptr;
    copy->extData = nullptr;
    copy->paddingData = nullptr;
    copy->paddingSize = 0;
    copy->payload = data + head;
    if (p->payloadSize) std::memcpy(copy->payload, p->payload, p->payloadSize);
    return copy;
}

void tAudioDecoder::FreePacket(RTP_PacketDesc* packet) {
    // Works back from the data address to its block, so it needs no decoder object. The packet
    // must be one that CopyToPool returned, not a caller's own descriptor.
    if (packet) tiAllocator::FreeBlock(tiAllocator::DataBlock(packet));
}

void tAudioDecoder::Restart() {
    // Stopped twice over: parts and pooled blocks go, then once more.
    for (int pass = 0; pass < 2; ++pass) {
        DEC_LOG(2, "Vocoder thread stopped");
        {
            tAutoLock lock(&lock_);
            // The parts go before the purge because their queues hold pooled packets. Pointers
            // obtained from FindPart end here too. Parameter defaults, registered codecs and the
            // DTMF settings stay.
            parts_.clear();
        }
        pool_.Purge(true);
    }
    DEC_LOG(2, "Vocoder thread started");
}

void tAudioDecoder::ResetAllJitterBuffers() {
    DEC_LOG(3, "Reset all JitterBuffers");
    tAutoLock lock(&lock_);
    // Unlike Restart above, this keeps the parts and their parameters and flushes just their
    // buffers and receive parts.
    for (auto& e : parts_) e.second->Restart(true);
}

// The lock is released on return, so it does not protect the part itself: the caller must see to
// it that neither RemovePart nor Restart runs while the pointer is in use.
tDecoderPart* tAudioDecoder::FindPart(RTP_Handle source) {
    tAutoLock lock(&lock_);
    auto it = parts_.find(source);
    return it != parts_.end() ? it->second.get() : nullptr;
}

bool tAudioDecoder::ResetPartStatistics(RTP_Handle source) {
    tAutoLock lock(&lock_);
    auto it = parts_.find(source);
    if (it == parts_.end()) return false;
    it->second->ResetStatistics();
    return true;
}

bool tAudioDecoder::RegisterCodec(const tiAudioDecoderClass* cls, uint64_t codecType) {
    tLogCallRecord* scope =
        log_ ? log_->CallBegin(2, "Torvik::tDecoder::RegisterCodec(Codec=%d)", static_cast<int>(codecType)) : nullptr;
    int result = DEC_BAD_ARGUMENT;
    // A null class or a type without class bits leaves the result at DEC_BAD_ARGUMENT, the same
    // code a duplicate type gets.
    if (cls && HasCodecClass(codecType)) {
        tAutoLock lock(&lock_);
        result = registry_.Add(cls, codecType) ? DEC_OK : DEC_BAD_ARGUMENT;
    }
    if (log_) {
        log_->SetError(result);
        log_->CallEnd(scope);
    }
    return result == DEC_OK;
}

bool tAudioDecoder::UnregisterCodec(uint64_t codecType) {
    tLogCallRecord* scope =
        log_ ? log_->CallBegin(2, "Torvik::tDecoder::UnregisterCodec(Codec=%d)", static_cast<int>(codecType)) : nullptr;
    int result = DEC_BAD_ARGUMENT;
    if (HasCodecClass(codecType)) {
        tAutoLock lock(&lock_);
        // The entry goes before the restarts, so a part that looks the type up again after its
        // flush no longer finds the class. Parts playing this type are restarted even when there
        // was no entry.
        const bool found = registry_.Remove(codecType);
        for (auto& e : parts_)
            if (e.second->CurrentCodecType() == codecType) e.second->Restart(true);
        result = found ? DEC_OK : DEC_REFUSED;
    }
    if (log_) {
        log_->SetError(result);
        log_->CallEnd(scope);
    }
    return result == DEC_OK;
}

int tAudioDecoder::AddPart(RTP_Handle source, tiArrivalStatsSink* arrival, tiPlayoutStatsSink* playout,
                           uint32_t userValue) {
    tAutoLock lock(&lock_);
    // Adding a source twice keeps the first part; the sinks and the user value of the second call
    // are ignored.
    if (parts_.count(source)) return DEC_OK;
    std::unique_ptr<tDecoderPart> part(
        new (std::nothrow) tDecoderPart(this, source, arrival, playout, userValue, defaults_, inBandSuppress_));
    // The 6 is DEC_NO_BUFFER.
    if (!part) return 6;
    // Brings the new part up to the settings made before it existed. Defaults and the suppress
    // state went in through the constructor, which also asks for the output stream, all under
    // lock_.
    part->SetEventSink(sink_);
    part->SetInBandDetection(inBandDetect_);
    AttachTrace(part.get());
    parts_.emplace(source, std::move(part));
    return DEC_OK;
}

bool tAudioDecoder::RemovePart(RTP_Handle source) {
    tAutoLock lock(&lock_);
    auto it = parts_.find(source);
    if (it == parts_.end()) return false;
    // Detached first, so that tearing down the jitter buffer does not touch the trace file.
    it->second->AttachTrace(nullptr, false);
    parts_.erase(it);
    return true;
}

bool tAudioDecoder::HasPart(RTP_Handle source) {
    tAutoLock lock(&lock_);
    return parts_.count(source) != 0;
}

int tAudioDecoder::GetPartParams(tsDecoderPartParams* params) {
    // The size is checked before any other field is read, since a shorter record would not hold
    // them all.
    if (!params || params->size < 72) return DEC_BAD_ARGUMENT;
    tAutoLock lock(&lock_);
    if (params->flags & PART_ADDRESSED) {
        auto it = parts_.find(params->source);
        if (it == parts_.end()) return DEC_NO_PART;
        it->second->GetParams(params);
        return DEC_OK;
    }
    // The flags say which defaults are wanted; fields not asked for keep what the caller had in
    // them.
    DecoderPartParams_Copy(params, defaults_, params->flags & defaults_.flags);
    return DEC_OK;
}

int tAudioDecoder::SetPartParams(const tsDecoderPartParams* params) {
    if (!params || params->size < 72) return DEC_BAD_ARGUMENT;
    tAutoLock lock(&lock_);
    if (params->flags & PART_ADDRESSED) {
        auto it = parts_.find(params->source);
        if (it == parts_.end()) return DEC_NO_PART;
        it->second->Apply(*params);
        return DEC_OK;
    }
    for (auto& e : parts_) e.second->Apply(*params);
    // The defaults keep the values as given, while a part stores the sizes its jitter buffer
    // settled on, so the two can differ. An addressed call returns above and leaves the defaults
    // untouched.
    DecoderPartParams_Copy(&defaults_, *params, params->flags & PART_ALL);
    return DEC_OK;
}

uint32_t tAudioDecoder::GetPartIds(RTP_Handle* ids, uint32_t capacity) {
    tAutoLock lock(&lock_);
    if (!ids || !capacity) return static_cast<uint32_t>(parts_.size());
    uint32_t n = 0;
    for (auto& e : parts_) {
        if (n == capacity) break;
        ids[n++] = e.first;
    }
    return n;
}

int tAudioDecoder::GetPartStatus(RTP_Handle source, tsDecoderPartStatus* status) {
    if (!status || status->size < 40) return DEC_BAD_ARGUMENT;
    tAutoLock lock(&lock_);
    auto it = parts_.find(source);
    if (it == parts_.end()) return DEC_NO_PART;
    it->second->GetStatus(status);
    return DEC_OK;
}

uint32_t tAudioDecoder::GetSamples(RTP_Handle source, int16_t* buffer, uint32_t count, uint32_t* rateCode) {
    tAutoLock lock(&lock_);
    auto it = parts_.find(source);
    // An unknown source leaves buffer and rateCode unwritten, so the caller must look at the count
    // first.
    if (it == parts_.end()) return 0;
    // lock_ is held through the pull, the audio hook and the playout callback, which keeps the
    // part from being removed halfway.
    return it->second->GetSamples(buffer, count, rateCode, inBandDetect_);
}

void tAudioDecoder::Poll() {
    const uint32_t now = clock_ ? clock_->NowMs() : 0;
    tAutoLock lock(&lock_);
    for (auto& e : parts_) e.second->Poll(now);
}

void tAudioDecoder::SetEventSink(tiDtmfEventSink* sink) {
    tAutoLock lock(&lock_);
    sink_ = sink;
    for (auto& e : parts_) e.second->SetEventSink(sink);
}

int tAudioDecoder::SetInBandDetectionEnabled(bool enabled) {
    tLogCallRecord* scope =
        log_ ? log_->CallBegin(3, "tiDTMFDecoder::SetInBandDetectionEnabled(Enabled=%d)", enabled ? 1 : 0) : nullptr;
    tAutoLock lock(&lock_);
    // Parts are told on a change alone; that is enough because AddPart gives each new part the
    // current state.
    if (enabled != inBandDetect_) {
        inBandDetect_ = enabled;
        for (auto& e : parts_) e.second->SetInBandDetection(enabled);
    }
    if (log_) log_->CallEnd(scope);
    return DEC_OK;
}

int tAudioDecoder::SetInBandSuppressEnabled(bool enabled) {
    tLogCallRecord* scope =
        log_ ? log_->CallBegin(3, "tiDTMFDecoder::SetInBandSuppressEnabled(Enabled=%d)", enabled ? 1 : 0) : nullptr;
    tAutoLock lock(&lock_);
    if (enabled != inBandSuppress_) {
        inBandSuppress_ = enabled;
        for (auto& e : parts_) e.second->SetInBandSuppress(enabled);
    }
    if (log_) log_->CallEnd(scope);
    return DEC_OK;
}

int tAudioDecoder::OnPacket(const RTP_PacketDesc* packet) {
    if (!packet) return DEC_BAD_ARGUMENT;
    // Turned away before the lock and not counted among the drops.
    if (packet->codecType == NRV_STAT) return DEC_CONFERENCE;
    tAutoLock lock(&lock_);
    auto it = parts_.find(packet->source);
    if (it == parts_.end()) {
        ++drops_[DEC_DROP_NO_PART];
        return DEC_NO_PART;
    }
    // Preset so that the drop counter has a valid index even if the part refuses without naming a
    // reason.
    teDecoderDrop reason = DEC_DROP_REFUSED;
    const int result = it->second->OnPacket(packet, &reason);
    if (result != DEC_OK) ++drops_[reason];
    return result;
}
