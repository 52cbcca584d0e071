// Whole packets: header, frames, redundancy section, and their decoding.

#include <algorithm>
#include <cstring>

#include "engine/codecs/qxtr/qxtr_redundancy.h"

// Builds and opens whole voice packets on top of the frame codec. Encoding writes a header with
// its presence bits still 0, then encodes each frame into the same bit cursor, marks it present
// and stores its bits in the frame history before a redundancy section may follow. Plain decoding
// and loss recovery share DecodeFrames, which checks that a frame's bits fit the buffer before the
// codec reads them. All three entry points report failure as 0, though output buffers may be
// partly written by then.
size_t QxtrEncodePacket(void* instance, QxtrFrameHistory* history, const int16_t* pcm, int frames,
                        const QxtrFrameParams* params, int16_t voiceActive, bool redundancy, const char* letters,
                        uint8_t* out) {
    if (!instance || !history || !pcm || !params || !out || frames < 1 || frames > 4)
        return 0;
    QxtrPacketHeader h{};
    h.count = frames;
    h.redundancy = redundancy && letters && letters[0] ? 1 : 0;
    h.params = *params;
    h.params.coreIndex = 0;
    QxtrBitCursor w{out, 0};
    QXTR_WriteFrame(&w, &h);
    // The header ends with one presence bit per frame, known only after encoding, so the bits are
    // patched in later. Were pos 20 with 3 frames, they would be bits 17 to 19, counted from the
    // lowest bit of each byte.
    const int64_t presentBits = w.pos - frames;
    for (int i = 0; i < frames; ++i) {
        QxtrFrameSizes sizes;
        QxtrEncodeControl control{0, voiceActive};
        if (QXTR_EncodeFrame(instance, pcm + i * kQxtrFrameSamples, &h.params, &control, &w, &sizes) != 0)
            return 0;
        const int16_t total = sizes.v[QxtrFrameSizes::kTotal];
        if (total != 0)
            out[(presentBits + i) >> 3] |= static_cast<uint8_t>(1u << ((presentBits + i) & 7));
        // The history push reads the frame at the cursor and moves it on by the same total, so the
        // cursor first steps back to the frame's start.
        w.pos -= total;
        if (QXTR_FrameHistoryPush(history, &h.params, &w, &sizes) != 0)
            return 0;
    }
    if (h.redundancy && QXTR_WritePacket(history, &h, letters, &w) != 0)
        return 0;
    return static_cast<size_t>((w.pos + 7) / 8);
}

namespace {

// Decodes count frames from the cursor; false when one does not fit.
bool DecodeFrames(void* instance, int16_t* pcm, const QxtrPacketHeader& h, QxtrBitCursor* r, size_t length,
                  int presentMode, size_t* samples) {
    for (int i = 0; i < h.count; ++i) {
        QxtrDecodeControl control{0, h.present[i] ? presentMode : 1};
        QxtrFrameParams params = h.params;
        if (control.mode == 0 && presentMode == 0 && h.aligned)
            QxtrAlignCursor(r);
        if (control.mode != 1) {
            QxtrFrameSizes sizes;
            if (!QxtrSizesAt(r->bytes, length, r->pos, &params, &sizes, control.mode == 0))
                return false;
            // Mode 0 needs the full frame; mode m needs parts 1 to m - 1, so mode 4 sums v[1],
            // v[2] and v[3].
            int64_t need = 0;
            if (control.mode == 0)
                need = sizes.v[QxtrFrameSizes::kTotal];
            else
                for (int g = 1; g < control.mode; ++g)
                    need += sizes.v[g];
            if (r->pos + need > 8 * static_cast<int64_t>(length))
                return false;
        }
        if (QXTR_DecodeFrame(instance, pcm + *samples, &params, &control, r) != 0)
            return false;
        *samples += kQxtrFrameSamples;
    }
    return true;
}

}  // namespace

size_t QxtrDecodePacket(void* instance, int16_t* pcm, const uint8_t* data, size_t length) {
    if (!instance || !pcm || !data || length == 0)
        return 0;
    // The zero-padded copy gives the header parser 4 readable bytes even for a shorter packet;
    // hr.pos is then checked against the true length.
    uint8_t head[4] = {};
    std::memcpy(head, data, std::min<size_t>(sizeof(head), length));
    QxtrBitCursor hr{head, 0};
    QxtrPacketHeader h;
    if (QXTR_ReadFrameHeader(&hr, &h) != 0 || hr.pos > 8 * static_cast<int64_t>(length))
        return 0;
    QxtrBitCursor r{const_cast<uint8_t*>(data), hr.pos};
    size_t samples = 0;
    if (!DecodeFrames(instance, pcm, h, &r, length, 0, &samples))
        return 0;
    return samples;
}

size_t QxtrDecodeRecovered(void* instance, int16_t* pcm, const uint8_t* const* packets, const size_t* lengths,
                           int count) {
    if (!instance || !pcm || !packets || !lengths || count < 1)
        return 0;
    count = std::min(count, 3);
    QxtrPacketState states[3];
    for (int i = 0; i < count; ++i) {
        std::memset(&states[i], 0, sizeof(states[i]));
        // Entry 0 stays missing and its packet is never read. A successful open clears the flag
        // for later entries.
        states[i].missing = 1;
        if (i > 0 && packets[i] && QxtrOpenPacketState(&states[i], packets[i], lengths[i]) != 0)
            return 0;
    }
    QxtrPacketState result;
    std::memset(&result, 0, sizeof(result));
    if (QXTR_RecoverFrames(states, count, &result) != 0 || result.missing == 1)
        return 0;
    // Copies hold layer 0 only: a complete one decodes without enhancement
    // layers.
    QxtrPacketHeader h = result.header;
    if (result.missing == 0)
        h.params.rateIndex = h.params.coreIndex;
    // Recovered copies are packed back to back, so no byte alignment may be applied between them.
    h.aligned = 0;
    size_t samples = 0;
    if (!DecodeFrames(instance, pcm, h, &result.cursor, sizeof(result.data), result.missing, &samples))
        return 0;
    return samples;
}
