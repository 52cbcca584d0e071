#pragma once
// What the jitter buffer needs of the decoding end behind it: the speech
// decoder of the current codec type, its concealment and comfort noise.
// The receive part of the audio channel decoder implements it.

#include <cstdint>

struct RTP_PacketDesc;

class tiJitterReceivePart {
public:
    enum Kind { kDecoded = 0, kConcealed = 1, kComfortNoise = 2, kRebuilt = 3 };
    enum { kMaxSamples = 7680, kMaxBytes = 15360 };

    virtual bool HasDecoder() = 0;
    // packet null: conceal. Output room: kMaxSamples. Answers bytes and the kind.
    virtual uint32_t Decode(const RTP_PacketDesc* packet, int16_t* output, uint32_t framesToSkip, int* kind) = 0;
    // Rebuilds audio from up to 8 following packets (null where missing).
    virtual uint32_t DecodeLookAhead(const RTP_PacketDesc* const* packets, uint32_t count, int16_t* output) = 0;
    // Sample-rate code of the decoder (4 without one).
    virtual uint32_t GetSampleRateCode() = 0;
    // Ticks of one decoded packet, and decoder frames in it.
    virtual uint32_t FrameTicks() = 0;
    virtual uint32_t FramesPerPacket() = 0;
    virtual bool HasLookAhead() = 0;
    virtual uint32_t LookAheadTicks() = 0;
    virtual uint32_t BitrateIndex() = 0;
    virtual uint64_t CodecType() = 0;
    virtual const char* CodecName() = 0;
    // Decoder and comfort-noise state back to their start.
    virtual void Reset() = 0;
    // False without a decoder.
    virtual bool SetPlcEnabled(bool enabled) = 0;

protected:
    virtual ~tiJitterReceivePart() = default;
};
