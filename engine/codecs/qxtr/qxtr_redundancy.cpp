// Rate control, frame history, redundancy section and loss recovery.

#include "engine/codecs/qxtr/qxtr_redundancy.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Protects voice packets against loss by choosing a codec rate with up to two redundancy letters,
// keeping recent encoded frames in a ring and appending partial copies of them to later packets.
// Frames are pushed as they are encoded; QXTR_WritePacket then reaches back from packetIndex by
// whole packets to find its copies. On the receiving side QxtrOpenPacketState puts the cursor at
// the redundancy section and QXTR_RecoverFrames walks it. The section carries no lengths, so
// writer and reader must keep the same field order and the same size rule.
struct ModeRow {
    float total;
    int8_t rate;
    char letters[3];
};

// Rows must stay in rising order of total in each table, because the selection loop keeps the last
// row that fits the request.
const ModeRow kClass0[] = {{7.823f, 0, ""}, {10.023f, 1, ""}, {14.623f, 2, ""},
                           {21.223f, 3, ""}, {28.423f, 4, ""}, {34.623f, 5, ""}};
const ModeRow kClass1[] = {{7.72f, 0, ""},   {9.92f, 1, ""},   {11.71f, 0, "A"}, {13.91f, 1, "A"}, {15.39f, 1, "C"},
                           {16.6f, 1, "D"},  {19.99f, 2, "C"}, {21.2f, 2, "D"},  {23.27f, 2, "F"}, {27.8f, 3, "D"},
                           {29.87f, 3, "F"}, {35.0f, 4, "D"},  {37.07f, 4, "F"}, {43.27f, 5, "F"}};
const ModeRow kClass3[] = {{7.72f, 0, ""},    {9.92f, 1, ""},    {11.71f, 0, "A"},  {13.19f, 0, "C"},  {14.4f, 0, "D"},
                           {16.6f, 1, "D"},   {18.67f, 1, "F"},  {21.2f, 2, "D"},   {23.27f, 2, "F"},  {27.8f, 2, "FC"},
                           {29.87f, 3, "F"},  {33.81f, 3, "FB"}, {35.61f, 3, "FD"}, {37.07f, 4, "F"},  {44.89f, 4, "FF"},
                           {49.01f, 5, "FD"}, {51.09f, 5, "FF"}};
const ModeRow kClass5[] = {{7.72f, 0, ""},    {9.92f, 1, ""},    {11.71f, 0, "A"},  {13.19f, 0, "C"},  {14.4f, 0, "D"},
                           {16.6f, 1, "D"},   {18.67f, 1, "F"},  {21.2f, 2, "D"},   {23.27f, 2, "F"},  {27.8f, 2, "FC"},
                           {29.87f, 3, "F"},  {33.81f, 3, "FB"}, {35.61f, 3, "FD"}, {37.69f, 3, "FF"}, {44.89f, 4, "FF"},
                           {49.01f, 5, "FD"}, {51.09f, 5, "FF"}};
const ModeRow kClass10[] = {{7.72f, 0, ""},    {9.92f, 1, ""},    {11.71f, 0, "A"},  {13.19f, 0, "C"},  {14.4f, 0, "D"},
                            {17.45f, 0, "DA"}, {19.52f, 0, "FA"}, {21.72f, 1, "FA"}, {23.2f, 1, "FC"},  {24.41f, 1, "FD"},
                            {27.8f, 2, "FC"},  {29.01f, 2, "FD"}, {31.09f, 2, "FF"}, {35.61f, 3, "FD"}, {37.69f, 3, "FF"},
                            {44.89f, 4, "FF"}, {51.09f, 5, "FF"}};
const ModeRow kClass15[] = {{7.72f, 0, ""},    {9.92f, 1, ""},    {11.71f, 0, "A"},  {13.19f, 0, "C"},  {14.4f, 0, "D"},
                            {17.45f, 0, "DA"}, {19.52f, 0, "FA"}, {21.0f, 0, "FC"},  {23.2f, 1, "FC"},  {24.41f, 1, "FD"},
                            {26.49f, 1, "FF"}, {29.01f, 2, "FD"}, {31.09f, 2, "FF"}, {37.69f, 3, "FF"}, {44.89f, 4, "FF"},
                            {51.09f, 5, "FF"}};
const ModeRow kClass20[] = {{7.72f, 0, ""},    {9.92f, 1, ""},    {11.71f, 0, "A"},  {13.19f, 0, "C"},  {14.4f, 0, "D"},
                            {17.45f, 0, "DA"}, {19.52f, 0, "FA"}, {21.0f, 0, "FC"},  {22.21f, 0, "FD"}, {24.29f, 0, "FF"},
                            {26.49f, 1, "FF"}, {31.09f, 2, "FF"}, {37.69f, 3, "FF"}, {44.89f, 4, "FF"}, {51.09f, 5, "FF"}};

template <size_t n>
constexpr std::pair<const ModeRow*, size_t> Rows(const ModeRow (&t)[n]) {
    return {t, n};
}

// Level table from a mode string; -1 when a letter is not A..G.
int ParseMode(const char* mode, int16_t levels[][7]) {
    int count = 0;
    for (int i = 0; i < 3 && mode[i]; ++i) {
        const int v = mode[i] - 'A' + 1;
        if (v < 1 || v > 7)
            return -1;
        // There is room for two levels, so a valid third letter makes the whole string fail.
        if (count >= 2)
            return -1;
        // The letter sets that many leading flags: C is 3 and gives 1 1 1 0 0 0 0.
        for (int g = 0; g < 7; ++g)
            levels[count][g] = g < v ? 1 : 0;
        ++count;
    }
    return count;
}

// Adds parts 1 up to the letter's number, so F (6) sums v[1] to v[6]. Writing and recovery both
// use this sum, which keeps them in step.
int64_t CopyBits(const QxtrFrameSizes& s, int letter) {
    int64_t bits = 0;
    for (int g = 1; g <= letter; ++g)
        bits += s.v[g];
    return bits;
}

}  // namespace

QxtrRateControl* QXTR_CreateRateControl() {
    auto* rc = static_cast<QxtrRateControl*>(std::calloc(1, sizeof(QxtrRateControl)));
    if (rc)
        rc->requestedKbps = 10.5f;
    return rc;
}

void QXTR_DestroyRateControl(QxtrRateControl* rc) { std::free(rc); }

int32_t QXTR_SelectMode(QxtrRateControl* rc, const QxtrModeRequest* request, int32_t* rateIndex, char* letters) {
    if (!rc || !request || !rateIndex || !letters)
        return 1;
    const int L = request->lossPercent;
    int cls;
    std::pair<const ModeRow*, size_t> table;
    if (L <= 0) {
        cls = 0;
        table = Rows(kClass0);
    } else if (L == 1) {
        cls = 1;
        table = Rows(kClass1);
    } else if (L <= 3) {
        cls = 3;
        table = Rows(kClass3);
    } else if (L <= 5) {
        cls = 5;
        table = Rows(kClass5);
    } else if (L <= 10) {
        cls = 10;
        table = Rows(kClass10);
    } else if (L <= 15) {
        cls = 15;
        table = Rows(kClass15);
    } else {
        // Losses above 15 percent share one table; only the recorded class still tells 20, 25 and
        // 30 apart.
        cls = L <= 20 ? 20 : (L <= 25 ? 25 : 30);
        table = Rows(kClass20);
    }
    rc->lossPercent = cls;
    rc->requestedKbps = request->kbps;
    // The first row is the fallback when the request lies below every total. Example: 4 percent
    // loss and 30 kbps use kClass5, where 29.87 is the last total that fits, giving rate 3 and
    // letter F.
    const ModeRow* row = &table.first[0];
    for (size_t i = 0; i < table.second; ++i)
        if (table.first[i].total <= request->kbps)
            row = &table.first[i];
    rc->total = row->total;
    rc->rate = row->rate + 1;
    std::memset(rc->letters, 0, sizeof(rc->letters));
    // Three bytes go into a cleared array of four, so the letters stay NUL-terminated.
    std::memcpy(rc->letters, row->letters, sizeof(row->letters));
    *rateIndex = row->rate;
    std::memcpy(letters, rc->letters, sizeof(rc->letters));
    return 0;
}

QxtrFrameHistory* QXTR_CreateFrameHistory() {
    auto* h = static_cast<QxtrFrameHistory*>(std::calloc(1, sizeof(QxtrFrameHistory)));
    if (!h)
        return nullptr;
    for (int i = 0; i < kQxtrHistorySlots; ++i) {
        // Each slot points into the same allocation, so one free releases everything, and a
        // bytewise copy of the history would still point at the old buffers.
        h->slots[i].bits = h->buffers[i];
        h->slots[i].empty = 1;
    }
    return h;
}

void QXTR_DestroyFrameHistory(QxtrFrameHistory* h) { std::free(h); }

void QxtrResetFrameHistory(QxtrFrameHistory* h) {
    if (!h)
        return;
    // The slots' bits pointers are kept, since they are set only at creation.
    for (QxtrHistorySlot& s : h->slots) {
        s.empty = 1;
        s.bitCount = 0;
    }
    h->writeIndex = h->packetIndex = 0;
    h->filled = 0;
}

int32_t QXTR_FrameHistoryPush(QxtrFrameHistory* h, const QxtrFrameParams* params, QxtrBitCursor* cursor,
                              const QxtrFrameSizes* sizes) {
    if (!h)
        return 1;
    QxtrHistorySlot& slot = h->slots[h->writeIndex];
    // The slot is used up before any check, so a failed or empty push still takes one place and
    // later frames keep their distance in the ring.
    h->writeIndex = (h->writeIndex + 1) % kQxtrHistorySlots;
    slot.bitCount = 0;
    if (h->filled < kQxtrHistorySlots)
        ++h->filled;
    // Null params record a frame with nothing to copy; this counts as success.
    if (!params) {
        slot.empty = 1;
        return 0;
    }
    if (!cursor || !cursor->bytes) {
        slot.empty = 1;
        return 1;
    }
    slot.params = *params;
    // Without given sizes, they are read from the cursor.
    if (sizes) {
        slot.sizes = *sizes;
    } else if (QXTR_ReadFrameParams(params, cursor, &slot.sizes) != 0) {
        slot.empty = 1;
        return 1;
    }
    const int64_t bits = slot.sizes.v[QxtrFrameSizes::kTotal];
    // The slot's buffer has a fixed size, so an impossible total is refused before copying.
    if (bits < 0 || bits > 8 * kQxtrMaxFrameBytes) {
        slot.empty = 1;
        return 1;
    }
    QxtrBitCursor w{slot.bits, 0};
    QxtrCopyBits(&w, cursor->bytes, cursor->pos, bits);
    // The cursor ends behind the frame, ready for the next one; callers depend on this advance.
    cursor->pos += bits;
    slot.bitCount = bits;
    slot.empty = bits == 0;
    return 0;
}

int32_t QXTR_WritePacket(QxtrFrameHistory* h, const QxtrPacketHeader* header, const char* mode, QxtrBitCursor* w) {
    if (!h || !header || !mode || !w || !w->bytes)
        return 1;
    std::memset(h->levels, 0, sizeof(h->levels));
    const int levels = ParseMode(mode, h->levels);
    if (levels < 0)
        return 1;
    h->levelCount = static_cast<int16_t>(levels + 1);
    std::memset(h->mode, 0, sizeof(h->mode));
    std::strncpy(h->mode, mode, 3);
    const int count = header->count;
    if (count < 1 || count > 4)
        return 1;
    int letter[2] = {0, 0};
    for (int j = 0; j < levels; ++j)
        letter[j] = mode[j] - 'A' + 1;
    int present[2][4] = {};
    int source[2][4] = {};
    for (int i = 0; i < count; ++i) {
        const int slot = (h->packetIndex + i) % kQxtrHistorySlots;
        for (int j = 0; j < levels; ++j) {
            // Level j copies the frame j + 1 packets back. With slot 0 and count 4, level 1 gives
            // 0 - 8 = -8, which wraps to slot 4; the added ring size is needed because % keeps the
            // negative sign. Twelve slots hold three packets of four frames, enough for two
            // levels.
            const int s = ((slot - (j + 1) * count) % kQxtrHistorySlots + kQxtrHistorySlots) % kQxtrHistorySlots;
            const QxtrHistorySlot& hs = h->slots[s];
            source[j][i] = s;
            // The receiver parses copies with the carrying packet's parameters, so a frame encoded
            // with another rate, core or dtx setting cannot be offered.
            present[j][i] = !hs.empty && hs.params.rateIndex == header->params.rateIndex &&
                            hs.params.coreIndex == header->params.coreIndex &&
                            (hs.params.dtx != 0) == (header->params.dtx != 0);
        }
    }
    // Both 3-bit letters are written even when unused, as 0. Presence bits follow for used levels
    // only: FC with 2 frames takes 6 + 4 = 10 bits before the first copy.
    QxtrPutBits(w, static_cast<uint64_t>(letter[0]), 3);
    QxtrPutBits(w, static_cast<uint64_t>(letter[1]), 3);
    for (int j = 0; j < levels; ++j)
        for (int i = 0; i < count; ++i)
            QxtrPutBits(w, static_cast<uint64_t>(present[j][i]), 1);
    // Copies go frame by frame with the levels inside, unlike the presence bits, which go level by
    // level.
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < levels; ++j) {
            if (!present[j][i])
                continue;
            const QxtrHistorySlot& hs = h->slots[source[j][i]];
            QxtrCopyBits(w, hs.bits, 0, CopyBits(hs.sizes, letter[j]));
        }
    // Moves on to the slot where the next packet's first frame is expected.
    h->packetIndex = (h->packetIndex + count) % kQxtrHistorySlots;
    h->filled = 0;
    return 0;
}

int32_t QxtrOpenPacketState(QxtrPacketState* state, const uint8_t* data, size_t length) {
    if (!state || !data)
        return 1;
    // Clearing also sets missing to 0, so a packet counts as received once it is opened.
    std::memset(state, 0, sizeof(*state));
    QxtrPacketLayout layout;
    if (QxtrScanPacket(data, length, &layout) != 0)
        return 1;
    state->header = layout.header;
    // The state only points at the caller's bytes, which must outlive it.
    state->cursor = QxtrBitCursor{const_cast<uint8_t*>(data), 0};
    state->length = length;
    // The redundancy section starts after the frames and their padding.
    int64_t pos = layout.headerEnd;
    for (int i = 0; i < layout.header.count; ++i) {
        // Absent frames have no position and take no bits; the last present frame decides where
        // the section starts.
        if (layout.framePos[i] < 0)
            continue;
        pos = layout.framePos[i] + layout.frameSizes[i].v[QxtrFrameSizes::kTotal];
    }
    if (layout.header.aligned)
        pos = (pos + 7) & ~int64_t{7};
    state->cursor.pos = pos;
    return 0;
}

int32_t QXTR_RecoverFrames(QxtrPacketState* states, int n, QxtrPacketState* result) {
    if (!result)
        return 1;
    // Set first so that every early return reports nothing recovered, whether the return code is 0
    // or 1.
    result->missing = 1;
    if (!states || n < 1)
        return 1;
    // Takes the nearest later packet that carries redundancy. Its distance k from the lost packet
    // is also the level needed: if packet 1 is missing too, packet 2 must supply its second level.
    int k = -1;
    for (int i = 1; i < n; ++i)
        if (!states[i].missing && states[i].cursor.bytes && states[i].header.redundancy) {
            k = i;
            break;
        }
    if (k < 0)
        return 0;
    QxtrPacketState& p = states[k];
    const int64_t limit = 8 * static_cast<int64_t>(p.length);
    const int count = p.header.count;
    if (count < 1 || count > 4)
        return 1;
    // Checks the packet's end before each read and leaves the cursor alone on failure.
    auto bits = [&](int width, uint64_t* v) {
        if (p.cursor.pos + width > limit)
            return false;
        *v = QxtrGetBits(&p.cursor, width);
        return true;
    };
    uint64_t v;
    for (int j = 0; j < 2; ++j) {
        if (!bits(3, &v))
            return 1;
        p.letter[j] = static_cast<int32_t>(v);
    }
    std::memset(p.present, 0, sizeof(p.present));
    std::memset(p.mode, 0, sizeof(p.mode));
    int levels = 0;
    for (int j = 0; j < 2; ++j) {
        if (!p.letter[j])
            continue;
        p.mode[levels++] = static_cast<char>('A' + p.letter[j] - 1);
        for (int i = 0; i < count; ++i) {
            if (!bits(1, &v))
                return 1;
            p.present[j][i] = static_cast<int32_t>(v);
        }
    }
    // The copy loop below pairs level j with letter j, which only holds when the levels are filled
    // from the first.
    if (p.letter[0] == 0 && p.letter[1] != 0)
        return 1;  // a second level without a first
    // The packet does not reach back far enough; this is no error, just nothing to recover.
    if (k > levels)
        return 0;
    std::memset(result->data, 0, sizeof(result->data));
    QxtrBitCursor out{result->data, 0};
    int mode = 1;
    // Unwanted copies must be parsed as well, since a copy's length is known only from its own
    // sizes and the next copy starts right behind it.
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < levels; ++j) {
            if (!p.present[j][i])
                continue;
            QxtrFrameSizes sizes;
            if (!QxtrSizesAt(p.cursor.bytes, p.length, p.cursor.pos, &p.header.params, &sizes, false))
                return 1;
            const int64_t copy = CopyBits(sizes, p.letter[j]);
            if (p.cursor.pos + copy > limit)
                return 1;
            if (j + 1 == k) {
                QxtrCopyBits(&out, p.cursor.bytes, p.cursor.pos, copy);
                // Turns the letter into a decode mode: A (1) gives 2, F (6) gives 7, G (7) gives 0
                // for a complete copy, and an empty copy gives 1. DecodeFrames then sums parts 1
                // to mode - 1, the same bits that were copied.
                mode = copy == 0 ? 1 : (p.letter[j] == 7 ? 0 : p.letter[j] + 1);
            }
            p.cursor.pos += copy;
        }
    result->header = p.header;
    for (int i = 0; i < 4; ++i)
        result->header.present[i] = i < count ? p.present[k - 1][i] : 0;
    std::memcpy(result->letter, p.letter, sizeof(p.letter));
    std::memcpy(result->mode, p.mode, sizeof(p.mode));
    // The cursor points into the result itself, so a copied result would still read from the
    // original's data.
    result->cursor = QxtrBitCursor{result->data, 0};
    result->length = sizeof(result->data);
    result->missing = mode;
    return 0;
}
