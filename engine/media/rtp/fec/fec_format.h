#pragma once
// Packet FEC: parameters, the 22-bit group word, the rows parity is computed
// over, and the 12-byte FEC header that follows the RTP header.

#include <cstddef>
#include <cstdint>

struct RTP_PacketDesc;

enum { FEC_MAX_DATA = 15, FEC_MAX_PARITY = 8, FEC_MAX_ROW = 4096, FEC_ROW_HEADER = 8 };

struct tFECParams {
    uint8_t DataCount;    // n, 1..15 (0 disables FEC)
    uint8_t ParityCount;  // m, 1..8 (0 disables FEC)
    uint8_t Interleaved;

    // Word 0 and false when the parameters or the index are out of range.
    static bool Encode(const tFECParams& params, uint32_t* word, uint32_t parityIndex);
    static bool Decode(tFECParams* params, uint32_t word, uint32_t* parityIndex);
    // n, plus m when interleaved: the span over which one group arrives.
    static uint32_t GetPacketCount(const tFECParams& params);
};

// Writes the 24 bytes of fixed and FEC header for an FEC packet.
void FEC_WriteHeader(const RTP_PacketDesc* desc, uint8_t payloadType, uint32_t ssrc, uint8_t* out);
// Reads the FEC header fields of a packet of at least 24 bytes into desc.
void FEC_ReadHeader(const uint8_t* packet, uint32_t size, RTP_PacketDesc* desc);

// 4 x CSRC count + payload size: what a media packet puts behind the row header.
uint32_t FEC_RowPayload(const RTP_PacketDesc* media);
// Writes the row of a media packet, zero-filled to rowLength; false when the
// row would not fit into rowLength bytes.
bool FEC_BuildMediaRow(const RTP_PacketDesc* media, uint8_t* row, uint32_t rowLength);
// Writes the row of an FEC packet (P0..P7 and its payload), cut or zero-filled.
void FEC_BuildParityRow(const RTP_PacketDesc* fec, uint8_t* row, uint32_t rowLength);
