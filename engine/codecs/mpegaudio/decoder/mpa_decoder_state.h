#pragma once
// The decoder's state record and the pieces that share it.

#include <cstdint>

#include "engine/codecs/mpegaudio/decoder/mpa_decoder.h"

struct MpaWindows;
struct CodecHuffmanCodebook;

// Header words: fields by the standard's bit positions.
namespace mpa_header {
inline int Version(uint32_t h) { return (h >> 19) & 3; }  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
inline int Layer(uint32_t h) { return 4 - static_cast<int>((h >> 17) & 3); }
inline bool Protected(uint32_t h) { return ((h >> 16) & 1) == 0; }
inline int BitrateIndex(uint32_t h) { return (h >> 12) & 15; }
inline int SamplingIndex(uint32_t h) { return (h >> 10) & 3; }
inline int Padding(uint32_t h) { return (h >> 9) & 1; }
inline int Mode(uint32_t h) { return (h >> 6) & 3; }
inline int ModeExtension(uint32_t h) { return (h >> 4) & 3; }
bool MpaHdr_IsValid(uint32_t h);
bool MpaHdr_IsCompatible(uint32_t h, uint32_t previous);
int MpaHdr_Bitrate(uint32_t h);
int MpaHdr_SampleRate(uint32_t h);
// Frame length in bytes; freeLength (without padding) for free format.
int MpaHdr_FrameBytes(uint32_t h, int freeLength);
// The header, its CRC word and, for layer III, the side information.
int MpaHdr_HeaderBytes(uint32_t h);
int MpaHdr_SamplesPerFrame(uint32_t h);
}  // namespace mpa_header

constexpr int kMpaInputBytes = 4608;
constexpr int kMpaFreeFormatMax = 2017;
constexpr int kMpaReservoirBytes = 4096;

// Layer III tables taken from the mpeg-layer3 set at Init.
// Sets n 32-bit words to zero.
inline void MpaDec_ZeroWords(int32_t* p, int n) {
    for (int i = 0; i < n; ++i) p[i] = 0;
}

// Reads bits of one frame; past its end it gives zeros and counts on.
struct MpaBitReader {
    const uint8_t* data;
    int bits;  // frame length in bits
    int position;
};

inline uint32_t MpaBits_Read(MpaBitReader* r, int n) {
    uint32_t v = 0;
    while (n > 0) {
        if (r->position >= r->bits) {  // zeros past the end
            v <<= n;
            r->position += n;
            return v;
        }
        const int offset = r->position & 7;
        const int take = n < 8 - offset ? n : 8 - offset;
        const uint32_t byte = r->data[r->position >> 3];
        v = (v << take) | ((byte >> (8 - offset - take)) & ((1u << take) - 1));
        r->position += take;
        n -= take;
    }
    return v;
}

// Negative after an overrun.
inline int MpaBits_BitsToFrameEnd(const MpaBitReader* r) { return r->bits - r->position; }

constexpr int kMpaHuffmanPool = 16384;

struct MpaLayer3Tables {
    const CodecHuffmanCodebook* pairs[32];  // null: the table decodes to zeros
    const CodecHuffmanCodebook* count1[2];
    // Lookups of the codebooks (see mpa_layer3.cpp): offsets into huffman
    // (-1 for a pair table without codes) and first-level widths.
    int32_t pairStart[32];
    uint8_t pairWidth[32];
    int32_t count1Start[2];
    uint8_t count1Width[2];
    uint32_t huffman[kMpaHuffmanPool];
    uint8_t size[32];     // values 0 .. size - 1 (15 an escape when linbits)
    uint8_t linbits[32];
    uint16_t longWidths[9][22];   // in pairs of lines, by band-table index
    uint16_t shortWidths[9][13];
    uint8_t partitions[6][3][4]; // lower rates: rows by scalefac_compress range
};

// Side information of one granule and channel.
struct MpaGranuleInfo {
    uint16_t part2_3_length;
    uint16_t big_values;
    uint16_t scalefac_compress;
    uint8_t global_gain;
    uint8_t block_type;
    uint8_t mixed_block_flag;
    uint8_t long_bands;     // 22, 0, or 8 / 6 (mixed)
    uint8_t short_entries;  // 0, 39 or 30
    uint8_t table_select[3];
    uint8_t region_count[3];
    uint16_t subblock_gain;  // window 0 in the top 3 bits
    uint8_t flags;           // bit 2 preflag, bit 1 scalefac_scale, bit 0 count1table_select
    uint8_t scfsi;
};

struct MpaLayer3State {
    bool enabled;
    MpaLayer3Tables tables;
    int32_t bandTable;  // index the lists hold; 255 none
    // Band lists in pairs of lines, closed by 0: long, short (each short
    // band three times), mixed.
    uint16_t longList[23];
    uint16_t shortList[40];
    uint16_t mixedList[40];
    // Main data of earlier frames; the newest byte last.
    uint8_t reservoir[kMpaReservoirBytes];
    int32_t reservoirFill;
    MpaGranuleInfo granules[4];
    uint8_t store[2][39];
    int32_t spectrum[2][576];
    int32_t overlap[2][32][18];
    int32_t nz[2];  // lines up to the end of the coded region, last granule
};

// Input: bytes [start, fill) of buffer are not consumed yet.
struct MpaDecInput {
    uint8_t buffer[kMpaInputBytes];
    int32_t start;
    int32_t fill;
};

struct MpaDecState {
    MpaDecReadFn read;
    MpaDecSpectrumHook hook;
    void* user;
    const MpaWindows* windows;
    MpaDecInput in;
    uint32_t header;      // last accepted header; 0 none
    int32_t freeLength;   // measured free-format length without padding; 0 unknown
    int32_t continuity;   // 0: the next decoded frame follows a loss of synchronisation
    // Output.
    int16_t pcm[1152][2];
    int32_t pcmFrames;
    int32_t pcmRead;
    // Subband samples of the frame, [channel][subband][slot], 2^25 = 1.0.
    int32_t subbands[2][32][36];
    // Synthesis: per channel the last 16 matrix vectors, newest at ring.
    float v[2][16][64];
    int32_t ring;
    MpaLayer3State layer3;
};

// Decodes the layer I or II frame at data (length bytes, header h) into
// subbands; returns the slots decoded (12 or 36), or -3 when its data overran
// the frame.
int MpaDec_DecodeLayer12(MpaDecState* d, uint32_t h, const uint8_t* data, int length);

// Takes the layer III tables from set; false (layer III frames skipped)
// when set is null or its tables do not fit together.
bool MpaDec_Layer3Setup(MpaLayer3State* s, const CodecTableSet* set);

// Decodes the layer III frame at data into subbands: the slots decoded (36
// or 18), -1 when the bit reservoir lacks main_data_begin bytes (no output;
// the frame's main data is kept), -3 for invalid side information or data
// beyond the frame's reach.
int MpaDec_DecodeLayer3(MpaDecState* d, uint32_t h, const uint8_t* data, int length);

// |value|^(4/3) * 2^(gain / 4) on the 2^25 scale (gain in quarter steps,
// scale factors and global gain together); linbits: the table has them, so
// values from 15 on take the large-value path.
int32_t MpaDec_Layer3Magnitude(int value, bool linbits, int gain);

// Clears the layer III overlap (a muted frame).
void MpaDec_Layer3Mute(MpaDecState* d);

// Synthesises slots time slots of the subband samples into d->pcm (channel 1
// only when stereo; the caller copies left to right for single channel).
void MpaDec_Synthesis(MpaDecState* d, int slots, bool stereo);
