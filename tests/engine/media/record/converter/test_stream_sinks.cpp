// The sinks of a conversion's remote sources on the job's clock: an audio
// sink fed packets that arrive late by up to 35 ms plays them all without
// concealing one, the 50 ms floor of its limits holding the jitter buffer
// back; a video sink hands conference-control packets to its receiver only
// when the job asks for it.

#include "engine/media/record/converter/stream_sinks.h"

#include <gtest/gtest.h>
#include <math.h>

#include <memory>
#include <vector>

#include "engine/base/containers/memory_pool.h"
#include "engine/media/audio/alloc/scratch_stack.h"
#include "engine/media/audio/convert/audio_quantum.h"
#include "engine/media/record/converter/fake_recording_job.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/video/codec/video_codec_manager.h"
#include "engine/media/voice/codecs/audio_codec.h"
#include "engine/media/voice/table/audio_codec_table.h"
#include "tests/engine/media/rtp/confctl/quiet_conf_notify.h"

namespace {

struct Rig {
  FakeRecordingJob job;
  tReportLog hub;
  tReportLogClient root{&hub, nullptr, nullptr};
  tSizeClassAllocator allocator{nullptr, 16100};
};

RTP_Handle const kPeer = reinterpret_cast<RTP_Handle>(0x5A50);

struct tJitterCase {
  const char* name;
  uint32_t lateMs;  // the most a packet arrives late
};

void PrintTo(const tJitterCase& c, std::ostream* os) { *os << c.name; }

class AudioSinkJitter : public ::testing::TestWithParam<tJitterCase> {};

// 4 s of 20 ms G.711 packets, each late by a spread of 0 to lateMs (some
// overtaking their predecessors), pushed and pulled 10 ms a step as the
// session does: every packet is decoded and none concealed.
TEST_P(AudioSinkJitter, EveryPacketPlaysWithoutConcealment) {
  Rig r;
  tiDecoderFactory* registry = AudioSinks_CreateRegistry();
  std::unique_ptr<tAudioJitterSink> sink(
      new tAudioJitterSink(&r.job, &r.job.clock, nullptr, kPeer, &r.allocator, registry, &r.hub, &r.root));
  tScratchStack* stack = CreateScratchStack(65536, 0);
  const tiAudioEncoderClass* cls = AudioCodec_GetEncoderClass(uint32_t(CT_G711_ALAW));
  ASSERT_NE(cls, nullptr);
  tiAudioEncoder* encoder = cls->Create();
  const uint32_t late = GetParam().lateMs;
  const int packets = 200;
  struct tPacket {
    uint32_t arrival;
    uint16_t sn;
    std::vector<uint8_t> payload;
  };
  std::vector<tPacket> sent;
  std::vector<int16_t> pcm(160);
  for (int n = 0; n < packets; ++n) {
    for (int i = 0; i < 160; ++i) pcm[size_t(i)] = int16_t(6000 * sin(2 * M_PI * 500.0 * double(n * 160 + i) / 8000.0));
    std::vector<uint8_t> payload(512);
    payload.resize(encoder->Encode(payload.data(), pcm.data(), 320, 2));
    // A spread that covers 0 to late ms again and again, out of step with
    // the packets.
    const uint32_t delay = late ? uint32_t(n * 37 % 41) * late / 40 : 0;
    sent.push_back({1000 + 20 * uint32_t(n) + delay, uint16_t(300 + n), payload});
  }
  encoder->Release();
  tsMixContext ctx = {0, &r.allocator, stack, 0};
  const tAudioJitterBuffer& jb = sink->JitterBuffer();
  // What was concealed by the time the last packet played (past the end
  // the buffer conceals, as it should).
  uint32_t concealed = ~0u;
  for (uint32_t ms = 1000; ms < 1000 + 20 * packets + 500; ms += 10) {
    r.job.clock.ms = ms;
    for (tPacket& p : sent) {
      if (p.arrival > ms || p.arrival + 10 <= ms) continue;
      RTP_PacketDesc d;
      memset(&d, 0, sizeof d);
      d.codecType = CT_G711_ALAW;
      d.source = kPeer;
      d.payload = p.payload.data();
      d.payloadSize = uint32_t(p.payload.size());
      d.sequenceNumber = p.sn;
      d.rtpTimestamp = d.mediaTimestamp = 160u * (p.sn - 300u);
      d.payloadType = 8;
      d.clockRate = 8000;
      d.ssrc = 0x1234;
      d.arrivalTime = ms;
      ASSERT_EQ(sink->Push(ms, &d), 0);
    }
    ctx.time = uint64_t(ms) * 8 + 80;
    AudioQuantum* slot = &AudioQuantum_Null;
    ASSERT_TRUE(sink->GetQuantum(&ctx, 80, &slot));
    // 10 ms at the decoder's rate (16 kHz until it has one), also in the
    // pull that made the decoder.
    EXPECT_EQ(slot->count, jb.Stats().decoded ? 80u : 160u);
    AudioQuantum_Clear(&slot);
    if (jb.Stats().decoded == uint32_t(packets) && concealed == ~0u) concealed = jb.Stats().concealed;
  }
  EXPECT_EQ(jb.Stats().decoded, uint32_t(packets));
  EXPECT_EQ(concealed, 0u);
  EXPECT_EQ(jb.Stats().tooLate, 0u);
  EXPECT_GE(jb.MinDelayTarget(), 400u);
  EXPECT_EQ(r.job.error, 0);
  sink.reset();
  stack->Destroy();
  AudioSinks_DestroyRegistry(registry);
}

INSTANTIATE_TEST_SUITE_P(Late, AudioSinkJitter,
                         ::testing::Values(tJitterCase{"OnTime", 0}, tJitterCase{"Late20ms", 20},
                                           tJitterCase{"Late35ms", 35}),
                         [](const ::testing::TestParamInfo<tJitterCase>& i) { return std::string(i.param.name); });

// The far end of a conference-control link: what it sends is kept.
struct ControlPeer : conf_test::tQuietConfNotify {
  std::vector<std::vector<uint8_t>> sent;
  void SendControlPacket(void*, uint32_t, const tConfControlRecord& p) override {
    sent.emplace_back(p.data, p.data + p.length);
  }
};

// A handshake request of a real link end, in a packet of the
// conference-control type: the receiver answers it (state "answered")
// when the job passes these packets on, and never sees it otherwise.
TEST(VideoSinkConfControl, ReceiverTakesTheLinksPacketsOnlyWhenTheJobAsks) {
  ControlPeer peer;
  tConfControl far(&peer, 0);
  far.Start(nullptr, 0);
  far.Process(nullptr, 100);
  ASSERT_FALSE(peer.sent.empty());
  std::vector<uint8_t> request = peer.sent.front();
  for (bool pass : {true, false}) {
    Rig r;
    tiVideoCodecManager* codecs = CreateVideoCodecManager();
    ASSERT_NE(codecs, nullptr);
    tBlockPool pool(nullptr, nullptr, 8593, 16);
    r.job.clock.ms = 100;
    tVideoJitterSink sink(&r.job.clock, codecs, &pool, &r.hub, &r.root, pass);
    RTP_PacketDesc d;
    memset(&d, 0, sizeof d);
    d.codecType = NRV_STAT;
    d.payloadType = 124;
    d.payload = request.data();
    d.payloadSize = uint32_t(request.size());
    d.sequenceNumber = 1;
    d.rtpTimestamp = 100;
    d.ssrc = 0xC0C0;
    d.source = kPeer;
    EXPECT_EQ(sink.Push(100, &d), 0);
    EXPECT_EQ(sink.ConfControl().GetState(), pass ? int(tConfControl::kAnswered) : int(tConfControl::kIdle));
    codecs->Destroy();
  }
}

}  // namespace
