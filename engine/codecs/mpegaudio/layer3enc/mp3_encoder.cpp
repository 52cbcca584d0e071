// Layer III encoder: configuration, the per-call pipeline, the bit writer
// and the frame formatter with the bit reservoir.
#include "engine/codecs/mpegaudio/layer3enc/mp3_encoder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "engine/codecs/mpeg4audio/tables/codec_tables.h"
#include "engine/codecs/mpegaudio/common/mpa_common.h"
#include "engine/codecs/mpegaudio/layer3enc/mp3_enc_state.h"

namespace {

// Rounds the caller's block up to T's alignment, so a plain byte array will do; the size getters
// add alignof(T) to leave room for the shift. With an alignment of 8, address 0x1003 becomes
// 0x1008.
template <typename T>
T* Aligned(void* block) {
    auto address = reinterpret_cast<uintptr_t>(block);
    return reinterpret_cast<T*>((address + alignof(T) - 1) & ~(uintptr_t(alignof(T)) - 1));
}

constexpr int kRates1[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr int kRates2[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

// Element counts are checked before any entry is read. Band offsets are copied, but the Huffman
// codebooks are kept as pointers and so must outlive the state. False becomes result 4 of Init.
bool TakeTables(Mp3EncState* e, const CodecTableSet* set, int index) {
    if (!set) return false;
    const CodecTableArray* l = set->array("sfb_offset_long_" + std::to_string(index));
    const CodecTableArray* s = set->array("sfb_offset_short_" + std::to_string(index));
    const CodecTableArray* linbits = set->array("linbits");
    const CodecTableArray* blocks = set->array("nr_of_sfb_block");
    if (!l || l->count != 23 || !s || s->count != 14 || !linbits || linbits->count != 32 || !blocks || blocks->count != 72)
        return false;
    for (int b = 0; b < 23; ++b) e->longTable[b] = static_cast<uint16_t>(l->Int(b));
    e->shortTable[0] = 0;
    // Each short band yields three boundaries, one per window, counted in interleaved lines. A
    // band starting at 4 with width 4 gives 3 * 4 + 4 = 16, then 20 and 24.
    for (int b = 0; b < 13; ++b) {
        const int start = s->Int(b), width = s->Int(b + 1) - s->Int(b);
        for (int w = 0; w < 3; ++w) e->shortTable[3 * b + 1 + w] = static_cast<uint16_t>(3 * start + (w + 1) * width);
    }
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 4; ++k) e->partitions[c][k] = static_cast<uint8_t>(blocks->Int(0, static_cast<uint32_t>(c), static_cast<uint32_t>(k)));
    for (int t = 0; t < 32; ++t) {
        e->linbits[t] = static_cast<uint8_t>(linbits->Int(t));
        if (t == 0 || t == 4 || t == 14) continue;
        // Tables 16 to 23 share one codebook and 24 to 31 another, told apart by linbits: t = 19
        // loads codebook 16, t = 30 loads 24. Tables 0, 4 and 14 keep the null pointer from Init's
        // zeroing.
        const int codes = t < 16 ? t : t < 24 ? 16 : 24;
        e->pairs[t] = set->huffman("hcod_l3_" + std::to_string(codes));
        if (!e->pairs[t]) return false;
    }
    e->count1[0] = set->huffman("hcod_l3_count1_a");
    e->count1[1] = set->huffman("hcod_l3_count1_b");
    return e->count1[0] && e->count1[1];
}

}  // namespace

uint32_t Mp3Enc_GetStateSize() { return static_cast<uint32_t>(sizeof(Mp3EncState) + alignof(Mp3EncState)); }
uint32_t Mp3Enc_GetScratchSize() { return static_cast<uint32_t>(sizeof(Mp3EncScratch) + alignof(Mp3EncScratch)); }

// Appends n bits, highest first. A byte is cleared when its first bit arrives, so the buffer needs
// no zeroing between frames; once 4096 bytes are full, further bits are dropped and the count
// stands still.
void Mp3Enc_PutBits(Mp3EncState* e, uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i, ++e->main.bits) {
        const int at = e->main.bits;
        if (at >= 8 * static_cast<int>(sizeof e->main.data)) return;
        if (!(at & 7)) e->main.data[at >> 3] = 0;
        if ((value >> i) & 1) e->main.data[at >> 3] |= static_cast<uint8_t>(0x80 >> (at & 7));
    }
}

int Mp3Enc_Init(void* state, uint32_t sampleRate, uint32_t kbps, int32_t channels, uint32_t lowpassHz, const CodecTableSet* set,
                const CodecTableSet* filterbank) {
    std::memset(state, 0, Mp3Enc_GetStateSize());
    Mp3EncState* e = new (Aligned<Mp3EncState>(state)) Mp3EncState();
    if (channels != 1 && channels != 2) return 1;
    const int s = sampleRate >= 32000 ? 0 : sampleRate >= 16000 ? 1 : 2;
    int sf = -1;
    // Rates halve with each version: 22050 gives s = 1 and matches 44100 >> 1, so sf = 0.
    for (int i = 0; i < 3; ++i)
        if (sampleRate == ((i == 0 ? 44100u : i == 1 ? 48000u : 32000u) >> s)) sf = i;
    if (sf < 0) return 2;
    e->mpeg1 = s == 0;
    e->version = s;
    e->sfIndex = sf;
    e->granules = s == 0 ? 2 : 1;
    e->channels = channels;
    const int* rates = s == 0 ? kRates1 : kRates2;
    for (int i = 14; i >= 1; --i)
        if (static_cast<uint32_t>(rates[i]) == kbps) {
            e->bitrateIndex = i;
            break;
        }
    const int w = sf == 0 ? 441 : sf == 1 ? 480 : 320;
    // 128 kbit/s at 44100 Hz gives 184320 / 441 = 417 bytes and remainder 423, which FormatFrame
    // spreads over the frames as padding bytes.
    const int64_t numerator = int64_t(kbps) * (s == 2 ? 2880 : 1440);
    e->frameBytes = static_cast<int32_t>(numerator / w);
    e->remainderStep = static_cast<int32_t>(numerator - int64_t(e->frameBytes) * w);
    e->remainderReload = w;
    e->paddingAccumulator = w;
    e->headerBytes = s == 0 ? (channels == 1 ? 21 : 36) : (channels == 1 ? 13 : 21);
    const int room = e->frameBytes - e->headerBytes;
    // Two limits meet here: main_data_begin has 9 or 8 bits, hence 511 or 255, and 8 * room holds
    // the unfilled space to eight waiting frames, so that one more still fits the nine queue
    // slots.
    e->reservoirMax = std::max(0, std::min(s == 0 ? 511 : 255, 8 * room));
    // Main data bits per granule, all channels together: 381 free bytes and two granules give
    // 1524.
    const int mean = room > 0 ? (room * 16) >> e->granules : 0;
    if (mean < 32) return 3;
    if (!TakeTables(e, set, (s == 0 ? 6 : s == 1 ? 3 : 0) + sf)) return 4;
    e->meanBits = mean;
    const int perChannel = mean >> (channels - 1);
    int bandwidth;
    if (perChannel > 649) {
        bandwidth = 28;
    } else {
        // Fewer bits per channel narrow the coded range, counted in subbands: 400 bits give 500 >>
        // 5 = 15, less 2 is 13.
        const int estimate = (perChannel + perChannel / 4) >> 5;
        bandwidth = estimate >= 30 ? 28 : estimate < 5 ? 2 : estimate - 2;
    }
    if (lowpassHz > sampleRate / 2) lowpassHz = sampleRate / 2;
    // The 32 subbands span half the sample rate, so 11025 Hz at 44100 limits bandwidth to 16; zero
    // Hz sets no limit.
    if (lowpassHz) bandwidth = std::min<int>(bandwidth, static_cast<int>(std::min<uint64_t>(32, uint64_t(lowpassHz) * 64 / sampleRate)));
    // A subband holds 18 lines and the 8 extra ones reach into the next, hence bandwidth + 1
    // subbands: 13 gives 242 lines in 14 subbands.
    e->codedLines = std::min(512, 18 * bandwidth + 8);
    e->subbands = std::min(32, std::max(2, bandwidth + 1));
    e->header[0] = static_cast<uint16_t>(s == 0 ? 0xFFFB : s == 1 ? 0xFFF3 : 0xFFE3);
    e->header[1] = static_cast<uint16_t>(e->bitrateIndex << 12 | sf << 10 | (channels == 1 ? 3 : 1) << 6);
    Mp3Enc_TakeWindow(e, MpaWindows_Get(filterbank));
    // Set last, so that every early return leaves a state EncodeFrame refuses.
    e->ready = true;
    return 0;
}

// Headers and side information wait in the queue while main data first fills the room of earlier
// frames. Between calls reservoirFill equals the unfilled bytes of the open slot and the queued
// ones together; the copy loop relies on that balance.
int Mp3Enc_FormatFrame(Mp3EncState* e, bool frameComplete, bool flush) {
    const int used = (e->frameBitsUsed + 7) >> 3;
    const int maximum = flush ? 0 : e->reservoirMax;
    int capacity = 0;
    int fill;
    if (frameComplete) {
        // With step 423 and reload 441 the accumulator goes from 441 to 18 (no padding), then to
        // -405, which wraps to 36 and pads that frame by one byte.
        e->paddingAccumulator -= e->remainderStep;
        if (e->paddingAccumulator <= 0) {
            e->paddingAccumulator += e->remainderReload;
            e->padding = 1;
        } else {
            e->padding = 0;
        }
        capacity = ((e->meanBits << e->granules) >> 4) + e->padding;
        Mp3EncFrameSlot& slot = e->queue[(e->head + e->queued) % 9];
        ++e->queued;
        slot.capacity = static_cast<uint16_t>(capacity);
        const uint16_t second = static_cast<uint16_t>((e->header[1] & ~0x230) | e->padding << 9 | (e->midSide ? 2 : 0) << 4);
        slot.header[0] = static_cast<uint8_t>(e->header[0] >> 8);
        slot.header[1] = static_cast<uint8_t>(e->header[0]);
        slot.header[2] = static_cast<uint8_t>(second >> 8);
        slot.header[3] = static_cast<uint8_t>(second);
        // Side information, most significant bit first.
        std::memset(slot.side, 0, sizeof slot.side);
        int bit = 0;
        auto put = [&](uint32_t v, int n) {
            for (int i = n - 1; i >= 0; --i, ++bit)
                if ((v >> i) & 1) slot.side[bit >> 3] |= static_cast<uint8_t>(0x80 >> (bit & 7));
        };
        if (e->mpeg1) {
            // Tells the decoder how many bytes back this frame's main data starts. That is the
            // fill before this frame, so reservoirFill may change only after this point.
            put(static_cast<uint32_t>(e->reservoirFill), 9);
            put(e->channels == 1 ? (e->scfsiByte & 15) : e->scfsiByte, e->channels == 1 ? 9 : 11);
        } else {
            put(static_cast<uint32_t>(e->reservoirFill), 8);
            put(0, e->channels);
        }
        for (int g = 0; g < e->granules; ++g)
            for (int c = 0; c < e->channels; ++c) {
                const Mp3EncGranuleInfo& info = e->info[g][c];
                put(info.part2_3_length, 12);
                put(info.bigEnd / 2u, 9);
                // Taking 2 off scales the decoded lines by 2^(-2/4), about 0.71.
                put(static_cast<uint32_t>(info.global_gain - (e->midSide ? 2 : 0)), 8);
                put(info.scalefac_compress, e->mpeg1 ? 4 : 9);
                // Both branches write 23 bits, so the side information keeps its fixed size: for
                // MPEG-1 stereo 20 + 4 * 59 = 256 bits, the 32 bytes copied below.
                if (info.block_type) {
                    put(1, 1);
                    put(info.block_type, 2);
                    put(0, 1);
                    put(info.table_select[0], 5);
                    put(info.table_select[1], 5);
                    put(0, 9);
                } else {
                    put(0, 1);
                    for (int r = 0; r < 3; ++r) put(info.table_select[r], 5);
                    put(static_cast<uint32_t>(std::max(info.region[0] - 1, 0)), 4);
                    put(static_cast<uint32_t>(std::max(info.region[1] - 1, 0)), 3);
                }
                if (e->mpeg1) put((info.flags >> 2) & 1, 1);
                put((info.flags >> 1) & 1, 1);
                put(info.flags & 1, 1);
            }
        fill = e->reservoirFill - used + capacity;
    } else {
        fill = e->reservoirFill - used;
    }
    int n;
    // Room beyond the limit is used up by zero bytes after the main data. An old fill of 500,
    // capacity 381, used 300 and maximum 511 give 70 stuffing bytes and n = 370.
    if (fill > maximum) {
        const int stuffing = fill - maximum;
        std::memset(e->main.data + used, 0, static_cast<size_t>(std::min<int>(stuffing, static_cast<int>(sizeof e->main.data) - used)));
        n = capacity + e->reservoirFill - maximum;
        e->reservoirFill = maximum;
    } else {
        n = used;
        e->reservoirFill = fill;
    }
    int out = 0, taken = 0;
    do {
        if (e->slotBytesLeft == 0) {
            if (e->queued == 0) break;
            const Mp3EncFrameSlot& slot = e->queue[e->head];
            e->head = (e->head + 1) % 9;
            --e->queued;
            e->slotBytesLeft = slot.capacity;
            std::memcpy(e->output + out, slot.header, 4);
            std::memcpy(e->output + out + 4, slot.side, static_cast<size_t>(e->headerBytes - 4));
            out += e->headerBytes;
        }
        const int k = std::min(e->slotBytesLeft, n);
        Mp3Enc_CopyBytes(e->output + out, e->main.data + taken, k);
        out += k;
        taken += k;
        e->slotBytesLeft -= k;
        n -= k;
        // Without this exit, a flush with frames still queued but no bytes left to copy would
        // repeat without end.
        if (k == 0 && e->slotBytesLeft > 0) break;
    } while (n > 0 || (flush && e->queued > 0));
    return out;
}

// At MPEG-1 rates the first call of each pair returns the output area with count 0 and the second
// formats the frame; at lower rates each call formats one.
const uint8_t* Mp3Enc_EncodeFrame(void* state, void* scratch, const int16_t* pcm0, const int16_t* pcm1, int stride, uint32_t* count) {
    if (count) *count = 0;
    if (!state) return nullptr;
    Mp3EncState* e = Aligned<Mp3EncState>(state);
    if (!e->ready || !scratch) return nullptr;
    Mp3EncScratch* s = Aligned<Mp3EncScratch>(scratch);
    if (e->granuleCounter == 0) e->main.bits = 0;
    Mp3Enc_Analyze(e, s, pcm0, e->channels == 2 ? pcm1 : nullptr, stride, e->granuleCounter);
    // A flush halfway through an MPEG-1 frame codes one more granule, from zero spectra, to
    // complete it. On a frame boundary nothing is coded and FormatFrame just drains the queue.
    if (pcm0 || e->granuleCounter == 1) {
        Mp3Enc_CodeGranule(e, s, e->granuleCounter);
        ++e->granuleCounter;
        if (pcm0 && e->granuleCounter < e->granules) return e->output;
    }
    const int n = Mp3Enc_FormatFrame(e, e->granuleCounter == e->granules, pcm0 == nullptr);
    if (count) *count = static_cast<uint32_t>(n);
    e->granuleCounter = 0;
    e->frameBitsUsed = 0;
    return e->output;
}
