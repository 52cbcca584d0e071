#pragma once
// QX-TR rate control by loss class, the sender's frame history with its
// redundancy section, and recovery of a lost packet's frames.

#include <cstddef>
#include <cstdint>

#include "engine/codecs/qxtr/qxtr.h"
#include "engine/codecs/qxtr/qxtr_format.h"

struct QxtrRateControl {
    int32_t lossPercent;
    float requestedKbps;
    float total;
    int32_t rate;  // rate index + 1
    char letters[4];
};

struct QxtrModeRequest {
    float kbps;
    int32_t lossPercent;
};

QxtrRateControl* QXTR_CreateRateControl();
void QXTR_DestroyRateControl(QxtrRateControl* rc);
// Chooses the row for the request; writes the rate index and the mode
// letters (NUL-padded, 4 bytes).
int32_t QXTR_SelectMode(QxtrRateControl* rc, const QxtrModeRequest* request, int32_t* rateIndex, char* letters);

constexpr int kQxtrHistorySlots = 12;

struct QxtrHistorySlot {
    QxtrFrameParams params;
    uint8_t* bits;
    int64_t bitCount;
    QxtrFrameSizes sizes;
    int32_t empty;
};

struct QxtrFrameHistory {
    int16_t levels[kQxtrHistorySlots][7];
    int16_t levelCount;
    char mode[4];
    int32_t writeIndex;
    int32_t packetIndex;
    int16_t filled;
    QxtrHistorySlot slots[kQxtrHistorySlots];
    uint8_t buffers[kQxtrHistorySlots][kQxtrMaxFrameBytes];
};

QxtrFrameHistory* QXTR_CreateFrameHistory();
void QXTR_DestroyFrameHistory(QxtrFrameHistory* h);
// Empties the history: every slot empty, both indices and the count 0.
void QxtrResetFrameHistory(QxtrFrameHistory* h);
int32_t QXTR_FrameHistoryPush(QxtrFrameHistory* h, const QxtrFrameParams* params, QxtrBitCursor* cursor,
                              const QxtrFrameSizes* sizes);
int32_t QXTR_WritePacket(QxtrFrameHistory* h, const QxtrPacketHeader* header, const char* mode, QxtrBitCursor* w);

// Largest packet: 22 + 1243 bits per frame.
constexpr size_t kQxtrMaxPacketBytes = (22 + 1243 * 4 + 7) / 8;

// One received packet (or the result of a recovery). length bounds every
// read from cursor.bytes; a recovery result keeps its bits in data.
struct QxtrPacketState {
    QxtrPacketHeader header;
    int32_t letter[2];
    int32_t present[2][4];
    char mode[4];
    QxtrBitCursor cursor;
    size_t length;
    int32_t missing;  // a recovery result: the decode mode of its frames
    uint8_t data[128];
};

// states[0] is the lost packet, states[1..n-1] the packets after it, each
// missing or standing at its redundancy section.
int32_t QXTR_RecoverFrames(QxtrPacketState* states, int n, QxtrPacketState* result);

// Reads a packet's header and moves its cursor past the frames to the
// redundancy section; 1 when the packet does not parse within its length.
int32_t QxtrOpenPacketState(QxtrPacketState* state, const uint8_t* data, size_t length);

// Packet steps of the voice channel's QX-TR classes, built on the calls
// above. Encodes frames of 320 samples into one packet (out holds
// kQxtrMaxPacketBytes); 0 bytes when a step fails.
size_t QxtrEncodePacket(void* instance, QxtrFrameHistory* history, const int16_t* pcm, int frames,
                        const QxtrFrameParams* params, int16_t voiceActive, bool redundancy, const char* letters,
                        uint8_t* out);
// Decodes every frame of a packet; samples written (320 per frame), 0 when
// the header fails or a frame does not fit the packet.
size_t QxtrDecodePacket(void* instance, int16_t* pcm, const uint8_t* data, size_t length);
// Rebuilds the first packet's frames from the copies in the following ones
// (null entries are missing packets, count at most 3) and decodes them;
// samples written, 0 when nothing usable was found.
size_t QxtrDecodeRecovered(void* instance, int16_t* pcm, const uint8_t* const* packets, const size_t* lengths,
                           int count);
