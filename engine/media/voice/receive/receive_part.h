#pragma once
// The decoding end of one jitter buffer: the speech decoder of the codec type
// being played, decoder switches when that type changes, concealment (the
// decoder's own or G.711 concealment) and comfort noise for codecs without
// silence handling of their own. Log lines carry "Part[%lu]".

#include <cstdint>
#include <memory>

#include "engine/media/audio/plc/g711_plc.h"
#include "engine/media/voice/codecs/audio_codec.h"
#include "engine/media/voice/jitter/receive_part.h"

class tLog;
class tComfortNoiseGenerator;
class tiArrivalStatsSink;

// Where the receive part finds the decoder class and name of a codec type.
class tiDecoderFactory {
public:
    virtual const tiAudioDecoderClass* FindClass(uint64_t codecType) = 0;
    virtual const char* GetName(uint64_t codecType) = 0;

protected:
    virtual ~tiDecoderFactory() = default;
};

// The factory over the built-in codec table.
class tCodecTableDecoderFactory : public tiDecoderFactory {
public:
    const tiAudioDecoderClass* FindClass(uint64_t codecType) override;
    const char* GetName(uint64_t codecType) override;
    static tCodecTableDecoderFactory* Instance();
};

// What GetExtension answers for decoders that rebuild audio from the packets
// that follow a loss.
class tiLookAheadDecoder {
public:
    virtual uint32_t LookAheadTicks() = 0;
    // payloads[i] null where the packet is missing; answers bytes written.
    virtual uint32_t DecodeLookAhead(int16_t* output, uint32_t capacity, const uint8_t* const* payloads,
                                     const uint32_t* sizes, uint32_t count) = 0;

protected:
    virtual ~tiLookAheadDecoder() = default;
};

class tReceivePart : public tiJitterReceivePart {
public:
    tReceivePart(unsigned long sourceId, tLog* log, tiDecoderFactory* factory, tiArrivalStatsSink* stats,
                 uint32_t userValue);
    ~tReceivePart() override;
    tReceivePart(const tReceivePart&) = delete;
    tReceivePart& operator=(const tReceivePart&) = delete;

    bool HasDecoder() override { return holder_ != nullptr; }
    uint32_t Decode(const RTP_PacketDesc* packet, int16_t* output, uint32_t framesToSkip, int* kind) override;
    uint32_t DecodeLookAhead(const RTP_PacketDesc* const* packets, uint32_t count, int16_t* output) override;
    uint32_t GetSampleRateCode() override;
    uint32_t FrameTicks() override;
    uint32_t FramesPerPacket() override;
    bool HasLookAhead() override { return LookAhead() != nullptr; }
    uint32_t LookAheadTicks() override;
    uint32_t BitrateIndex() override;
    uint64_t CodecType() override { return codecType_; }
    const char* CodecName() override;
    void Reset() override;
    bool SetPlcEnabled(bool enabled) override;

    bool SetCNState(bool enabled);
    uint32_t DecodedFrameBytes();
    uint8_t PayloadType() const { return payloadType_; }
    bool ExternalCngNeeded() const { return externalCng_; }
    bool ComfortNoiseActive() const { return cnActive_; }
    bool PlcEnabled() const { return holder_ && holder_->plcEnabled; }
    bool UsesG711Plc() const { return holder_ && holder_->g711Plc; }
    uint32_t PlcBlockSize() const { return holder_ ? holder_->blockSize : 0; }
    uint32_t UserValue() const { return userValue_; }
    // Silence descriptions refused (empty, or a level outside 0-127).
    uint32_t BadSilenceDescriptions() const { return badSids_; }
    // Payloads the current decoder refused, all reasons together.
    uint32_t DecoderDrops() const;

private:
    struct Holder {
        tiAudioDecoder* decoder = nullptr;
        const tiAudioDecoderClass* cls = nullptr;
        bool plcEnabled = true, g711Plc = false, wideband = false;
        uint32_t lastSize = 0;
        uint32_t blockSize = 0;
        G711Plc_State plc;
        ~Holder();
    };

    std::unique_ptr<Holder> MakeHolder(uint64_t codecType);
    void SwitchCodec(const RTP_PacketDesc* packet);
    uint32_t HolderDecode(const uint8_t* payload, uint32_t size, bool conceal, uint32_t framesToSkip,
                          int16_t* output);
    bool ChooseBlockSize();
    uint32_t PlcFrameSamples() const;
    void ResetComfortNoise();
    void LogMode(int mode);
    tiLookAheadDecoder* LookAhead();
    uint32_t RateHz();

    unsigned long id_;
    tLog* log_;
    tiDecoderFactory* factory_;
    tiArrivalStatsSink* stats_;
    uint32_t userValue_;
    std::unique_ptr<Holder> holder_;
    uint64_t codecType_ = 0;
    uint8_t payloadType_ = 255;
    bool externalCng_ = false, cnEnabled_ = true, cnActive_ = false;
    std::unique_ptr<tComfortNoiseGenerator> cng_;
    int cnMode_ = 0;
    uint32_t concealedSince_ = 0, ticksSinceCn_ = 0;
    uint32_t badSids_ = 0;
};
