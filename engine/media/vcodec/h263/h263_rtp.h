#pragma once

// H.263 RTP payloads: RFC 2190 (modes A and B) and RFC 4629.

#include <stdint.h>

#include "engine/media/vcodec/codec/vc_types.h"

extern const NORVAN_VC_SPacketizerOps kH263Rfc2190PacketizerOps;
extern const NORVAN_VC_SPacketizerOps kH263PlusPacketizerOps;
extern const NORVAN_VC_SDepacketizerOps kH263Rfc2190DepacketizerOps;
extern const NORVAN_VC_SDepacketizerOps kH263PlusDepacketizerOps;

// RFC 2190 headers written by the encoder side.
struct H263ModeAHeader {
  uint8_t sbit, ebit, src;
  bool inter, umv, ap;
};
void vcWriteH263ModeA(uint8_t out[4], const H263ModeAHeader& h);

struct H263ModeBHeader {
  uint8_t sbit, ebit, src, quant, gobn;
  uint16_t mba;
  bool inter, umv, ap;
  int8_t hmv1, vmv1, hmv2, vmv2;
};
void vcWriteH263ModeB(uint8_t out[8], const H263ModeBHeader& h);

// Where the encoder's payloads go: the packet callback, the picture's
// timestamp and the running sequence number.
struct H263PayloadSink {
  NORVAN_VC_PacketCallback callback;
  void* context;
  uint32_t timestamp;
  uint32_t sequence;
};
void vcSendH263Payload(H263PayloadSink* sink, const uint8_t* data, uint32_t length, uint32_t marker);

// RFC 2190 packetizer fed with a coded picture piece by piece: whole
// groups of blocks travel in mode A payloads, and with mode B allowed a
// group too large for the payload size is cut between macroblocks.
struct H263ChunkPicture {
  uint32_t mbWidth, mbHeight, gobRows;
  uint8_t src;
  bool intra, umv, ap;
};

// Whole macroblocks of the coded picture, the first possibly behind its
// picture or GOB header.
struct H263Chunk {
  const uint8_t* data;
  uint32_t size;
  uint32_t column, row;  // macroblock just past the chunk; (mbWidth, mbHeight) at the picture's end
  uint8_t sbit, ebit;
  bool startCode;  // begins with a picture or GOB start code
  uint8_t quant;   // of the first macroblock: quantiser in force
  int8_t mv[4];    // and its predictors HMV1, VMV1, HMV2, VMV2
};

constexpr uint32_t kH263ChunkBuffer = 4096;

struct H263ChunkPacketizer {
  uint32_t modeB;        // mode B payloads allowed
  uint32_t payloadSize;  // largest payload
  uint32_t failed;       // a chunk did not fit the buffer
  uint8_t sbit, ebit;
  uint8_t packet[8 + kH263ChunkBuffer];  // room for a header, then the buffered bytes
  uint32_t length;
  uint32_t startColumn, startRow, lastColumn, lastRow;
  bool startCode;  // the buffered packet begins with a start code
  // The last GOB that began inside the buffer (offset 0: none).
  uint32_t splitOffset, splitRow;
  uint8_t splitSbit, splitEbit;
  uint8_t quant;
  int8_t mv[4];
};
void vcH263PacketizeChunk(H263ChunkPacketizer* p, H263PayloadSink* sink, const H263ChunkPicture& picture,
                          const H263Chunk& chunk);
// Forgets a picture left unfinished.
void vcH263ResetChunks(H263ChunkPacketizer* p);
