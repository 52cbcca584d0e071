#pragma once
// QX-TR bit cursor, packet header, frame size record and layer truncation.

#include <cstddef>
#include <cstdint>

#include "engine/codecs/qxtr/qxtr.h"

// Appends the n (0..64) low bits of value; a byte is cleared when writing
// starts at its bit 0.
void QxtrPutBits(QxtrBitCursor* w, uint64_t value, int n);
uint64_t QxtrGetBits(QxtrBitCursor* r, int n);
inline void QxtrAlignCursor(QxtrBitCursor* c) { c->pos = (c->pos + 7) & ~int64_t{7}; }
void QxtrCopyBits(QxtrBitCursor* w, const uint8_t* source, int64_t sourcePos, int64_t n);

struct QxtrPacketHeader {
    int32_t extension;
    int32_t aligned;
    int32_t count;  // frames in the packet, 1..4
    int32_t redundancy;
    int32_t present[4];
    QxtrFrameParams params;
};

// Layer sizes of one pulse record.
struct QxtrPulseLayout {
    uint8_t pulses;
    uint8_t positionBits;
    uint8_t gainBits;
};
// Table A (one core layer) or B (two or more); layer 0 is for subframes
// without the big-pulse flag.
QxtrPulseLayout QxtrLayerLayout(int coreLayers, int layer);
QxtrPulseLayout QxtrBigPulseLayout();

void QXTR_WriteFrame(QxtrBitCursor* w, const QxtrPacketHeader* header);
int32_t QXTR_ReadFrameHeader(QxtrBitCursor* r, QxtrPacketHeader* header);
// Fills sizes from the frame's G1; the reader's position is restored.
int32_t QXTR_ReadFrameParams(const QxtrFrameParams* params, QxtrBitCursor* r, QxtrFrameSizes* sizes);
// 0 done, 1 a rate index above 5, 2 target rate outside source core..rate.
int32_t QXTR_TruncateFrame(const QxtrFrameParams* source, QxtrBitCursor* r, QxtrFrameParams* target,
                           QxtrBitCursor* w);
// Rewrites a whole packet at a lower rate; output bytes, 0 on failure.
// The output must hold inputBytes bytes.
size_t QXTR_RepackPacket(uint8_t* out, const uint8_t* in, size_t inputBytes, int32_t newRateIndex);

// Redundancy section descriptor: letter values 0..7 per level and the
// per-frame present flags.
struct QxtrRedundancyInfo {
    int32_t letter[2];
    int32_t present[2][4];
};

// Where each part of a packet lies, found with every read checked against
// the packet length.
struct QxtrPacketLayout {
    QxtrPacketHeader header;
    int64_t headerEnd;    // after the extension block, if any
    int64_t framePos[4];  // bit position of each present frame, -1 when absent
    QxtrFrameSizes frameSizes[4];
    QxtrRedundancyInfo redundancy;
    int64_t copyPos[4][2];  // level-1 and level-2 copies of frame i, -1 when absent
    int64_t copyBits[4][2];
    int64_t endPos;
};

// 0 when the packet parses completely within its bytes; 1 when the header
// is invalid or any part runs past the end or has a rate index above 5.
int32_t QxtrScanPacket(const uint8_t* data, size_t bytes, QxtrPacketLayout* layout);

// Side information of G1 as the decoder and the size computation read it.
struct QxtrSideInfo {
    int16_t speech;  // 0: silence descriptor
    int16_t adaptiveFlags[kQxtrSubframes];
    int16_t bigPulseFlags[kQxtrSubframes];
    int16_t lsfInterpolation;
    uint64_t lsfIndex;
    int16_t lsfIndexBits;
    int16_t sidEnergyIndex;
};

// Size record of the frame at bit pos of a packet of the given bytes, never
// reading past them; with whole, false also when the frame does not fit.
bool QxtrSizesAt(const uint8_t* data, size_t bytes, int64_t pos, const QxtrFrameParams* params, QxtrFrameSizes* sizes,
                 bool whole);

void QxtrReadSideInfo(const QxtrFrameParams* params, QxtrBitCursor* r, QxtrSideInfo* side);
void QxtrSizesFromSideInfo(const QxtrFrameParams* params, const QxtrSideInfo* side, QxtrFrameSizes* sizes);
