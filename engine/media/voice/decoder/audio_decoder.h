#pragma once
// The receiving half of an audio channel: received RTP packets sorted by
// source into parts, each with its jitter buffer, receive part and DTMF
// receiver; the decoder registry by codec type; the packet buffer pool.

#include <cstdint>
#include <map>
#include <memory>

#include "engine/base/system/lock_object.h"
#include "engine/base/containers/memory_pool.h"
#include "engine/media/audio/hooks/audio_hook_point.h"
#include "engine/media/rtp/rtp_multisession.h"
#include "engine/media/voice/dtmf/dtmf_receiver.h"
#include "engine/media/voice/receive/receive_part.h"

class tLog;
class tiEngineClock;
class tiArrivalStatsSink;
class tiPlayoutStatsSink;
class tDecoderPart;
class tTraceFile;
class tTraceFileManager;
struct RTP_PacketDesc;
struct tsPartPendingStatus;
struct tsPartPlayout;

// Part parameters; size at least 72.
struct tsDecoderPartParams {
    uint32_t size;
    uint32_t flags;  // PART_* bits
    RTP_Handle source;
    uint32_t minSize, maxSize;  // ms
    uint8_t keepTimeScale, concealment, comfortNoise, outputFlag;
    void* outputValue[3];
    float gain[2];
    uint32_t reserved;
};
static_assert(sizeof(tsDecoderPartParams) >= 72, "part parameter record is 72 bytes or more");

enum {
    PART_ADDRESSED = 0x1, PART_MIN_SIZE = 0x2, PART_MAX_SIZE = 0x4, PART_KEEP_TIME_SCALE = 0x8,
    PART_CONCEALMENT = 0x10, PART_COMFORT_NOISE = 0x20, PART_OUTPUT_1 = 0x40, PART_OUTPUT_2 = 0x80,
    PART_OUTPUT_3 = 0x100, PART_OUTPUT_FLAG = 0x200, PART_GAIN_1 = 0x400, PART_GAIN_2 = 0x800,
    PART_ALL = 0xFFE,
};

// Copies the fields named in flags (PART_MIN_SIZE ... PART_GAIN_2).
void DecoderPartParams_Copy(tsDecoderPartParams* to, const tsDecoderPartParams& from, uint32_t flags);

// Part status; size at least 40.
struct tsDecoderPartStatus {
    uint32_t size;
    uint32_t callerWord;
    uint32_t marker;  // 255
    uint32_t codecType;
    uint32_t payloadType;
    uint32_t msSinceArrival;
    uint32_t lastPlayedTimestamp;
    uint32_t bufferedTicks;
    uint32_t decodeTimeMs;
    uint32_t reserved;
};

// What a part tells its output stream; the mask names the fields meant.
struct tsOutputStreamRecord {
    uint32_t mask;  // STREAM_* bits
    uint32_t word;
    void* value[3];
    uint8_t flag;
    float gain[2];
};
enum {
    STREAM_VALUE_1 = 0x4, STREAM_VALUE_2 = 0x8, STREAM_VALUE_3 = 0x10, STREAM_GAIN_1 = 0x20, STREAM_GAIN_2 = 0x40,
    STREAM_FLAG = 0x100, STREAM_CREATE_MASK = 0x17d, STREAM_CREATE_WORD = 4, STREAM_KIND_PART = 0x20002,
};

class tiOutputStream {
public:
    virtual void Release() = 0;
    virtual void Change(const tsOutputStreamRecord* record) = 0;

protected:
    virtual ~tiOutputStream() = default;
};

// Makes the output stream of each new part; the streams are the caller's.
class tiOutputStreamFactory {
public:
    virtual tiOutputStream* CreateStream(uint32_t kind, const tsOutputStreamRecord* record, tDecoderPart* part) = 0;

protected:
    virtual ~tiOutputStreamFactory() = default;
};

// Sees packets the jitter buffer rebuilt from FEC.
class tiDecoderPacketObserver {
public:
    // False keeps the rebuilt packet out.
    virtual bool Accept(const RTP_PacketDesc* packet) = 0;
    virtual void Recovered(const RTP_PacketDesc* packet) = 0;

protected:
    virtual ~tiDecoderPacketObserver() = default;
};

// Told the playout position of a part after every pull: the RTP timestamp
// and NTP time (32.32, 0 when unknown) being heard, offset ms earlier.
typedef void (*tPlayoutCallbackFn)(void* user, void* arg, RTP_Handle source, uint32_t timestamp, uint32_t clockRate,
                                   uint32_t ntpHigh, uint32_t ntpLow);
struct tsPlayoutCallback {
    tPlayoutCallbackFn fn;
    void* user;
    void* arg;
    int32_t offsetMs;
};

class tiPartEventHandler {
public:
    virtual void OnPartStatus(RTP_Handle source, const tsPartPendingStatus& status) = 0;

protected:
    virtual ~tiPartEventHandler() = default;
};

// Result codes of the packet path and the control operations.
enum { DEC_OK = 0, DEC_REFUSED = 1, DEC_BAD_ARGUMENT = 3, DEC_NO_BUFFER = 6, DEC_CONFERENCE = 14, DEC_NO_PART = 16 };

// Why a packet did not reach a jitter buffer.
enum teDecoderDrop {
    DEC_DROP_NO_PART = 0, DEC_DROP_NOT_AUDIO, DEC_DROP_NO_BUFFER, DEC_DROP_REFUSED, DEC_DROP_EVENTS, DEC_DROP_REASONS
};

// The decoder classes by codec type: the codec table's, and those registered.
class tAudioCodecRegistry : public tiDecoderFactory {
public:
    tAudioCodecRegistry();
    const tiAudioDecoderClass* FindClass(uint64_t codecType) override;
    // "" for a type without a class.
    const char* GetName(uint64_t codecType) override;
    // False when the type has an entry already.
    bool Add(const tiAudioDecoderClass* cls, uint64_t codecType);
    bool Remove(uint64_t codecType);

    // False for type 0; an entry already there stays and answers true. No
    // class: the codec table's built-in one, false when it has none.
    bool RegisterCodec(uint64_t codecType, const tiAudioDecoderClass* cls);
    bool UnregisterCodec(uint64_t codecType) { return Remove(codecType); }
    void Clear();
    // Without an array (or capacity 0): the number of entries. Else up to
    // capacity types in ascending order after the first skip; answers how many.
    uint32_t Enumerate(uint64_t* types, uint32_t capacity, uint32_t skip);
    // A new decoder of the type's class, or null.
    tiAudioDecoder* Create(uint64_t codecType);

private:
    tCriticalSection lock_;
    std::map<uint64_t, const tiAudioDecoderClass*> classes_;
};

class tAudioDecoder : private tiGrowthListener {
public:
    tAudioDecoder(tiEngineClock* clock, tLog* log, tiOutputStreamFactory* streams = nullptr,
                  tiDecoderPacketObserver* observer = nullptr);
    ~tAudioDecoder();
    tAudioDecoder(const tAudioDecoder&) = delete;
    tAudioDecoder& operator=(const tAudioDecoder&) = delete;

    void Restart();
    void ResetAllJitterBuffers();
    // The part is the decoder's; valid until RemovePart.
    tDecoderPart* FindPart(RTP_Handle source);
    bool ResetPartStatistics(RTP_Handle source);
    bool RegisterCodec(const tiAudioDecoderClass* cls, uint64_t codecType);
    bool UnregisterCodec(uint64_t codecType);
    tAudioCodecRegistry* GetCodecRegistry() { return &registry_; }
    // The decoder-side audio hook point (id 7).
    tAudioHookPoint* GetHookPoint() { return &hook_; }
    // Trace of every part's jitter buffer; no manager or an empty path
    // closes it. False when the file could not be opened.
    bool SetTraceFile(tTraceFileManager* manager, const char* path);
    bool HasTraceFile();
    void SetPlayoutCallback(const tsPlayoutCallback* callback);
    tsPlayoutCallback PlayoutCallback();
    // Each part with a pending status goes to the handler; answers the count.
    uint32_t CollectPartEvents(tiPartEventHandler* handler);
    int GetPartPlayout(RTP_Handle source, tsPartPlayout* out);

    int AddPart(RTP_Handle source, tiArrivalStatsSink* arrival, tiPlayoutStatsSink* playout, uint32_t userValue);
    bool RemovePart(RTP_Handle source);
    bool HasPart(RTP_Handle source);
    int GetPartParams(tsDecoderPartParams* params);
    int SetPartParams(const tsDecoderPartParams* params);
    uint32_t GetPartIds(RTP_Handle* ids, uint32_t capacity);
    int GetPartStatus(RTP_Handle source, tsDecoderPartStatus* status);
    // Decoded PCM of one source (silence for a part with nothing to play);
    // count samples, 0 for an unknown source.
    uint32_t GetSamples(RTP_Handle source, int16_t* buffer, uint32_t count, uint32_t* rateCode);

    // DTMF receiving.
    void Poll();
    void SetEventSink(tiDtmfEventSink* sink);
    bool IsInBandDetectionEnabled() const { return inBandDetect_; }
    int SetInBandDetectionEnabled(bool enabled);
    bool IsInBandSuppressEnabled() const { return inBandSuppress_; }
    int SetInBandSuppressEnabled(bool enabled);

    // Packet input: DEC_* result. The packet stays the caller's.
    int OnPacket(const RTP_PacketDesc* packet);
    uint32_t Dropped(teDecoderDrop reason) const { return reason < DEC_DROP_REASONS ? drops_[reason] : 0; }

    tiEngineClock* Clock() const { return clock_; }
    tLog* Log() const { return log_; }
    tiOutputStreamFactory* Streams() const { return streams_; }
    tiDecoderPacketObserver* Observer() const { return observer_; }
    // A pool copy of a packet (payload and descriptor), or null.
    RTP_PacketDesc* CopyToPool(const RTP_PacketDesc* packet);
    static void FreePacket(RTP_PacketDesc* packet);

private:
    void OnPeakGrowth(void* source, size_t oldPeak, size_t newPeak) override;
    void ApplyToPart(tDecoderPart* part, const tsDecoderPartParams& params);

    void AttachTrace(tDecoderPart* part);

    tiEngineClock* clock_;
    tLog* log_;
    tiOutputStreamFactory* streams_;
    tiDecoderPacketObserver* observer_;
    tCriticalSection lock_;
    tCriticalSection poolLock_;
    tBlockPool pool_;
    tAudioCodecRegistry registry_;
    std::map<RTP_Handle, std::unique_ptr<tDecoderPart>> parts_;
    tsDecoderPartParams defaults_;
    tiDtmfEventSink* sink_ = nullptr;
    bool inBandDetect_ = false, inBandSuppress_ = false;
    uint32_t drops_[DEC_DROP_REASONS] = {};
    tAudioHookPoint hook_;
    tsPlayoutCallback playout_ = {};
    tTraceFile* trace_ = nullptr;
    bool traceHeader_ = false;
};
