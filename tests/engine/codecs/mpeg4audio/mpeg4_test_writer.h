#pragma once
// Test-only writers of the bit fields the MPEG-4 audio configuration and
// transport readers take: a big-endian bit writer and the few structures
// the tests build from it.

#include <cstdint>
#include <vector>

#include "engine/codecs/mpeg4audio/aac_ics.h"

namespace mpeg4_test {

// A scale-factor band table of numSwb bands of one width.
inline AacBandTable UniformBands(int numSwb, int width, bool longWindow) {
    AacBandTable t{};
    for (int b = 0; b < numSwb; ++b) {
        t.widths[b] = static_cast<uint8_t>(width);
        t.offsets[b] = static_cast<uint16_t>((b + 1) * width);
    }
    t.numSwb = static_cast<uint8_t>(numSwb);
    t.longWindow = longWindow;
    t.windowLength = static_cast<uint16_t>(longWindow ? 1024 : 128);
    return t;
}

class BitWriter {
public:
    // The low `bits` bits of value, most significant first; above 64, zeros.
    BitWriter& Put(uint64_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) PutBit(i < 64 ? (value >> i) & 1 : 0);
        return *this;
    }
    BitWriter& PutBit(uint64_t bit) {
        if (m_bits % 8 == 0) m_bytes.push_back(0);
        if (bit) m_bytes.back() |= static_cast<uint8_t>(0x80 >> (m_bits % 8));
        ++m_bits;
        return *this;
    }
    // Zero bits up to a byte boundary counted from bit position `from`.
    BitWriter& Align(size_t from = 0) {
        while ((m_bits - from) % 8) PutBit(0);
        return *this;
    }
    BitWriter& Append(const std::vector<uint8_t>& bytes) {
        for (uint8_t b : bytes) Put(b, 8);
        return *this;
    }
    size_t bits() const { return m_bits; }
    const std::vector<uint8_t>& bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_bits = 0;
};

// A program config element of `singles` single-channel elements, `pairs`
// channel pairs in front and `lfe` LFE elements, with a comment of
// `comment` bytes; byte alignment counts from bit position `alignFrom`.
inline void WriteProgramConfig(BitWriter& w, int profile, int samplingIndex, int singles, int pairs, int lfe,
                               int comment = 0, size_t alignFrom = 0) {
    w.Put(0, 4).Put(profile, 2).Put(samplingIndex, 4);
    w.Put(singles + pairs, 4).Put(0, 4).Put(0, 4).Put(lfe, 2).Put(0, 3).Put(0, 4);
    w.Put(0, 1).Put(0, 1).Put(0, 1);  // no mixdowns
    for (int i = 0; i < singles; ++i) w.Put(0, 1).Put(i, 4);
    for (int i = 0; i < pairs; ++i) w.Put(1, 1).Put(i, 4);
    for (int i = 0; i < lfe; ++i) w.Put(i, 4);
    w.Align(alignFrom).Put(comment, 8);
    for (int i = 0; i < comment; ++i) w.Put('c', 8);
}

// An AAC AudioSpecificConfig with GASpecificConfig (no core coder, no
// extension); channelConfig 0 needs a program config element after it.
inline void WriteAacConfig(BitWriter& w, int objectType, int samplingIndex, int channelConfig) {
    w.Put(objectType, 5).Put(samplingIndex, 4).Put(channelConfig, 4).Put(0, 3);
}

// The 56-bit ADTS header with its block positions and CRC when
// protectionAbsent is 0 (all zero: the readers skip them).
inline void WriteAdtsHeader(BitWriter& w, int profile, int samplingIndex, int channelConfig, int frameLength,
                            int protectionAbsent = 1, int rawBlocks = 1) {
    w.Put(0xFFF, 12).Put(0, 1).Put(0, 2).Put(protectionAbsent, 1);
    w.Put(profile, 2).Put(samplingIndex, 4).Put(0, 1).Put(channelConfig, 3).Put(0, 2);
    w.Put(0, 2).Put(frameLength, 13).Put(0x7FF, 11).Put(rawBlocks - 1, 2);
    if (!protectionAbsent) w.Put(0, 16 * rawBlocks);
}

// A whole ADTS frame: header, then `payload` bytes of 0x21.
inline std::vector<uint8_t> AdtsFrame(int profile, int samplingIndex, int channelConfig, int payload,
                                      int protectionAbsent = 1, int rawBlocks = 1) {
    BitWriter w;
    const int header = protectionAbsent ? 7 : 7 + 2 * rawBlocks;
    WriteAdtsHeader(w, profile, samplingIndex, channelConfig, header + payload, protectionAbsent, rawBlocks);
    for (int i = 0; i < payload; ++i) w.Put(0x21, 8);
    return w.bytes();
}

// LOAS frame around an AudioMuxElement's bits: syncword, audioMuxLengthBytes.
inline std::vector<uint8_t> LoasFrame(const BitWriter& element) {
    BitWriter w;
    w.Put(0x2B7, 11).Put(static_cast<uint32_t>(element.bytes().size()), 13).Append(element.bytes());
    return w.bytes();
}

inline void LatmValue(BitWriter& w, uint32_t value, int bytes) {
    w.Put(bytes - 1, 2);
    for (int i = bytes - 1; i >= 0; --i) w.Put((value >> (8 * i)) & 0xFF, 8);
}

inline std::vector<uint8_t> Join(std::vector<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace mpeg4_test
