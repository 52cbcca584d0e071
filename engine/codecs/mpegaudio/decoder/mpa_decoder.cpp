// Frame driver: input buffering, header search and free-format lengths,
// output hand-out.
#include "engine/codecs/mpegaudio/decoder/mpa_decoder.h"

#include <cstring>
#include <new>

#include "engine/codecs/mpegaudio/common/mpa_common.h"
#include "engine/codecs/mpegaudio/decoder/mpa_decoder_state.h"

namespace mpa_header {

bool MpaHdr_IsValid(uint32_t h) {
    if (SamplingIndex(h) == 3 || BitrateIndex(h) == 15 || ((h >> 17) & 3) == 0) return false;
    if ((h >> 20) == 0xFFF) return true;
    return (h >> 17) == 0x7FF1;  // MPEG-2.5, layer III only
}

bool MpaHdr_IsCompatible(uint32_t h, uint32_t p) {
    return (h >> 17) == (p >> 17) && SamplingIndex(h) == SamplingIndex(p) &&
           (BitrateIndex(h) == 0) == (BitrateIndex(p) == 0);
}

int MpaHdr_Bitrate(uint32_t h) { return MpaTable_Bitrate(Version(h) == 3 ? 1 : 0, Layer(h), BitrateIndex(h)); }

int MpaHdr_SampleRate(uint32_t h) { return MpaTable_SampleRate(Version(h), SamplingIndex(h)); }

int MpaHdr_FrameBytes(uint32_t h, int freeLength) {
    const int layer = Layer(h);
    const int pad = Padding(h) * (layer == 1 ? 4 : 1);
    const int rate = MpaHdr_SampleRate(h);
    const int kbps = MpaHdr_Bitrate(h);
    if (kbps == 0) return freeLength + pad;
    if (layer == 1) return 4 * (12000 * kbps / rate) + pad;
    if (layer == 3 && Version(h) != 3) return 72000 * kbps / rate + pad;
    return 144000 * kbps / rate + pad;
}

int MpaHdr_HeaderBytes(uint32_t h) {
    int bytes = 4 + (Protected(h) ? 2 : 0);
    if (Layer(h) == 3) {
        const bool single = Mode(h) == 3;
        bytes += Version(h) == 3 ? (single ? 17 : 32) : (single ? 9 : 17);
    }
    return bytes;
}

int MpaHdr_SamplesPerFrame(uint32_t h) {
    if (Layer(h) == 1) return 384;
    if (Layer(h) == 3 && Version(h) != 3) return 576;
    return 1152;
}

}  // namespace mpa_header

namespace {

using namespace mpa_header;

MpaDecState* Decoder(void* state) {
    auto address = reinterpret_cast<uintptr_t>(state);
    return reinterpret_cast<MpaDecState*>((address + alignof(MpaDecState) - 1) & ~(uintptr_t(alignof(MpaDecState)) - 1));
}

uint32_t HeaderAt(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Makes at least need bytes from start available; false when the callback
// has nothing more for now.
bool MpaBits_Ensure(MpaDecState* d, int need) {
    if (need > kMpaInputBytes) return false;
    while (d->in.fill - d->in.start < need) {
        if (d->in.start > 0) {
            std::memmove(d->in.buffer, d->in.buffer + d->in.start, d->in.fill - d->in.start);
            d->in.fill -= d->in.start;
            d->in.start = 0;
        }
        const int room = kMpaInputBytes - d->in.fill;
        const int k = d->read(d->in.buffer + d->in.fill, room, d->user);
        if (k <= 0) return false;
        d->in.fill += k > room ? room : k;
    }
    return true;
}

enum class Step { kFrame, kSkipped, kWait };

void LoseSync(MpaDecState* d) {
    if (d->header) {
        d->continuity = 0;
        d->layer3.reservoirFill = 0;  // main data of earlier frames no longer follows
    }
    d->header = 0;
    d->freeLength = 0;
}

// Free format: the distance to the next compatible header of the same kind.
// 0 when none lies within reach (after enough input), -1 to wait for input.
int MeasureFreeFormat(MpaDecState* d, uint32_t h) {
    const int pad = Padding(h) * (Layer(h) == 1 ? 4 : 1);
    const int reach = kMpaFreeFormatMax + 4 + 4;
    for (int distance = 21 + pad;; ++distance) {
        if (!MpaBits_Ensure(d, distance + 4)) return d->in.fill - d->in.start >= reach ? 0 : -1;
        if (distance > kMpaFreeFormatMax + 4) return 0;
        const uint32_t next = HeaderAt(d->in.buffer + d->in.start + distance);
        if (MpaHdr_IsValid(next) && MpaHdr_IsCompatible(next, h) && (next >> 17) == (h >> 17)) return distance - pad;
    }
}

// One input byte passed over.
void MpaDec_SkipFrameByte(MpaDecState* d) { d->in.start += 1; }

// A header at the read position that is valid, fits the stream so far and
// gives a frame length in reach: kFrame with the header and the length,
// the whole frame buffered; kSkipped after passing over a byte.
Step MpaDec_FindHeader(MpaDecState* d, uint32_t* header, int* frameLength) {
    if (!MpaBits_Ensure(d, 4)) return Step::kWait;
    const uint32_t h = HeaderAt(d->in.buffer + d->in.start);
    if (!MpaHdr_IsValid(h) || (d->header && !MpaHdr_IsCompatible(h, d->header))) {
        LoseSync(d);
        MpaDec_SkipFrameByte(d);
        return Step::kSkipped;
    }
    int freeLength = d->freeLength;
    if (BitrateIndex(h) == 0 && freeLength == 0) {
        freeLength = MeasureFreeFormat(d, h);
        if (freeLength < 0) return Step::kWait;
        if (freeLength == 0) {
            LoseSync(d);
            MpaDec_SkipFrameByte(d);
            return Step::kSkipped;
        }
    }
    const int length = MpaHdr_FrameBytes(h, freeLength);
    if (length < 4 + (Protected(h) ? 2 : 0) || length > kMpaInputBytes) {
        LoseSync(d);
        MpaDec_SkipFrameByte(d);
        return Step::kSkipped;
    }
    if (!MpaBits_Ensure(d, length)) return Step::kWait;
    d->header = h;
    d->freeLength = BitrateIndex(h) == 0 ? freeLength : 0;
    *header = h;
    *frameLength = length;
    return Step::kFrame;
}

Step NextFrame(MpaDecState* d, int* slots) {
    uint32_t h = 0;
    int length = 0;
    const Step found = MpaDec_FindHeader(d, &h, &length);
    if (found != Step::kFrame) return found;
    const uint8_t* p = d->in.buffer + d->in.start;
    if (Layer(h) == 3 && !d->layer3.enabled) {
        // No layer III tables: the frame is passed over.
        d->in.start += length;
        return Step::kSkipped;
    }
    const int n = Layer(h) == 3 ? MpaDec_DecodeLayer3(d, h, p, length) : MpaDec_DecodeLayer12(d, h, p, length);
    if (n == -1) {
        // Its main data begins in bytes not kept: no output for it.
        d->in.start += length;
        return Step::kSkipped;
    }
    if (n == -3 && Layer(h) == 3) {
        // Invalid side information or data beyond reach: the search starts
        // again one byte after the frame's start.
        MpaDec_SkipFrameByte(d);
        d->continuity = 0;
        return Step::kSkipped;
    }
    if (n < 0) {
        // The frame's data overran it: dropped, the search goes on past its end.
        d->in.start += length < d->in.fill - d->in.start ? length + 1 : length;
        d->continuity = 0;
        return Step::kSkipped;
    }
    d->in.start += length;
    *slots = n;
    return Step::kFrame;
}

void MpaDec_CopyPcm(MpaDecState* d, int16_t* out, uint32_t n) {
    std::memcpy(out, d->pcm[d->pcmRead], n * 2 * sizeof(int16_t));
    d->pcmRead += static_cast<int32_t>(n);
}

}  // namespace

uint32_t MpaDec_GetStateSize() { return static_cast<uint32_t>(sizeof(MpaDecState) + alignof(MpaDecState)); }

void MpaDec_Init(void* state, MpaDecReadFn read, MpaDecSpectrumHook hook, void* user,
                 const CodecTableSet* filterbank, const CodecTableSet* layer3) {
    std::memset(state, 0, MpaDec_GetStateSize());
    MpaDecState* d = new (Decoder(state)) MpaDecState();
    d->read = read;
    d->hook = hook;
    d->user = user;
    d->windows = MpaWindows_Get(filterbank);
    d->continuity = 1;
    MpaDec_Layer3Setup(&d->layer3, layer3);
}

uint32_t MpaDec_DecodeFrame(void* state, int16_t* out, uint32_t count, MpaDecInfo* info) {
    MpaDecState* d = Decoder(state);
    int cont = d->continuity;
    uint32_t written = 0;
    while (written < count) {
        const uint32_t pending = static_cast<uint32_t>(d->pcmFrames - d->pcmRead);
        if (pending > 0) {
            const uint32_t n = pending < count - written ? pending : count - written;
            MpaDec_CopyPcm(d, out + 2 * written, n);
            written += n;
            continue;
        }
        int slots = 0;
        const Step step = NextFrame(d, &slots);
        if (step == Step::kWait) break;
        if (step == Step::kSkipped) continue;
        const bool stereo = Mode(d->header) != 3;
        if (!d->continuity) {
            // The first frame after a loss of synchronisation plays silence.
            MpaDec_ZeroWords(&d->subbands[0][0][0], 2 * 32 * 36);
            MpaDec_Layer3Mute(d);
            cont = 0;
            d->continuity = 1;
        }
        MpaDec_Synthesis(d, slots, stereo);
        const int frames = 32 * slots;
        if (!stereo)
            for (int i = 0; i < frames; ++i) d->pcm[i][1] = d->pcm[i][0];
        d->pcmFrames = frames;
        d->pcmRead = 0;
    }
    if (info) {
        if (!d->header) {
            info->layer = 0;
        } else {
            const uint32_t h = d->header;
            info->layer = Layer(h);
            info->sample_rate = MpaHdr_SampleRate(h);
            info->bitrate = MpaHdr_Bitrate(h);
            info->channels = Mode(h) == 3 ? 1 : 2;
            info->continuity = cont;
            info->buffered_bits = 8 * (d->in.fill - d->in.start);
            if (Layer(h) == 3) {
                info->nz_left = d->layer3.nz[0];
                info->nz_right = d->layer3.nz[1];
            }
            info->samples_per_frame = MpaHdr_SamplesPerFrame(h);
            info->samples_left = d->pcmFrames - d->pcmRead;
        }
    }
    return written;
}
