#pragma once
// Redundant payloads with RFC 2198 block headers. The packet's RTP time stamp
// is that of the first block collected (sent last, with the 1-byte header);
// later blocks carry positive offsets.

#include <cstdint>

struct tRedBlock {
    uint8_t payloadType;
    uint32_t offset;
    uint32_t length;
    const uint8_t* data;
};

enum { kRedMaxBlocks = 32, kRedMaxOffset = 16383, kRedMaxLength = 1023 };

// Length written (or needed, for a null output); 0 when a redundant block's
// offset or length does not fit its header, or the capacity is too small.
uint32_t Red_Pack(const tRedBlock* blocks, uint32_t count, uint8_t* output, uint32_t capacity);
// Without records the number of blocks; else the records filled (the final
// block last, left out when the redundant ones fill the capacity); 0 for a
// malformed payload.
uint32_t Red_Parse(tRedBlock* blocks, uint32_t capacity, const uint8_t* payload, uint32_t length);

class tiRedBlockHandler {
public:
    virtual void OnBlock(uint8_t payloadType, const uint8_t* data, uint32_t length, uint32_t timestamp, void* a,
                         void* b) = 0;

protected:
    virtual ~tiRedBlockHandler() = default;
};

// The final block first, then the redundant ones by ascending offset. False
// for a null or malformed payload.
bool Red_Deliver(tiRedBlockHandler* handler, const uint8_t* payload, uint32_t length, uint32_t timestamp, void* a,
                 void* b);

class tiRedSendCallback {
public:
    virtual void SendRedundant(uint16_t sequence, uint32_t timestamp, const uint8_t* data, uint32_t length,
                               void* context) = 0;

protected:
    virtual ~tiRedSendCallback() = default;
};

class tRedundantSender {
public:
    enum { kArea = 2192, kMaxData = 1399, kPacketLimit = 1400, kMaxSpan = 8001, kFlushAge = 8000 };

    tRedundantSender() { Init(); }
    void Init();
    void SetCallback(tiRedSendCallback* callback) { callback_ = callback ? callback : &nothing_; }
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return enabled_; }
    void Clear() { blocks_ = 0, total_ = 0; }
    bool Add(uint8_t payloadType, const uint8_t* data, uint32_t length, uint32_t timestamp, void* context);
    bool Flush(void* context);
    bool FlushIfOld(uint32_t timestamp, void* context);
    uint32_t Blocks() const { return blocks_; }
    uint16_t Sequence() const { return sequence_; }

private:
    struct Nothing : tiRedSendCallback {
        void SendRedundant(uint16_t, uint32_t, const uint8_t*, uint32_t, void*) override {}
    };
    bool Send(void* context);

    Nothing nothing_;
    tiRedSendCallback* callback_ = &nothing_;
    bool enabled_ = true;
    uint16_t sequence_ = 0;
    uint32_t first_ = 0;
    uint32_t total_ = 0;
    uint32_t blocks_ = 0;
    tRedBlock block_[kRedMaxBlocks] = {};
    uint8_t area_[kArea] = {};
};
