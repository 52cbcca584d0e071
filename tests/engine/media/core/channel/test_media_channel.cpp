// The channel's operations on one engine: start rules, the packet
// demultiplexer on the application's transport, payload maps and encoder
// settings, SRTP parameter rules, DTMF, application data, mute timestamps.
#include <gtest/gtest.h>

#include "engine/media/audio/hooks/audio_hook_point.h"
#include "tests/engine/media/core/channel/channel_fixture.h"

using namespace channel_test;

namespace {

// Exercises a channel's operations on one engine, with no far end. A channel started on the
// application's transport hands its packets to tSent::Send, which keeps the RTP ones under a lock
// so that the test thread can count and read them. ChannelOps builds the virtual hardware, an
// engine, a pump and an open PCMU channel for each test, and leaves Start to the test because
// several rules concern a stopped channel. The channel holds the address of its tSent, so it has
// to be stopped or destroyed before that object goes.
struct tSent {
  std::mutex lock;
  std::vector<std::vector<uint8_t>> rtp;
  // RTCP is turned away before the lock is taken, so Count and the packet indexes stand for media
  // packets alone. The bytes are copied, as the test reads them long after this call has returned.
  static void Send(void* inst, int rtcp, const uint8_t* data, uint32_t length, uint64_t) {
    auto* self = static_cast<tSent*>(inst);
    if (rtcp) return;
    std::lock_guard<std::mutex> hold(self->lock);
    self->rtp.emplace_back(data, data + length);
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(lock);
    return rtp.size();
  }
  uint32_t LastTimestamp() {
    std::lock_guard<std::mutex> hold(lock);
    const auto& p = rtp.back();
    return uint32_t(p[4]) << 24 | uint32_t(p[5]) << 16 | uint32_t(p[6]) << 8 | p[7];
  }
  // The top bit of the second RTP byte is the marker and has to be masked off: type 97 with the
  // marker set would read as 225. At least one packet must have come, since back() on an empty
  // list is undefined.
  uint8_t LastPayloadType() {
    std::lock_guard<std::mutex> hold(lock);
    return rtp.back()[1] & 0x7f;
  }
};

// An engine without a voice side.
class tNoVoice : public tiMediaChannelHost {
 public:
  uint32_t NowMs() override { return 0; }
  int LogLevel() override { return 0; }
  tAudioThread* AudioThread() override { return nullptr; }
  tiExtendedIO* AudioMixer() override { return nullptr; }
  // This refusal is what Open passes on to its caller for an audio channel.
  int StartVoice() override { return MC_NO_ENGINE; }
  void StopVoice() override {}
  void UpdateActiveChannels(int) override {}
  void Notify(const tsChannelNotification&) override {}
};

TEST(ChannelOpen, WithoutAVoiceSideAnswers2AndClosesCleanly) {
  tNoVoice host;
  tEngineChannel channel(&host, 3);
  EXPECT_STREQ(channel.DisplayName(), ":003");
  EXPECT_EQ(channel.Open(MC_KIND_AUDIO), MC_NO_ENGINE);
  // The name takes its "A" although Open failed, so the kind stays set after the failure and it is
  // Close that clears the type mask.
  EXPECT_STREQ(channel.DisplayName(), "A:003");
  channel.Close();
  EXPECT_EQ(channel.TypeMask(), 0u);
  EXPECT_EQ(channel.Open(0), MC_BAD_ARGUMENT);
  // Ports taken before any Open go with the channel.
  tEngineChannel unopened(&host, 4);
  EXPECT_EQ(unopened.AllocUDPReceiver("127.0.0.1", 0, 0, true, false, false), MC_OK);
  uint16_t rtp = 0, rtcp = 0;
  EXPECT_EQ(unopened.GetUDPReceiver(&rtp, &rtcp), MC_OK);
  // Port 0 was asked for, so a number other than 0 shows that the real port is reported and not
  // the request.
  EXPECT_NE(rtp, 0);
}

// Before any codec is set the encoder runs its first codec (16 kHz): the
// microphone stream is opened at that rate and the encoder told so, so its
// input hook hears the microphone's tone at 16 kHz.
TEST(ChannelOpen, BeforeAnyCodecTheMicrophoneStreamRunsAtTheEncodersRate) {
  struct tTaken {
    std::mutex lock;
    std::vector<float> samples;
    std::vector<uint32_t> rates;
    // Samples and rates are added under one lock, as the hook runs while the test thread polls
    // Count.
    static void Take(_HX_tAudioDataHookParams* p) {
      tTaken* t = static_cast<tTaken*>(p->userData);
      std::lock_guard<std::mutex> hold(t->lock);
      AppendHookSamples(p, t->samples);
      t->rates.push_back(p->rate);
    }
    size_t Count() {
      std::lock_guard<std::mutex> hold(lock);
      return samples.size();
    }
  } taken;
  tVirtualAudioHardware hw;
  // The backend goes in before the engine is built. The inner block ends the channel, the pump and
  // the engine before the previous backend is put back, so none of them outlives the hardware it
  // was given.
  tiAudioHardware* previous = AudioHardware_SetBackend(&hw);
  {
    tTestEngine engine(&hw, "A", 700);
    tHardwarePump pump(&hw);
    tEnd end(&engine, 1);
    ASSERT_EQ(end.channel->Open(MC_KIND_AUDIO), MC_OK);
    tAudioHookPoint* input = nullptr;
    ASSERT_EQ(end.channel->GetHookPoint(6, &input), MC_OK);
    ASSERT_NE(input, nullptr);
    input->Register(&tTaken::Take, &taken, 0);
    tSent sent;
    tsChannelStartParams s;
    s.transport = RTP_TRANSPORT_APP;
    s.send = &tSent::Send;
    s.instance = &sent;
    ASSERT_EQ(end.channel->Start(s), MC_OK);
    // 8000 samples are half a second at 16 kHz.
    EXPECT_TRUE(WaitFor([&] { return taken.Count() >= 8000; }));
    input->Unregister(&tTaken::Take, &taken);
    // sent is declared after end and therefore destroyed before it, so the channel must stop here
    // or it could still send into a dead object.
    end.channel->Stop();
  }
  AudioHardware_SetBackend(previous);
  std::lock_guard<std::mutex> hold(taken.lock);
  ASSERT_FALSE(taken.rates.empty());
  for (uint32_t r : taken.rates) ASSERT_EQ(uint32_t(RATE_CODE_16000), r);
  const size_t n = 1600;
  ASSERT_GE(taken.samples.size(), n);
  // The last 1600 samples, 100 ms, leave the start of the stream out and hold 70 whole periods of
  // the 700 Hz tone.
  const float* x = taken.samples.data() + taken.samples.size() - n;
  const double tone = audio_test::GoertzelAmplitude(x, n, 700, 16000);
  EXPECT_GT(tone, 0.03);
  // 959 Hz carries no tone and gives the level of everything else. Samples taken at 8 kHz but
  // labelled 16 kHz would show the tone at 1400 Hz, and the check at 700 Hz would fail.
  EXPECT_GT(tone, 4 * audio_test::GoertzelAmplitude(x, n, 700 * 1.37, 16000));
}

class ChannelOps : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = AudioHardware_SetBackend(&hw_);
    engine_.reset(new tTestEngine(&hw_, "A", 700));
    pump_.reset(new tHardwarePump(&hw_));
    end_.reset(new tEnd(engine_.get(), 1));
    ASSERT_EQ(end_->channel->Open(MC_KIND_AUDIO), MC_OK);
    // This entry is a fallback; the loop below replaces it with the built codec, so later checks
    // compare against the name and payload type really in use.
    pcmu_ = {uint32_t(CT_G711_ULAW), "PCMU", 0};
    for (const tCodec& c : BuiltCodecs())
      if (c.type == CT_G711_ULAW) pcmu_ = c;
    ASSERT_EQ(end_->SetCodec(pcmu_), MC_OK);
  }
  // The channel goes first because it works on the engine, and the engine goes before the backend
  // is restored because it was built on hw_.
  void TearDown() override {
    end_.reset();
    pump_.reset();
    engine_.reset();
    AudioHardware_SetBackend(previous_);
  }
  // Each call returns a fresh set, so a test can change one field without touching the next start.
  tsChannelStartParams App() {
    tsChannelStartParams s;
    s.transport = RTP_TRANSPORT_APP;
    s.send = &tSent::Send;
    s.instance = &sent_;
    return s;
  }
  tEngineChannel& ch() { return *end_->channel; }

  // Declared ahead of the pointers below and so destroyed after them, as the engine and the pump
  // are given its address.
  tVirtualAudioHardware hw_;
  tiAudioHardware* previous_ = nullptr;
  std::unique_ptr<tTestEngine> engine_;
  std::unique_ptr<tHardwarePump> pump_;
  std::unique_ptr<tEnd> end_;
  tCodec pcmu_;
  tSent sent_;
};

TEST_F(ChannelOps, StartRulesAndPacketSizes) {
  // Packet sizes: 0 and above 1472 become 1472, 1..511 become 512.
  const struct {
    uint32_t asked, packet;
  } sizes[] = {{0, 1472}, {100, 512}, {1472, 1472}, {2000, 1472}, {600, 600}};
  for (const auto& s : sizes) {
    tsChannelStartParams p = App();
    p.packetSize = s.asked;
    ASSERT_EQ(ch().Start(p), MC_OK);
    EXPECT_EQ(ch().Session().MaxPacketSize(), s.packet) << s.asked;
    // A running channel refuses a second Start, so the Stop below is needed before the next size
    // can be tried.
    EXPECT_EQ(ch().Start(p), MC_ALREADY_STARTED);
    ch().Stop();
  }
  // TCP has no transport here: 6, and the channel is stopped again.
  tsChannelStartParams tcp = App();
  tcp.transport = RTP_TRANSPORT_TCP;
  EXPECT_EQ(ch().Start(tcp), MC_NO_MEMORY);
  EXPECT_FALSE(ch().IsStarted());
  // No voice user is left over, so the failed start holds nothing on the voice side.
  EXPECT_EQ(engine_->VoiceUsers(), 0);
  // External protection needs both callbacks; a pre-allocated start needs ports.
  tsChannelStartParams ext = App();
  ext.secureMode = MC_SECURE_EXTERNAL;
  EXPECT_EQ(ch().Start(ext), MC_PROTECTION_INCOMPLETE);
  tsChannelStartParams pre = App();
  pre.transport = RTP_TRANSPORT_PRE_UDP;
  EXPECT_EQ(ch().Start(pre), MC_NO_PORTS);
  // A video channel opens without the voice side; a key frame needs a
  // started video channel; one channel is never audio and video at once.
  tEngineChannel video(engine_.get(), 2);
  EXPECT_EQ(video.Open(MC_KIND_VIDEO), MC_OK);
  // The two codes differ: a stopped video channel answers that it is not started, an audio channel
  // that it has no video channel at all.
  EXPECT_EQ(video.SendKeyFrame(), MC_NOT_STARTED);
  EXPECT_EQ(ch().SendKeyFrame(), MC_NO_CHANNEL);
  tEngineChannel both(engine_.get(), 3);
  EXPECT_EQ(both.Open(MC_KIND_AUDIO | MC_KIND_VIDEO), MC_NOT_AVAILABLE);
}

TEST_F(ChannelOps, DemultiplexesByFirstByte) {
  ASSERT_EQ(ch().Start(App()), MC_OK);
  uint8_t packet[64] = {};
  const struct {
    // DTLS records begin with 20 to 63 and RTP version 2 with 128 to 191. 0x17 is 23 and counts as
    // DTLS, while 0x40 is 64, just past that range, and 0x00 lies below it.
    uint8_t first;
    int kind;
    int result;
  } cases[] = {
      {0x40, 0, MC_FAILED},  // neither DTLS nor RTP: dropped
      {0x17, 1, MC_OK},      // DTLS record before DTLS starts: kept for its handshake
      {0xC8, 2, MC_BAD_ARGUMENT},
      {0x00, 0, MC_FAILED},
  };
  const uint64_t dropped = ch().DroppedPackets();
  for (const auto& c : cases) {
    packet[0] = c.first;
    EXPECT_EQ(ch().PushMediaPacket(c.kind, packet, sizeof packet), c.result) << int(c.first);
  }
  // The two MC_FAILED rows count as dropped; the row refused as a bad argument does not.
  EXPECT_EQ(ch().DroppedPackets(), dropped + 2);
  ch().Stop();
  EXPECT_EQ(ch().PushMediaPacket(0, packet, sizeof packet), MC_NOT_PUSHABLE);
  tsChannelStartParams udp;
  udp.remoteAddress = "127.0.0.1";
  // Nothing has to listen on this port, as the test looks at what the running channel refuses.
  udp.remoteRtpPort = 9;
  udp.localAddress = "127.0.0.1";
  ASSERT_EQ(ch().Start(udp), MC_OK);
  // Packets can be pushed on the application's transport while it runs. Both a stopped channel and
  // one with its own UDP sockets give this same answer.
  EXPECT_EQ(ch().PushMediaPacket(0, packet, sizeof packet), MC_NOT_PUSHABLE);
  EXPECT_EQ(ch().AllocUDPReceiver("127.0.0.1", 0, 0, true, false, true), MC_NOT_ALLOWED);
  EXPECT_EQ(ch().ReleaseUDPReceiver(), MC_NOT_ALLOWED);
}

TEST_F(ChannelOps, PayloadMapsAndEncoderSettings) {
  std::vector<tsChannelPayloadEntry> many(129, tsChannelPayloadEntry{"PCMU", 0, 0});
  EXPECT_EQ(ch().SetRTPPayloadMapping(many.data(), 129, nullptr, 0, 0), MC_FAILED);
  tsChannelPayloadEntry bad{"no-such-codec", 99, 0};
  EXPECT_EQ(ch().SetRTPPayloadMapping(&bad, 1, nullptr, 0, 1), MC_BAD_ARGUMENT);
  EXPECT_EQ(ch().SetDecoderPayload("no-such-codec", 99), MC_BAD_ARGUMENT);
  uint8_t pt = 0;
  EXPECT_EQ(ch().GetDecoderPayload("CN", &pt), MC_FAILED);
  // A failed lookup writes 255 over the 0 set above. Leaving 0 there would look like a found
  // entry, since 0 is PCMU's type in RTP.
  EXPECT_EQ(pt, 255);
  EXPECT_EQ(ch().SetDecoderPayload("CN", 13), MC_OK);
  // Names match without regard to case: the entry was set as "CN" and is listed further down as
  // "cn".
  EXPECT_EQ(ch().GetDecoderPayload("cn", &pt), MC_OK);
  EXPECT_EQ(pt, 13);
  // This entry was never set by the test, so the channel brings it along by itself.
  EXPECT_EQ(ch().GetDecoderPayload("TELEPHONE-EVENT", &pt), MC_OK);
  EXPECT_EQ(pt, 101);
  // In payload-type order, at most the count asked; a count alone gets the size.
  tsChannelPayloadEntryOut in[8];
  // inCount goes in as the room in the array and comes back as the number written. The map also
  // holds type 101, yet two entries come back because two were asked for.
  uint32_t inCount = 2, outCount = 0;
  ASSERT_EQ(ch().GetRTPPayloadMapping(in, &inCount, nullptr, &outCount), MC_OK);
  ASSERT_EQ(inCount, 2u);
  EXPECT_EQ(in[0].payloadType, pcmu_.payloadType);
  EXPECT_EQ(in[1].payloadType, 13);
  EXPECT_STREQ(in[1].name, "cn");
  EXPECT_EQ(outCount, 2u);
  tsChannelPayloadEntryOut one[1];
  uint32_t* none = nullptr;
  // Without a count there is no bound for writing into the array, so the call is refused.
  EXPECT_EQ(ch().GetRTPPayloadMapping(one, none, nullptr, nullptr), MC_FAILED);

  // Encoder settings: grouping below one frame, FEC beyond the limits.
  tsChannelCodecParams p;
  p.mask = MC_CODEC_NAME | MC_CODEC_DURATION | MC_CODEC_RATE | MC_CODEC_PAYLOAD;
  ASSERT_EQ(ch().GetEncoder(&p), MC_OK);
  EXPECT_EQ(std::string(p.name), pcmu_.name);
  EXPECT_EQ(p.payloadType, pcmu_.payloadType);
  EXPECT_EQ(p.rateCode, 2u);
  // The frame length is read from the encoder and not assumed. It must be above 1 so that frame -
  // 1 is still a nonzero duration.
  const uint32_t frame = p.duration;
  ASSERT_GT(frame, 1u);
  tsChannelCodecParams shortPacket;
  shortPacket.mask = MC_CODEC_DURATION;
  shortPacket.duration = frame - 1;
  EXPECT_EQ(ch().SetEncoder(shortPacket), MC_BAD_ARGUMENT);
  shortPacket.duration = 160 * 2;
  EXPECT_EQ(ch().SetEncoder(shortPacket), MC_OK);
  tsChannelCodecParams fec;
  fec.mask = MC_CODEC_FEC;
  fec.fecMedia = 16;
  fec.fecPackets = 1;
  EXPECT_EQ(ch().SetEncoder(fec), MC_BAD_ARGUMENT);
  tsChannelCodecParams unknown;
  unknown.mask = MC_CODEC_NAME;
  snprintf(unknown.name, sizeof unknown.name, "nothing");
  EXPECT_EQ(ch().SetEncoder(unknown), MC_BAD_ARGUMENT);
  // A new payload type is used by the packets sent.
  tsChannelCodecParams assign;
  assign.mask = MC_CODEC_PAYLOAD;
  assign.payloadType = 97;
  ASSERT_EQ(ch().SetEncoder(assign), MC_OK);
  ASSERT_EQ(ch().Start(App()), MC_OK);
  // Waiting for packets also keeps LastPayloadType from reading an empty list.
  ASSERT_TRUE(WaitFor([&] { return sent_.Count() > 5; }));
  EXPECT_EQ(sent_.LastPayloadType(), 97);
}

TEST_F(ChannelOps, SrtpParameterRules) {
  // Thirty bytes have room for SRTP's 128-bit master key and its 112-bit salt.
  uint8_t key[30] = {1, 2, 3};
  const struct {
    // The first value alone settles whether a tag is allowed: with auth 0 in both rows, a tag of
    // 80 is accepted with 17 and refused with 1.
    uint32_t cipher, auth, cipherBits, authBits, tag;
    bool withKey;
    int result;
  } cases[] = {
      {1, 0, 0, 0, 0, false, MC_BAD_ARGUMENT},   // a key is required
      {1, 0, 0, 0, 0, true, MC_OK},               // 128 by default
      {17, 0, 0, 0, 80, true, MC_OK},
      {17, 0, 0, 0, 32, true, MC_OK},
      {17, 0, 0, 0, 64, true, MC_BAD_ARGUMENT},  // tags are 32 or 80
      {1, 0, 0, 0, 80, true, MC_BAD_ARGUMENT},   // a tag without authentication
      {2, 0, 0, 0, 0, true, MC_BAD_ARGUMENT},
      {1, 0, 64, 0, 0, true, MC_BAD_ARGUMENT},   // short cipher key
      {16, 0, 0, 100, 80, true, MC_BAD_ARGUMENT},  // short authentication key
      {0, 0, 0, 0, 0, false, MC_OK},              // nothing at all
  };
  for (const auto& c : cases) {
    tsChannelSrtpParams p;
    p.cipher = c.cipher;
    p.auth = c.auth;
    p.cipherKeyBits = c.cipherBits;
    p.authKeyBits = c.authBits;
    p.tagBits = c.tag;
    p.key = c.withKey ? key : nullptr;
    EXPECT_EQ(ch().SetSRTPParams(&p, &p, 0), c.result) << c.cipher << "/" << c.tag << "/" << c.withKey;
  }
  // The option code is the one field changed in the helper's key set, which ties the refusal to
  // that code.
  tsChannelSrtpParams ok = TestKey(key);
  ok.optionCode = 10;
  EXPECT_EQ(ch().SetSRTPParams(&ok, nullptr, 0), MC_BAD_ARGUMENT);
  EXPECT_EQ(ch().SetSRTPParams(nullptr, nullptr, 2), MC_BAD_ARGUMENT);
  bool on = false;
  // Parameters were accepted above, but encryption can be asked about or switched only while the
  // channel runs.
  EXPECT_EQ(ch().GetEncryption(&on), MC_NOT_STARTED);
  EXPECT_EQ(ch().SetEncryption(true), MC_NOT_STARTED);
}

TEST_F(ChannelOps, DtmfCharactersAndHold) {
  ASSERT_EQ(ch().Start(App()), MC_OK);
  // One wrong character is enough to have the whole string refused.
  EXPECT_EQ(ch().PushDTMFString("12X", 100), MC_BAD_ARGUMENT);
  EXPECT_EQ(ch().PushDTMFString("", 100), MC_BAD_ARGUMENT);
  EXPECT_EQ(ch().PushDTMFString(nullptr, 100), MC_BAD_ARGUMENT);
  EXPECT_EQ(ch().PushDTMFString("12#A", 100), MC_OK);
  EXPECT_EQ(ch().PushDTMFEvent('Z', 100), MC_BAD_ARGUMENT);
  EXPECT_EQ(ch().PushDTMFEvent('F', 100), MC_OK);
  tsChannelDtmfParams inBand;
  inBand.mask = 0x4;
  inBand.inBandSending = 1;
  ASSERT_EQ(ch().SetDTMFParams(inBand), MC_OK);
  // The same 'F' was accepted a moment ago. With in-band sending an event has to be a tone, and
  // DTMF has tones just for the digits, *, # and A to D.
  EXPECT_EQ(ch().PushDTMFEvent('F', 100), MC_BAD_ARGUMENT);
  tsChannelDtmfParams read;
  read.mask = 0x1f;
  ASSERT_EQ(ch().GetDTMFParams(&read), MC_OK);
  EXPECT_EQ(read.inBandSending, 1);
  ASSERT_EQ(ch().SetHold(true, 0), MC_OK);
  EXPECT_EQ(ch().StartDTMFEvent('5'), MC_ON_HOLD);
  EXPECT_EQ(ch().PushDTMFString("55", 100), MC_ON_HOLD);
  // Stopping succeeds on hold even though no event was started, so a key release needs no check of
  // the hold state.
  EXPECT_EQ(ch().StopDTMFEvent(), MC_OK);
}

TEST_F(ChannelOps, ApplicationDataRules) {
  // 1402 is above the 1400 accepted below and no multiple of four, and the buffer has just 1400
  // bytes, so the refusal has to come before the data is read.
  tRtpAppRtcp big{1, {'a', 'b', 'c', 'd'}, 1402, nullptr};
  uint8_t data[1400] = {};
  big.data = data;
  EXPECT_EQ(ch().AppRTCPSend(big), MC_BAD_ARGUMENT);
  tRtpAppRtcp fits{1, {'a', 'b', 'c', 'd'}, 1400, data};
  EXPECT_EQ(ch().AppRTCPSend(fits), MC_NOT_STARTED);
  // The subtype has five bits in the RTCP header, so 31 is the largest that fits. The argument is
  // judged before the state: the channel is not started here either, yet the answer is a bad
  // argument.
  tRtpAppRtcp subtype{32, {'a', 'b', 'c', 'd'}, 4, data};
  EXPECT_EQ(ch().AppRTCPSend(subtype), MC_BAD_ARGUMENT);
  tRtpAppPacket rtp{0, 110, 0, 0, 4, data};
  EXPECT_EQ(ch().AppRTPSend(rtp), MC_NOT_STARTED);
  tsChannelStartParams p = App();
  // This status turns RTCP off, which the application packet below runs into although its size is
  // right.
  p.rtcpStatus = 0xffff;
  ASSERT_EQ(ch().Start(p), MC_OK);
  EXPECT_EQ(ch().AppRTCPSend(fits), MC_RTCP_DISABLED);
  EXPECT_EQ(ch().PushMediaPacket(1, data, 8), MC_BAD_ARGUMENT);
}

TEST_F(ChannelOps, MuteKeepsTheRtpTimestampRunning) {
  ASSERT_EQ(ch().Start(App()), MC_OK);
  ASSERT_TRUE(WaitFor([&] { return sent_.Count() > 10; }));
  ASSERT_EQ(ch().SetMute(true, 0), MC_OK);
  // Frames encoded before the mute may still be on their way out.
  WaitUntilQuiet([&] { return uint64_t(sent_.Count()); }, 60);
  const size_t atMute = sent_.Count();
  const auto t0 = std::chrono::steady_clock::now();
  // Moves the engine's clock on by two seconds without waiting for them.
  engine_->offsetMs += 2000;
  ASSERT_EQ(ch().SetMute(false, 0), MC_OK);
  // Real time spent around the unmute also reaches the timestamp, so it is measured and allowed
  // for in the upper bound.
  const auto realMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  // A frame encoded before the mute can still come out after a quiet spell
  // (a slow sender): such frames continue the stream one frame step on.
  // The first packet that does not is the first one after the unmute.
  auto stamp = [&](size_t i) {
    const auto& p = sent_.rtp[i];
    return uint32_t(p[4]) << 24 | uint32_t(p[5]) << 16 | uint32_t(p[6]) << 8 | p[7];
  };
  uint32_t last = 0, first = 0;
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> hold(sent_.lock);
    if (atMute < 2) return false;
    // Two packets from before the mute give the step, 160 ticks for 20 ms at 8 kHz. The unsigned
    // subtraction stays right when the timestamp wraps.
    const uint32_t step = stamp(atMute - 1) - stamp(atMute - 2);
    for (size_t i = atMute; i < sent_.rtp.size(); ++i) {
      if (stamp(i) - stamp(i - 1) == step) continue;
      last = stamp(i - 1);
      first = stamp(i);
      return true;
    }
    return false;
  })) << "no packet after the unmute left the frame steps of before it";
  // 8 kHz: 16000 ticks for the 2000 ms, a little more for the wall clock.
  const uint32_t gap = first - last;
  EXPECT_GE(gap, 16000u);
  // At 8 ticks a millisecond the 400 ms of slack add 3200, so with no real time spent the gap may
  // reach 19200.
  EXPECT_LE(gap, 16000u + 8u * uint32_t(realMs + 400));
}

TEST_F(ChannelOps, AudioSettingsReachTheDecoderParts) {
  tsChannelAudioParams set;
  set.mask = MC_AUDIO_JITTER_MIN | MC_AUDIO_JITTER_MAX | MC_AUDIO_GAIN_1 | MC_AUDIO_LINKED;
  set.jitterMinMs = 80;
  set.jitterMaxMs = 400;
  set.gain1 = 0.5f;
  ASSERT_EQ(ch().SetAudioParams(&set), MC_OK);
  // The maximum is applied but not reported; the mixer link is reported at once.
  EXPECT_EQ(set.mask, uint32_t(MC_AUDIO_JITTER_MIN | MC_AUDIO_GAIN_1 | MC_AUDIO_LINKED));
  tsChannelAudioParams get;
  get.mask = MC_AUDIO_JITTER_MIN | MC_AUDIO_JITTER_MAX | MC_AUDIO_GAIN_1 | MC_AUDIO_MIC_BYTE;
  ASSERT_EQ(ch().GetAudioParams(&get), MC_OK);
  // The microphone-stream fields are always reported.
  EXPECT_EQ(get.mask, uint32_t(MC_AUDIO_JITTER_MIN | MC_AUDIO_JITTER_MAX | MC_AUDIO_GAIN_1 | MC_AUDIO_MIC_BYTE));
  EXPECT_EQ(get.micByte, 0);
  EXPECT_EQ(get.jitterMinMs, 80u);
  // Reading the value back shows that the maximum was applied, although SetAudioParams cleared its
  // bit.
  EXPECT_EQ(get.jitterMaxMs, 400u);
  EXPECT_FLOAT_EQ(get.gain1, 0.5f);
}

TEST_F(ChannelOps, InitiatorOneOutlastsStop) {
  // The third-party view of who asked decides what Stop clears: the mute set by initiator 1 stays,
  // the hold set by initiator 0 goes.
  ASSERT_EQ(ch().SetMute(true, 1), MC_OK);
  ASSERT_EQ(ch().SetHold(true, 0), MC_OK);
  ASSERT_EQ(ch().Start(App()), MC_OK);
  ch().Stop();
  // Both flags start as the opposite of what is wanted, so a getter that wrote nothing would fail
  // the test.
  bool muted = false, held = true;
  ch().GetMute(&muted);
  ch().GetHold(&held);
  EXPECT_TRUE(muted);
  EXPECT_FALSE(held);
  EXPECT_EQ(ch().SetMute(true, 1), MC_OK);  // already: nothing changes
  EXPECT_EQ(ch().SetMute(false, 1), MC_OK);
  ch().GetMute(&muted);
  EXPECT_FALSE(muted);
}

}  // namespace

namespace {

TEST(ChannelCounter, FiveOfAKindThenNotAllowed) {
  tMediaChannelCounter counter;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(counter.Acquire(MC_KIND_AUDIO), MC_OK) << i;
  EXPECT_EQ(counter.Acquire(MC_KIND_AUDIO), MC_NOT_ALLOWED);
  EXPECT_EQ(counter.Count(MC_KIND_AUDIO), 5u);
  EXPECT_EQ(counter.Acquire(MC_KIND_VIDEO), MC_OK);  // the other kind has its own five
  // One release frees one place, which the next Acquire takes, so audio is full again at the
  // combined request below.
  counter.Release(MC_KIND_AUDIO);
  EXPECT_EQ(counter.Acquire(MC_KIND_AUDIO), MC_OK);
  EXPECT_EQ(counter.Acquire(MC_KIND_AUDIO | MC_KIND_VIDEO), MC_NOT_ALLOWED);
  tMediaChannelCounter other;  // each engine counts its own
  EXPECT_EQ(other.Acquire(MC_KIND_AUDIO), MC_OK);
}

}  // namespace
