// Feeds outside ARS payloads to the tracker: the first byte picks the
// payload type (packet or info report), the rest is the payload.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "engine/media/core/ars/ars_tracker.h"
#include "engine/media/core/ars/ars_wire.h"

namespace {

struct tSink : tiArsClient {
  void OnArsSent(uint32_t, uint32_t, const tsArsRecord* const*) override {}
  void OnArsReport(uint32_t, uint32_t, uint32_t count, const tsArsRecord* const* r) override {
    // Reading a field of each record makes the run touch the memory behind the pointers it is
    // handed.
    for (uint32_t i = 0; i < count; ++i) total += r[i]->pid.size;
  }
  void OnArsInfo(uint32_t, uint32_t, uint32_t, uint32_t, const tsArsInfo&) override {}
  uint64_t total = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  tSink sink;
  tArsTracker tracker(&sink);
  // A few sent packets of one RTP stream and one RTCP stream to match.
  uint8_t rtp[16] = {0x80, 96, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  uint8_t rtcp[8] = {0x81, 201, 0, 1, 0, 0, 0, 1};
  for (uint32_t i = 0; i < 8; ++i) {
    rtp[3] = uint8_t(i);
    tsArsPacketEvent ev;
    ev.time = 1000 + 20 * i;
    // Odd packets also carry the FEC flag and name the SN before their own as their group, so
    // packet 3 points at SN 2.
    ev.flags = (ARS_KIND_RTP << ARS_KIND_SHIFT) | ARS_FLAG_MAIN | (i & 1 ? ARS_FLAG_FEC : 0);
    ev.packet = rtp;
    ev.packetLength = sizeof rtp;
    ev.payload = rtp + 12;
    ev.payloadLength = 4;
    ev.groupSn = uint16_t(i - 1);
    tracker.OnPacketSent(ev.time, i + 1, ev);
    ev.flags = ARS_KIND_RTCP << ARS_KIND_SHIFT;
    ev.packet = rtcp;
    ev.packetLength = sizeof rtcp;
    ev.payload = rtcp;
    ev.payloadLength = sizeof rtcp;
    // Ids 100 to 107 keep the RTCP packets apart from the RTP ids 1 to 8.
    tracker.OnPacketSent(ev.time, 100 + i, ev);
  }
  // Only the lowest bit of the first byte counts. With an input of one byte the payload is empty.
  const uint32_t type = (data[0] & 1) ? ARS_PAYLOAD_INFO : ARS_PAYLOAD_PACKETS;
  tracker.OnArsPacket(1200, type, data + 1, size - 1, 7, 1190, 3);
  // The same bytes again, with a later time, meet the state that the first call left in the
  // tracker.
  tracker.OnArsPacket(1300, type, data + 1, size - 1, 8, 1290, 4);
  // The ticks run far past the sending times, so records left open by the reports also go through
  // the time-out path.
  for (uint32_t t = 1500; t < 12000; t += 500) tracker.OnTick(t);
  std::vector<tsArsReportEntry> entries;
  tsArsReportHeader header;
  // The decoders also run on their own, so payloads that the tracker turns away early still reach
  // them.
  Ars_DecodePacketReport(data + 1, size - 1, &header, &entries);
  tsArsInfo info;
  // Only an info that decoded is printed and encoded again, as the struct is not meaningful
  // otherwise.
  if (Ars_DecodeInfo(data + 1, size - 1, &info)) {
    char text[512];
    Ars_InfoText(info, 0, text, sizeof text);
    uint8_t out[64];
    Ars_EncodeInfo(info, info.mask, out, sizeof out);
  }
  return 0;
}
