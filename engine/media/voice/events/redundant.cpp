/*
 * Packs several payload blocks into one packet and takes them apart again. Four-byte headers for
 * the redundant blocks come first, then a one-byte header for the final block, then the data in
 * header order; the final block's length is whatever remains. The Red_ functions work on the
 * caller's memory, while tRedundantSender gathers blocks until a limit, a flush or their age sends
 * them. Sender and Red_Deliver both count offsets forward from the packet's timestamp, which is
 * that of the first block added.
 */
#include "engine/media/voice/events/redundant.h"

#include <cstring>
#include <utility>

namespace {

// Offset gets 14 bits and length 10, split across three bytes: offset 1000 and length 300 become
// 15, 161, 44. Larger values lose their top bits, so limits must be checked beforehand.
void WriteHeader(uint8_t* h, const tRedBlock& b) {
    h[0] = static_cast<uint8_t>(0x80 | (b.payloadType & 0x7F));
    h[1] = static_cast<uint8_t>(b.offset >> 6);
    h[2] = static_cast<uint8_t>(((b.offset & 0x3F) << 2) | ((b.length >> 8) & 3));
    h[3] = static_cast<uint8_t>(b.length);
}

// Reads the headers and checks that every block's data lies inside the
// payload. The first `room` redundant blocks go to `out`.
struct Layout {
    uint32_t count = 0;  // redundant headers
    uint8_t finalType = 0;
    uint32_t finalStart = 0;
};

bool ReadLayout(const uint8_t* p, uint32_t n, tRedBlock* out, uint32_t room, Layout& l) {
    if (!p) return false;
    uint32_t i = 0;
    while (i < n && (p[i] & 0x80)) {
        if (n - i < 4) return false;
        i += 4;
        ++l.count;
    }
    if (i >= n) return false;
    l.finalType = p[i] & 0x7F;
    // Held in 64 bits so that summed lengths cannot wrap past the bounds check.
    uint64_t at = i + 1;
    for (uint32_t h = 0; h < l.count; ++h) {
        const uint8_t* hd = p + 4 * h;
        tRedBlock b;
        b.payloadType = hd[0] & 0x7F;
        b.offset = (static_cast<uint32_t>(hd[1]) << 6) | (hd[2] >> 2);
        b.length = (static_cast<uint32_t>(hd[2] & 3) << 8) | hd[3];
        if (at + b.length > n) return false;
        b.data = p + at;
        at += b.length;
        if (out && h < room) out[h] = b;
    }
    l.finalStart = static_cast<uint32_t>(at);
    return true;
}

}  // namespace

// The last entry is the final block: its offset is not written and its length is not held to 10
// bits. Lengths 100 and 160 need 1 + 4 + 100 + 160 = 265 bytes. Returns 0 on failure, and just the
// size needed when out is null.
uint32_t Red_Pack(const tRedBlock* blocks, uint32_t count, uint8_t* out, uint32_t capacity) {
    if (!blocks || count == 0) return 0;
    uint64_t need = 1;
    for (uint32_t i = 0; i + 1 < count; ++i) {
        if (blocks[i].offset > kRedMaxOffset || blocks[i].length > kRedMaxLength) return 0;
        need += 4 + blocks[i].length;
    }
    need += blocks[count - 1].length;
    if (need > 0xFFFFFFFFu) return 0;
    if (!out) return static_cast<uint32_t>(need);
    if (need > capacity) return 0;
    uint8_t* h = out;
    for (uint32_t i = 0; i + 1 < count; ++i, h += 4) WriteHeader(h, blocks[i]);
    *h++ = blocks[count - 1].payloadType & 0x7F;
    for (uint32_t i = 0; i < count; ++i) {
        if (blocks[i].length) std::memcpy(h, blocks[i].data, blocks[i].length);
        h += blocks[i].length;
    }
    return static_cast<uint32_t>(need);
}

uint32_t Red_Parse(tRedBlock* blocks, uint32_t capacity, const uint8_t* payload, uint32_t length) {
    Layout l;
    if (!ReadLayout(payload, length, blocks, capacity, l)) return 0;
    if (!blocks) return l.count + 1;
    // No room for the final block: only redundant ones were stored, so a result equal to capacity
    // can mean it was left out.
    if (l.count >= capacity) return capacity;
    blocks[l.count] = {l.finalType, 0, length - l.finalStart, payload + l.finalStart};
    return l.count + 1;
}

bool Red_Deliver(tiRedBlockHandler* handler, const uint8_t* payload, uint32_t length, uint32_t ts, void* a, void* b) {
    if (!handler) return false;
    tRedBlock r[kRedMaxBlocks];
    Layout l;
    if (!ReadLayout(payload, length, r, kRedMaxBlocks, l)) return false;
    uint32_t kept = l.count < kRedMaxBlocks ? l.count : static_cast<uint32_t>(kRedMaxBlocks);
    if (l.count >= kRedMaxBlocks) {
        // Too many headers: the last kept block first, the others after it, no final block.
        --kept;
        handler->OnBlock(r[kept].payloadType, r[kept].data, r[kept].length, ts + r[kept].offset, a, b);
    } else {
        handler->OnBlock(l.finalType, payload + l.finalStart, length - l.finalStart, ts, a, b);
    }
    // Insertion sort by offset; blocks with equal offsets keep their packet order.
    for (uint32_t i = 1; i < kept; ++i)
        for (uint32_t j = i; j > 0 && r[j].offset < r[j - 1].offset; --j) std::swap(r[j], r[j - 1]);
    for (uint32_t i = 0; i < kept; ++i) handler->OnBlock(r[i].payloadType, r[i].data, r[i].length, ts + r[i].offset, a, b);
    return true;
}

void tRedundantSender::Init() {
    // Send calls callback_ without a null test, so it must point at an object from the start.
    callback_ = &nothing_;
    enabled_ = true;
    Clear();
}

void tRedundantSender::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    Clear();
}

bool tRedundantSender::Add(uint8_t pt, const uint8_t* data, uint32_t length, uint32_t ts, void* context) {
    if (!enabled_ || (pt & 0x80) || length > kMaxData || (length && !data)) return false;
    // A redundant block longer than its 10-bit length field goes alone.
    if (blocks_ && (ts - first_ >= kMaxSpan || length + 4 * blocks_ + total_ >= kPacketLimit ||
                    length > kRedMaxLength))
        Send(context);
    if (!blocks_) first_ = ts;
    total_ += length;
    // Data grows down from the area's end, which leaves room in front for Send to add the headers
    // without moving it.
    uint8_t* at = area_ + kArea - total_;
    if (length) std::memcpy(at, data, length);
    block_[blocks_++] = {pt, ts - first_, length, at};
    // Sending as soon as the limit is reached leaves a free slot in block_ for the next call.
    if (blocks_ == kRedMaxBlocks) Send(context);
    return true;
}

bool tRedundantSender::Send(void* context) {
    if (!blocks_) return false;
    // Headers in front of the data: the latest block's first, the first block's last.
    uint8_t* h = area_ + kArea - total_ - 1;
    *h = block_[0].payloadType;
    for (uint32_t i = 1; i < blocks_; ++i) {
        h -= 4;
        WriteHeader(h, block_[i]);
    }
    callback_->SendRedundant(sequence_++, first_, h, static_cast<uint32_t>(area_ + kArea - h), context);
    Clear();
    return true;
}

bool tRedundantSender::Flush(void* context) { return Send(context); }

bool tRedundantSender::FlushIfOld(uint32_t ts, void* context) {
    // The age is unsigned, so a ts before first_ wraps to a huge value and sends at once.
    if (!blocks_ || ts - first_ < kFlushAge) return false;
    return Send(context);
}
