#include "engine/codecs/mpeg4audio/mpeg4_bit_reader.h"

namespace {

// Positions past the end are kept as plain addresses: the reader may run
// any distance beyond its buffer without forming an out-of-range pointer.
inline const uint8_t* Advance(const uint8_t* p, uintptr_t bytes) {
    return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(p) + bytes);
}

inline uint32_t ByteAt(const Mpeg4BitReader* r, const uint8_t* p) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    if (a < reinterpret_cast<uintptr_t>(r->begin) || a >= reinterpret_cast<uintptr_t>(r->end)) return 0;
    return *p;
}

inline uint32_t Fetch(Mpeg4BitReader* r) {
    const uint32_t word = ByteAt(r, r->next) << 8 | ByteAt(r, Advance(r->next, 1));
    r->next = Advance(r->next, 2);
    return word;
}

// Takes the byte at p alone when p is odd, as the start of a buffer does.
void StartAt(Mpeg4BitReader* r, const uint8_t* p) {
    if (reinterpret_cast<uintptr_t>(p) & 1) {
        r->cache = ByteAt(r, p);
        r->valid = 8;
        r->next = Advance(p, 1);
    } else {
        r->cache = 0;
        r->valid = 0;
        r->next = p;
    }
    r->alignRef = 0;
}

}  // namespace

void BitReader_Init(Mpeg4BitReader* r, const uint8_t* data, uint32_t length) {
    r->begin = data;
    r->end = Advance(data, length);
    StartAt(r, data);
}

uint32_t BitReader_GetBits(Mpeg4BitReader* r, int n) {
    const uint32_t mask = (1u << n) - 1;
    if (n >= r->valid) {
        const uint32_t word = Fetch(r);
        const uint32_t joined = r->cache << 16 | word;
        const int shift = r->valid + 16 - n;
        r->cache = word;
        r->valid = shift;
        return (joined >> shift) & mask;
    }
    r->valid -= n;
    return (r->cache >> r->valid) & mask;
}

uint32_t BitReader_GetBit(Mpeg4BitReader* r) {
    if (r->valid > 1) {
        --r->valid;
        return (r->cache >> r->valid) & 1;
    }
    return BitReader_GetBits(r, 1);
}

uint32_t BitReader_GetBitsLong(Mpeg4BitReader* r, int n) {
    if (n <= 16) return BitReader_GetBits(r, n);
    const uint32_t high = BitReader_GetBits(r, 16);
    return high << (n - 16) | BitReader_GetBits(r, n - 16);
}

void BitReader_SkipBits(Mpeg4BitReader* r, int32_t n) {
    if (n <= 0) return;
    if (n < r->valid) {
        r->valid -= n;
        return;
    }
    const uint32_t k = static_cast<uint32_t>(n - r->valid);
    r->next = Advance(r->next, 2 * static_cast<uintptr_t>(k / 16));
    r->cache = Fetch(r);
    r->valid = 16 - static_cast<int32_t>(k % 16);
}

void BitReader_ByteAlign(Mpeg4BitReader* r) {
    while ((r->valid & 7) != r->alignRef) BitReader_GetBit(r);
}

int32_t BitReader_BitsLeft(const Mpeg4BitReader* r) {
    const intptr_t bytes =
        static_cast<intptr_t>(reinterpret_cast<uintptr_t>(r->end) - reinterpret_cast<uintptr_t>(r->next));
    return static_cast<int32_t>(8 * bytes) + r->valid;
}

void BitReader_SetBitsLeft(Mpeg4BitReader* r, int32_t n) {
    const uintptr_t size = reinterpret_cast<uintptr_t>(r->end) - reinterpret_cast<uintptr_t>(r->begin);
    if (n < 0) n = 0;
    if (static_cast<uintptr_t>(n) > 8 * size) n = static_cast<int32_t>(8 * size);
    const int32_t bytes = (n + 7) / 8;
    StartAt(r, Advance(r->end, -static_cast<uintptr_t>(bytes)));
    const int32_t e = n - 8 * bytes + r->valid;
    if (e > 0) {
        r->valid = e;
        return;
    }
    r->valid = 0;
    BitReader_SkipBits(r, -e);
}
