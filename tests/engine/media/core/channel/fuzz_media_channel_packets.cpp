// Datagrams pushed into a started audio channel on the application's
// transport: first byte 0 or 1 picks RTP or RTCP, the rest is the packet.
// They pass the channel's demultiplexer, the session and the decoder.
#include <cstdint>
#include <memory>

#include "tests/engine/media/core/channel/channel_fixture.h"

namespace {

void Drop(void*, int, const uint8_t*, uint32_t, uint64_t) {}

struct tTarget {
  tVirtualAudioHardware hw;
  std::unique_ptr<channel_test::tTestEngine> engine;
  std::unique_ptr<tEngineChannel> channel;
  tTarget() {
    AudioHardware_SetBackend(&hw);
    engine.reset(new channel_test::tTestEngine(&hw, "F", 0));
    channel.reset(new tEngineChannel(engine.get(), 1));
    channel->Open(MC_KIND_AUDIO);
    tsChannelPayloadEntry map[3] = {{"telephone-event", 101, 0}, {"cn", 13, 0}, {"red", 100, 0}};
    channel->SetRTPPayloadMapping(map, 3, map, 3, 0);
    for (const channel_test::tCodec& c : channel_test::BuiltCodecs()) {
      tsChannelPayloadEntry e{c.name.c_str(), c.payloadType, 0};
      channel->SetRTPPayloadMapping(&e, 1, &e, 1, 3);
    }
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
  target->channel->PushMediaPacket(data[0] & 1, data + 1, uint32_t(size - 1));
  return 0;
}
