#pragma once

// ARS feedback payloads: packet identities, packet reports (type 4) and
// receiver-info reports (type 5). Multi-byte values are big-endian; only the
// low 16 bits of receiver times travel.

#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <vector>

#include "engine/media/core/ars/ars_types.h"

enum : uint32_t { ARS_PAYLOAD_PACKETS = 4, ARS_PAYLOAD_INFO = 5 };

// Stream classes of a type.
enum : uint32_t { ARS_CLASS_RTP = 1, ARS_CLASS_RTCP = 2, ARS_CLASS_IDENTIFIED = 4, ARS_CLASS_OTHER = 8 };
uint32_t Ars_StreamClass(uint32_t type);

uint32_t Ars_PayloadHash(const uint8_t* data, size_t length);
// Builds the identity and the key (SSRC, type) of an event; false when the
// payload is too long.
bool Ars_ExtractId(const tsArsPacketEvent& event, tsArsPacketId* id, uint32_t* ssrc, uint32_t* type);
// The info byte an entry carries (-1: none).
int Ars_InfoByte(uint32_t flags);
// Flags from a received info byte.
uint32_t Ars_FlagsFromInfo(int info);

// Encodes one packet report of a stream from its oldest entries; answers
// the bytes written (0: nothing fitted) and the entries used.
size_t Ars_EncodePacketReport(uint16_t reportSn, uint32_t type, uint32_t ssrc, const std::deque<tsArsPacketId>& entries,
                              size_t* used, uint8_t* buffer, size_t capacity);

struct tsArsReportHeader {
  uint16_t sn = 0;
  uint8_t type = 0;
  bool hasSsrc = false;
  bool hasZero = false;
  uint32_t blocks = 0;
  uint32_t ssrc = 0;
};

struct tsArsReportEntry {
  uint16_t time = 0;
  uint16_t sn = 0;
  bool hasHash = false;
  uint16_t hash = 0;
  uint16_t size = 0;
  int info = -1;
};

// Decodes a packet report; entries decoded before an inconsistency are kept
// in entries and the answer is false.
bool Ars_DecodeReportHeader(const uint8_t* data, size_t length, tsArsReportHeader* header, size_t* offset);
bool Ars_DecodePacketReport(const uint8_t* data, size_t length, tsArsReportHeader* header,
                            std::vector<tsArsReportEntry>* entries);

// Info reports: the members of mask (limited to those present) and the SSRC
// when present. 0 when the buffer is too small.
size_t Ars_EncodeInfo(const tsArsInfo& info, uint32_t mask, uint8_t* buffer, size_t capacity);
bool Ars_DecodeInfo(const uint8_t* data, size_t length, tsArsInfo* info);
// Trace text of the selected members (all present when mask is 0).
size_t Ars_InfoText(const tsArsInfo& info, uint32_t mask, char* out, size_t size);
// Merges the members of in (but its SSRC) into record; answers the mask of
// the members taken.
uint32_t Ars_MergeInfo(tsArsInfo* record, const tsArsInfo& in);

// 32-bit receiver time from the report's time and a 16-bit entry time.
inline uint32_t Ars_ReceiverTime(uint32_t reportTime, uint16_t entryTime) {
  return reportTime - uint16_t(uint16_t(reportTime) - entryTime);
}
