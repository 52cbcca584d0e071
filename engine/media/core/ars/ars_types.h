#pragma once

// Records shared by the adaptive rate search, its statistics, its packet
// reports and the channel that drives them. Times are 32-bit millisecond
// ticks compared by difference; rates are bit/s.

#include <stddef.h>
#include <stdint.h>

// Flags of a packet identity: bits 24-31 the kind, bit 23 an error with its
// code in bits 0-22, else bits 0-22 the info letters.
enum : uint32_t {
  ARS_KIND_SHIFT = 24,
  ARS_KIND_NONE = 0,
  ARS_KIND_RTP = 1,
  ARS_KIND_RTCP = 2,
  ARS_KIND_UNPARSED = 3,
  ARS_FLAG_ERROR = 0x800000,
  ARS_ERROR_MASK = 0x7FFFFF,
  ARS_FLAG_LOST = 0x8,          // "l"
  ARS_FLAG_MAIN = 0x10000,      // "m": main media
  ARS_FLAG_FEC = 0x80000,       // "x": FEC packet
  ARS_FLAG_THIRD = 0x100000,    // third class of the counters
  ARS_FLAG_FINAL = 0x200000,    // "f": loss not repaired by the group
};

inline uint32_t ArsKind(uint32_t flags) { return flags >> ARS_KIND_SHIFT; }

// What the channel knows of one packet it sent or received.
struct tsArsPacketEvent {
  uint32_t time = 0;
  uint32_t flags = 0;
  uint32_t word = 0;
  const uint8_t* packet = nullptr;
  size_t packetLength = 0;
  const uint8_t* payload = nullptr;
  size_t payloadLength = 0;
  uint32_t mediaLength = 0;  // media bytes of a main media packet
  int32_t sendDelay = 0;     // ms the packet waited before it left
  uint16_t groupSn = 0;      // SN of the main packet an FEC packet protects
};

struct tsArsPacketId {
  uint32_t time = 0;
  uint32_t flags = 0;
  uint32_t word = 0;
  uint32_t hash = 0;
  uint16_t hashValid = 0;
  uint16_t size = 0;
  uint16_t sn = 0;
};

// A sent-packet record as the tracker resolves it and the statistics count it.
struct tsArsRecord {
  uint32_t id = 0;
  uint32_t sendTime = 0;
  int32_t sendDelay = 0;
  tsArsPacketId pid;
  uint16_t groupSn = 0;
  uint32_t sendCount = 0;  // 0: made from a report (never sent)
  // From the report.
  bool reported = false;
  uint32_t reporter = 0;
  uint32_t arrival = 0;
  uint32_t reportSn = 0;
  uint32_t recvTime = 0;
  uint32_t reportCount = 0;
  int32_t rtt = -1;                 // -1: none
  int32_t jitter = INT32_MIN;       // none
  int32_t response = -1;            // -1: none
  uint32_t pass = 0;                // hand-on count
  // State at the previous hand-on.
  bool passReported = false;
  bool passLost = false;
};

enum : uint32_t { ARS_TROUBLE_R = 1, ARS_TROUBLE_L = 2, ARS_TROUBLE_T = 4, ARS_TROUBLE_U = 8 };

struct tsArsWindow {
  uint32_t sendP = 0, sendB = 0;
  uint32_t mainP = 0, mainB = 0;
  uint32_t lossP = 0, lossB = 0;
  uint32_t confP = 0, confB = 0;
  uint32_t unconfP = 0, unconfB = 0;
  uint32_t rttCount = 0, rttMin = 0, rttMax = 0;
  double rttSum = 0, rttSq = 0;
  uint32_t respCount = 0, respMin = 0, respMax = 0;
  double respSum = 0, respSq = 0;
  uint32_t trouble = 0;
  uint32_t t = 0;  // newest bucket summed
  uint32_t sx0 = 0, sy0 = 0;
  uint32_t sTime = 0, sCount = 0;
  double sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
  double lossFactor = 1.0, rTrend = 0.0, sr = 0.0, rr = 0.0;

  uint32_t RttMean() const { return rttCount ? uint32_t(rttSum / rttCount) : 0; }
  uint32_t RespMean() const { return respCount ? uint32_t(respSum / respCount) : 0; }
};

struct tsArsStat {
  uint32_t t = 0;  // loss trouble: 1 loss-limited path, 2 a recent burst
  uint32_t h = 0;  // trend below its long-term mean without trouble
  tsArsWindow shortWin;
  tsArsWindow longWin;
};

struct tsArsDecision {
  int32_t dir = 0;     // 1 raise, 0 no change, -1 lower
  uint32_t rs = 2;     // 1 set, 2 holds, 3 re-applied
  uint32_t sendRate = 0;
  uint32_t reserved1 = 0, reserved2 = 0;
  uint32_t recvRate = 0;
  uint32_t reserved3 = 0;
  uint32_t roundTrip = 0;
  uint32_t reserved4 = 0;
  uint32_t response = 0;
  uint32_t loss = 0;   // parts per million
  uint32_t reserved5 = 0, reserved6 = 0;
  uint32_t bound = 0;
};

struct tsArsInterval {
  uint32_t tc = 0;
  uint32_t state = 0;
  uint32_t dRate = 0;
  uint32_t pRate = 0;
  tsArsStat stat;
  tsArsDecision decision;
};

// Receiver information; the mask names the members present.
enum : uint32_t {
  ARS_INFO_SSRC = 0x1,
  ARS_INFO_SYS_JITTER = 0x2,
  ARS_INFO_UNRECOGNIZED = 0x4,
  ARS_INFO_JB_RESET = 0x10,
  ARS_INFO_FIR = 0x20,
  ARS_INFO_INTRA = 0x40,
  ARS_INFO_PROC = 0x80,
  ARS_INFO_LOSS = 0x100,
  ARS_INFO_ALL = 0x1F7,
};

struct tsArsInfo {
  uint32_t time = 0;
  uint32_t mask = 0;
  uint32_t ssrc = 0;
  uint16_t sysJitter[2] = {0, 0};
  uint32_t unrecognized[2] = {0, 0};
  uint16_t resetSn = 0;
  uint16_t firSn = 0;
  uint16_t intraSn = 0;
  uint8_t procType = 0;
  uint16_t procSn = 0;
  uint32_t procTc = 0;
  uint16_t loss = 0;
};

// What the search and the tracker hand their records to.
class tiArsClient {
 public:
  virtual void OnArsSent(uint32_t tc, uint32_t count, const tsArsRecord* const* records) = 0;
  virtual void OnArsReport(uint32_t tc, uint32_t reporter, uint32_t count, const tsArsRecord* const* records) = 0;
  virtual void OnArsInfo(uint32_t tc, uint32_t reporter, uint32_t arrival, uint32_t reportSn,
                         const tsArsInfo& info) = 0;
  virtual ~tiArsClient() = default;
};
