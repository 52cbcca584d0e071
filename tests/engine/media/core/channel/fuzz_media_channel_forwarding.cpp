// Datagrams pushed into a video channel of a forwarding group on the
// application's transport: first byte 0 or 1 picks RTP or RTCP, the rest is
// the packet. RTP goes on to the group's other channel; RTCP is read for
// key-frame requests, NACKs and TMMBRs about the SSRCs the group forwards.
#include <cstdint>
#include <memory>

#include "tests/engine/media/core/channel/channel_fixture.h"

namespace {

void Drop(void*, int, const uint8_t*, uint32_t, uint64_t) {}

struct tTarget {
  tVirtualAudioHardware hw;
  std::unique_ptr<channel_test::tTestEngine> engine;
  std::unique_ptr<tEngineChannel> in, out;
  tTarget() {
    AudioHardware_SetBackend(&hw);
    engine.reset(new channel_test::tTestEngine(&hw, "F", 0));
    in.reset(new tEngineChannel(engine.get(), 1));
    out.reset(new tEngineChannel(engine.get(), 2));
    for (auto* ch : {in.get(), out.get()}) {
      ch->Open(MC_KIND_VIDEO);
      ch->SetForwarding(3, true);
      tsChannelStartParams p;
      p.transport = RTP_TRANSPORT_APP;
      p.send = &Drop;
      ch->StartVideo(p, 0, 100, 1000);
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tTarget* target = new tTarget;
  if (size < 2 || size > 9000) return 0;
  target->in->PushMediaPacket(data[0] & 1, data + 1, uint32_t(size - 1));
  return 0;
}
