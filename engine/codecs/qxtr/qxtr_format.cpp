// Bit cursor, packet header and frame size record.

#include "engine/codecs/qxtr/qxtr_format.h"

#include <algorithm>
#include <cstring>

// Reads and writes packets as a bit stream, lowest bit of each byte first, and can drop the upper
// layers of a packet's frames without decoding them. QxtrScanPacket drives the reading: it takes
// the header, sizes each frame from its leading side information and steps to the next part by
// that size. QXTR_RepackPacket scans the whole input before it writes a new header and copies the
// kept bits. Frame sizes follow from the frame parameters and side information alone, so a
// repacked frame must lead to the same sizes for the layers it keeps.
void QxtrPutBits(QxtrBitCursor* w, uint64_t value, int n) {
    for (int i = 0; i < n; ++i) {
        const int64_t p = w->pos + i;
        uint8_t& b = w->bytes[p >> 3];
        const int bit = static_cast<int>(p & 7);
        // Clearing here lets the output buffer start with arbitrary contents and leaves the bits
        // skipped by an alignment at zero. A write that starts inside a byte ORs into it, so the
        // byte's higher bits must still be zero.
        if (bit == 0)
            b = 0;
        b |= static_cast<uint8_t>(((value >> i) & 1u) << bit);
    }
    w->pos += n;
}

// The first bit read becomes bit 0 of the result, mirroring QxtrPutBits. There is no end check
// here; callers bound the position first or read from a padded copy.
uint64_t QxtrGetBits(QxtrBitCursor* r, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) {
        const int64_t p = r->pos + i;
        v |= static_cast<uint64_t>((r->bytes[p >> 3] >> (p & 7)) & 1u) << i;
    }
    r->pos += n;
    return v;
}

void QxtrCopyBits(QxtrBitCursor* w, const uint8_t* source, int64_t sourcePos, int64_t n) {
    QxtrBitCursor r{const_cast<uint8_t*>(source), sourcePos};
    while (n > 0) {
        // Chunks pass through a 64-bit value, so source and destination may have different bit
        // offsets within their bytes.
        const int chunk = static_cast<int>(std::min<int64_t>(n, 56));
        QxtrPutBits(w, QxtrGetBits(&r, chunk), chunk);
        n -= chunk;
    }
}

// A row holds pulses, position bits and gain bits. RecordBits adds all three, one bit per pulse,
// so layer 0 takes 1 + 7 + 5 = 13 bits per subframe here and 3 + 17 + 5 = 25 in table B.
static const QxtrPulseLayout kTableA[kQxtrMaxLayers] = {{1, 7, 5},  {1, 7, 3},  {3, 17, 3},
                                                        {5, 25, 3}, {6, 27, 3}, {5, 23, 3}};
// The empty row makes layer 1 cost 0 bits while layers 2 and up keep the same index as in table A.
static const QxtrPulseLayout kTableB[kQxtrMaxLayers] = {{3, 17, 5}, {0, 0, 0},  {3, 17, 3},
                                                        {5, 24, 3}, {6, 27, 3}, {5, 23, 3}};

QxtrPulseLayout QxtrLayerLayout(int coreLayers, int layer) {
    return coreLayers <= 1 ? kTableA[layer] : kTableB[layer];
}

QxtrPulseLayout QxtrBigPulseLayout() { return {4, 21, 5}; }

static int RecordBits(QxtrPulseLayout l) { return l.pulses + l.positionBits + l.gainBits; }

// Writes 12 fixed bits and one present flag per frame, 13 to 16 bits in all, in the order
// QXTR_ReadFrameHeader expects. An extension block is left to the caller, which must add it when
// the extension bit is set.
void QXTR_WriteFrame(QxtrBitCursor* w, const QxtrPacketHeader* h) {
    QxtrPutBits(w, static_cast<uint64_t>(h->extension & 1), 1);
    QxtrPutBits(w, static_cast<uint64_t>(h->params.rateIndex & 7), 3);
    QxtrPutBits(w, static_cast<uint64_t>(h->params.coreIndex & 7), 3);
    QxtrPutBits(w, static_cast<uint64_t>(h->params.dtx & 1), 1);
    QxtrPutBits(w, static_cast<uint64_t>(h->aligned & 1), 1);
    // Stored less one so that 1..4 fits in two bits: a count of 4 is written as 3.
    QxtrPutBits(w, static_cast<uint64_t>((h->count - 1) & 3), 2);
    QxtrPutBits(w, static_cast<uint64_t>(h->redundancy & 1), 1);
    for (int i = 0; i < h->count && i < 4; ++i)
        QxtrPutBits(w, static_cast<uint64_t>(h->present[i] & 1), 1);
}

// On success the cursor stands on the first bit after the flags, or after the extension block. On
// failure both the cursor and the header may already have changed.
int32_t QXTR_ReadFrameHeader(QxtrBitCursor* r, QxtrPacketHeader* h) {
    if (!r || !h || !r->bytes)
        return 1;
    std::memset(h, 0, sizeof(*h));
    h->extension = static_cast<int32_t>(QxtrGetBits(r, 1));
    h->params.rateIndex = static_cast<int32_t>(QxtrGetBits(r, 3));
    h->params.coreIndex = static_cast<int32_t>(QxtrGetBits(r, 3));
    h->params.dtx = static_cast<int16_t>(QxtrGetBits(r, 1));
    h->aligned = static_cast<int32_t>(QxtrGetBits(r, 1));
    h->count = static_cast<int32_t>(QxtrGetBits(r, 2)) + 1;
    h->redundancy = static_cast<int32_t>(QxtrGetBits(r, 1));
    for (int i = 0; i < h->count; ++i)
        h->present[i] = static_cast<int32_t>(QxtrGetBits(r, 1));
    if (h->params.coreIndex > kQxtrMaxRateIndex)
        return 1;
    // The block starts on a byte boundary with its length in groups of three value bits and one
    // continue bit, lowest group first. Groups 2 and 1 give 2 + 1 * 8 = 10 bytes, counted from the
    // block's start.
    if (h->extension) {
        QxtrAlignCursor(r);
        const int64_t start = r->pos;
        uint32_t length = 0;
        int groups = 0;
        bool more = true;
        while (more) {
            if (groups == 4)
                return 1;  // a fourth group asked for a fifth
            length |= static_cast<uint32_t>(QxtrGetBits(r, 3)) << (3 * groups);
            more = QxtrGetBits(r, 1) != 0;
            ++groups;
        }
        // The length includes its own field, so a value smaller than the bits just read would move
        // the cursor backwards. A length of 0 fails here.
        if (8 * static_cast<int64_t>(length) < r->pos - start)
            return 1;
        r->pos = start + 8 * static_cast<int64_t>(length);
    }
    return 0;
}

void QxtrReadSideInfo(const QxtrFrameParams* params, QxtrBitCursor* r, QxtrSideInfo* side) {
    std::memset(side, 0, sizeof(*side));
    // Without dtx the stream carries no speech bit and the frame counts as speech.
    side->speech = 1;
    if (params->dtx)
        side->speech = static_cast<int16_t>(QxtrGetBits(r, 1));
    if (side->speech) {
        for (int i = 0; i < kQxtrSubframes; ++i) {
            side->adaptiveFlags[i] = static_cast<int16_t>(QxtrGetBits(r, 1));
            side->bigPulseFlags[i] = static_cast<int16_t>(QxtrGetBits(r, 1));
        }
        side->lsfInterpolation = static_cast<int16_t>(QxtrGetBits(r, 2));
    }
    // The low four bits of the LSF index name the class, and the class decides how many bits the
    // whole index has. Class 3 with remainder 5 gives 3 + 5 * 16 = 83.
    const int cls = static_cast<int>(QxtrGetBits(r, 4));
    side->lsfIndexBits = kQxtrLsfBits[cls];
    side->lsfIndex = static_cast<uint64_t>(cls) | (QxtrGetBits(r, side->lsfIndexBits - 4) << 4);
    if (!side->speech)
        side->sidEnergyIndex = static_cast<int16_t>(QxtrGetBits(r, 5));
}

// Computes the size record without touching the bit stream. With rate index 1, core index 0, no
// dtx and no subframe flags set, layer 0 is 10 + lsfIndexBits + 4 * 13 bits and layer 1 is 4 * 11
// = 44.
void QxtrSizesFromSideInfo(const QxtrFrameParams* params, const QxtrSideInfo* side, QxtrFrameSizes* sizes) {
    std::memset(sizes, 0, sizeof(*sizes));
    int16_t* v = sizes->v;
    // A silence descriptor is one speech bit, the LSF index and a 5-bit energy, all in layer 0,
    // whatever the rate index.
    if (!side->speech) {
        v[QxtrFrameSizes::kGroup1] = static_cast<int16_t>(1 + side->lsfIndexBits + 5);
        v[QxtrFrameSizes::kLayer0] = v[QxtrFrameSizes::kGroup1];
        v[QxtrFrameSizes::kLayers] = 1;
        v[QxtrFrameSizes::kTotal] = v[QxtrFrameSizes::kLayer0];
        return;
    }
    // The core layer count picks the pulse table. It stays the same when a rate is lowered no
    // further than the core index, which is what makes truncation possible.
    const int coreLayers = std::min(params->rateIndex, params->coreIndex) + 1;
    int g[8] = {};
    // Eight subframe flags and two interpolation bits make the 10; the speech bit is present only
    // with dtx.
    g[1] = 10 + side->lsfIndexBits + (params->dtx ? 1 : 0);
    for (int i = 0; i < kQxtrSubframes; ++i) {
        if (side->adaptiveFlags[i]) {
            // Subframes 1 and 3 take 6 bits instead of 9 when the subframe before them is adaptive
            // too. Four adaptive subframes cost 9 + 6 + 9 + 6 = 30 bits.
            const bool relative = (i == 1 || i == 3) && side->adaptiveFlags[i - 1];
            g[2] += relative ? 6 : 9;
            g[3] += 5;
        }
        if (side->bigPulseFlags[i])
            g[4] += RecordBits(QxtrBigPulseLayout());
        else
            g[6] += RecordBits(QxtrLayerLayout(coreLayers, 0));
    }
    int layer0 = 0;
    // Groups that got no bits are recorded as zero, so a redundancy copy can sum groups 1 to its
    // letter without special cases.
    for (int k = 1; k <= 7; ++k) {
        v[k] = static_cast<int16_t>(g[k]);
        layer0 += g[k];
    }
    v[QxtrFrameSizes::kLayer0] = static_cast<int16_t>(layer0);
    int total = layer0;
    for (int layer = 1; layer <= params->rateIndex; ++layer) {
        const int bits = kQxtrSubframes * RecordBits(QxtrLayerLayout(coreLayers, layer));
        v[QxtrFrameSizes::kLayer0 + layer] = static_cast<int16_t>(bits);
        total += bits;
    }
    v[QxtrFrameSizes::kLayers] = static_cast<int16_t>(params->rateIndex + 1);
    v[QxtrFrameSizes::kTotal] = static_cast<int16_t>(total);
}

int32_t QXTR_ReadFrameParams(const QxtrFrameParams* params, QxtrBitCursor* r, QxtrFrameSizes* sizes) {
    if (!params || !r || !r->bytes || !sizes)
        return 1;
    // The core index needs no upper limit here, because the size computation takes the smaller of
    // it and the rate index.
    if (params->rateIndex < 0 || params->rateIndex > kQxtrMaxRateIndex || params->coreIndex < 0)
        return 1;
    const int64_t start = r->pos;
    QxtrSideInfo side;
    QxtrReadSideInfo(params, r, &side);
    r->pos = start;
    QxtrSizesFromSideInfo(params, &side, sizes);
    return 0;
}

int32_t QXTR_TruncateFrame(const QxtrFrameParams* source, QxtrBitCursor* r, QxtrFrameParams* target,
                           QxtrBitCursor* w) {
    if (!source || !r || !target || !w)
        return 1;
    // Going below the core index would change the core layer count and so the pulse table: with
    // core index 1 and target 0, a reader would expect 13-bit layer 0 records where 25-bit ones
    // were written.
    if (target->rateIndex > source->rateIndex || target->rateIndex < source->coreIndex)
        return 2;
    if (source->rateIndex > kQxtrMaxRateIndex || target->rateIndex > kQxtrMaxRateIndex ||
        target->rateIndex < 0)
        return 1;
    target->coreIndex = source->coreIndex;
    target->dtx = source->dtx;
    QxtrFrameSizes sizes;
    if (QXTR_ReadFrameParams(source, r, &sizes) != 0)
        return 1;
    int64_t keep = 0;
    // A silence descriptor has one layer, so it is copied whole at any target rate.
    const int layers = std::min<int>(sizes.v[QxtrFrameSizes::kLayers], target->rateIndex + 1);
    for (int layer = 0; layer < layers; ++layer)
        keep += sizes.v[QxtrFrameSizes::kLayer0 + layer];
    QxtrCopyBits(w, r->bytes, r->pos, keep);
    // The reader skips the dropped layers too and ends up behind the whole source frame.
    r->pos += sizes.v[QxtrFrameSizes::kTotal];
    return 0;
}

namespace {

// Reads n bits at pos of a packet of the given length, or fails.
bool BoundedBits(const uint8_t* data, size_t bytes, int64_t* pos, int n, uint64_t* value) {
    // Fails before reading, and leaves pos unchanged in that case.
    if (*pos + n > 8 * static_cast<int64_t>(bytes))
        return false;
    QxtrBitCursor r{const_cast<uint8_t*>(data), *pos};
    *value = QxtrGetBits(&r, n);
    *pos = r.pos;
    return true;
}

}  // namespace

// Size record of the frame at pos; G1 is read from a zero-padded copy so
// that a frame cut short never reads beyond the packet.
bool QxtrSizesAt(const uint8_t* data, size_t bytes, int64_t pos, const QxtrFrameParams* params, QxtrFrameSizes* sizes,
             bool whole) {
    const int64_t limit = 8 * static_cast<int64_t>(bytes);
    // Must come before the copy below, where bytes - first would otherwise wrap around.
    if (pos >= limit)
        return false;
    uint8_t window[16] = {};
    const size_t first = static_cast<size_t>(pos >> 3);
    std::memcpy(window, data + first, std::min<size_t>(sizeof(window), bytes - first));
    QxtrBitCursor r{window, pos & 7};
    if (QXTR_ReadFrameParams(params, &r, sizes) != 0)
        return false;
    // Redundancy copies pass whole as false, since they hold only the leading groups and the full
    // frame size need not fit.
    return !whole || pos + sizes->v[QxtrFrameSizes::kTotal] <= limit;
}

int32_t QxtrScanPacket(const uint8_t* data, size_t bytes, QxtrPacketLayout* layout) {
    if (!data || !layout || bytes == 0)
        return 1;
    std::memset(layout, 0, sizeof(*layout));
    const int64_t limit = 8 * static_cast<int64_t>(bytes);
    // Four bytes are enough: the header has at most 16 bits, and the extension length, starting on
    // a byte boundary, at most 16 more. The rest of the block is skipped, not read.
    uint8_t head[4] = {};
    std::memcpy(head, data, std::min<size_t>(sizeof(head), bytes));
    QxtrBitCursor r{head, 0};
    QxtrPacketHeader& h = layout->header;
    // The zero padding hides a header cut short, and an extension length can point past the end,
    // so the resulting position is compared with the real packet length.
    if (QXTR_ReadFrameHeader(&r, &h) != 0 || r.pos > limit)
        return 1;
    if (h.params.rateIndex > kQxtrMaxRateIndex)
        return 1;
    int64_t pos = r.pos;
    layout->headerEnd = pos;
    for (int i = 0; i < 4; ++i) {
        layout->framePos[i] = -1;
        layout->copyPos[i][0] = layout->copyPos[i][1] = -1;
    }
    for (int i = 0; i < h.count; ++i) {
        if (!h.present[i])
            continue;
        // Rounds up to the next byte boundary, for example 14 to 16; a position already on one
        // stays.
        if (h.aligned)
            pos = (pos + 7) & ~int64_t{7};
        if (!QxtrSizesAt(data, bytes, pos, &h.params, &layout->frameSizes[i], true))
            return 1;
        layout->framePos[i] = pos;
        pos += layout->frameSizes[i].v[QxtrFrameSizes::kTotal];
    }
    // The padding after the last frame is applied even when no frame is present, and
    // QXTR_RepackPacket has to do the same.
    if (h.aligned)
        pos = (pos + 7) & ~int64_t{7};
    if (h.redundancy) {
        QxtrRedundancyInfo& red = layout->redundancy;
        uint64_t v = 0;
        for (int level = 0; level < 2; ++level) {
            if (!BoundedBits(data, bytes, &pos, 3, &v))
                return 1;
            red.letter[level] = static_cast<int32_t>(v);
        }
        // A level with letter 0 has no present flags in the stream, so its flags keep the zeros
        // from the memset.
        for (int level = 0; level < 2; ++level) {
            if (red.letter[level] == 0)
                continue;
            for (int i = 0; i < h.count; ++i) {
                if (!BoundedBits(data, bytes, &pos, 1, &v))
                    return 1;
                red.present[level][i] = static_cast<int32_t>(v);
            }
        }
        // Copies are ordered by frame first, then by level, and follow each other without padding.
        for (int i = 0; i < h.count; ++i) {
            for (int level = 0; level < 2; ++level) {
                if (!red.present[level][i])
                    continue;
                QxtrFrameSizes sizes;
                if (!QxtrSizesAt(data, bytes, pos, &h.params, &sizes, false))
                    return 1;
                int64_t bits = 0;
                // A letter of n means that the copy carries groups 1 to n of the frame.
                for (int g = 1; g <= red.letter[level]; ++g)
                    bits += sizes.v[g];
                if (pos + bits > limit)
                    return 1;
                layout->copyPos[i][level] = pos;
                layout->copyBits[i][level] = bits;
                pos += bits;
            }
        }
    }
    // Bytes left after this position are accepted and ignored.
    layout->endPos = pos;
    return 0;
}

size_t QXTR_RepackPacket(uint8_t* out, const uint8_t* in, size_t inputBytes, int32_t newRateIndex) {
    if (!out || !in)
        return 0;
    QxtrPacketLayout layout;
    if (QxtrScanPacket(in, inputBytes, &layout) != 0)
        return 0;
    // Only the rate index changes; count, flags and core index are kept, so the new header has
    // exactly the length of the old one.
    QxtrPacketHeader h = layout.header;
    // Copies are sized by the packet's core layers, so even a packet without
    // frames keeps the truncation rule.
    if (newRateIndex < 0 || newRateIndex > h.params.rateIndex || newRateIndex < h.params.coreIndex)
        return 0;
    h.params.rateIndex = newRateIndex;
    QxtrBitCursor w{out, 0};
    QXTR_WriteFrame(&w, &h);
    if (h.extension) {
        QxtrAlignCursor(&w);
        const int64_t block = w.pos;
        // With equal header lengths the block starts at the same bit position in input and output,
        // so one value serves as both. It is copied verbatim with its length field.
        QxtrCopyBits(&w, in, block, layout.headerEnd - block);
    }
    for (int i = 0; i < h.count; ++i) {
        if (layout.framePos[i] < 0)
            continue;
        if (h.aligned)
            QxtrAlignCursor(&w);
        QxtrBitCursor r{const_cast<uint8_t*>(in), layout.framePos[i]};
        QxtrFrameParams target{newRateIndex, 0, 0};
        if (QXTR_TruncateFrame(&layout.header.params, &r, &target, &w) != 0)
            return 0;
    }
    if (h.aligned)
        QxtrAlignCursor(&w);
    if (h.redundancy) {
        // Descriptor and copies are contiguous; find where the section starts.
        int64_t start = layout.endPos;
        // Subtracting the copies and the descriptor from the end gives the start. The descriptor
        // is two 3-bit letters plus one flag per frame for each letter in use: 6 + 2 = 8 bits for
        // two frames and one letter.
        for (int i = 0; i < h.count; ++i)
            for (int level = 0; level < 2; ++level)
                if (layout.copyPos[i][level] >= 0)
                    start -= layout.copyBits[i][level];
        int descriptor = 6;
        for (int level = 0; level < 2; ++level)
            if (layout.redundancy.letter[level])
                descriptor += h.count;
        start -= descriptor;
        // The section is copied unchanged: its groups belong to layer 0, whose size does not
        // depend on the lowered rate index.
        QxtrCopyBits(&w, in, start, layout.endPos - start);
    }
    // Rounds up to whole bytes; unused bits of the last byte are zero because QxtrPutBits cleared
    // it.
    return static_cast<size_t>((w.pos + 7) / 8);
}
