// Packets pushed into a started audio channel whose rate search runs: the
// first byte picks RTP (0), RTCP (1) or an ARS report (2: the rest is the
// report's type and bytes, wrapped in an RTP packet of the "norvan-ars"
// payload). They reach the reporter, the tracker and the search.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/media/core/channel/channel_ars.h"
#include "tests/engine/media/core/channel/channel_fixture.h"

namespace {

void Drop(void*, int, const uint8_t*, uint32_t, uint64_t) {}

struct tTarget {
  tVirtualAudioHardware hw;
  std::unique_ptr<channel_test::tTestEngine> engine;
  std::unique_ptr<tEngineChannel> channel;
  uint16_t sn = 0;
  tTarget() {
    AudioHardware_SetBackend(&hw);
    engine.reset(new channel_test::tTestEngine(&hw, "F", 0));
    channel.reset(new tEngineChannel(engine.get(), 1));
    channel->Open(MC_KIND_AUDIO);
    tsChannelPayloadEntry map[2] = {{"opus", 99, 0}, {"norvan-ars", 124, 0}};
    channel->SetRTPPayloadMapping(map, 2, map, 2, 0);
    tsChannelCodecParams codec;
    codec.mask = MC_CODEC_NAME;
    std::snprintf(codec.name, sizeof codec.name, "%s", "opus");
    channel->SetEncoder(codec);
    tsChannelArsParams ars;
    ars.enable = 1;
    ars.profile = 9;
    channel->SetARSParams(ars);
    tsChannelStartParams p;
    p.transport = RTP_TRANSPORT_APP;
    p.send = &Drop;
    channel->Start(p);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tTarget* target = new tTarget;
  if (size < 2 || size > 9000) return 0;
  if (data[0] < 2) {
    target->channel->PushMediaPacket(data[0], data + 1, uint32_t(size - 1));
    return 0;
  }
  std::vector<uint8_t> packet(12 + 1 + size - 1);
  const uint16_t sn = ++target->sn;
  const uint8_t header[12] = {0x80, 124, uint8_t(sn >> 8), uint8_t(sn), 0, 0, 0x10, 0, 0x51, 0x52, 0x53, 0x54};
  std::memcpy(packet.data(), header, 12);
  packet[12] = kArsPacketMarker;
  std::memcpy(packet.data() + 13, data + 1, size - 1);
  target->channel->PushMediaPacket(0, packet.data(), uint32_t(packet.size()));
  return 0;
}
