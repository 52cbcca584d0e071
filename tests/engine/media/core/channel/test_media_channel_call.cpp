// Two engines in one process, each with an audio channel, over UDP on
// loopback: a tone from each virtual microphone is heard at the other
// virtual speaker, with given SRTP keys for every built codec and with
// DTLS-SRTP; mute, hold, stop and restart; open and close 100 times; the
// conference operations against a conference-control peer run by the test.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <utility>

#include "engine/base/log/engine_log.h"
#include "engine/media/audio/hooks/audio_hook_point.h"
#include "tests/engine/transport/dtls/dtls_test_util.h"
#include "tests/engine/media/core/channel/call_fixture.h"
#include "tests/engine/media/rtp/confctl/conf_packets.h"
#include "tests/engine/media/rtp/confctl/quiet_conf_notify.h"
#include "tests/engine/media/rtp/session/udp_relay.h"
#include "tests/support/temp_folder.h"
#include "tests/support/thread_names.h"
#include "tests/engine/media/rtp/rtcp_test_util.h"

using namespace channel_test;

namespace {

// Runs calls over loopback UDP and judges them by the tones, packets and notifications that come
// out. ChannelCall supplies two engines with one end each; Connect and StartBoth bring the call
// up, and the tests then poll with WaitFor because the audio and the packets move on while the
// test thread looks. In one test tConfPeer takes the place of the far channel: Pump reads the RTCP
// sent to it, passes the control records to its tConfControl, and the answers leave through
// SendControlPacket. The peer has no thread, so its protocol advances just when the test calls it.
uint16_t Get16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
// The first byte is widened before the shift because a value of 0x80 or more moved up by 24 bits
// does not fit an int.
uint32_t Get32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }
using rtcptest::Put16;
using rtcptest::Put32;

// The far end of a channel's conference control as a conference would run
// it: its own protocol object over RTCP APP "STAT" packets on loopback,
// driven from the test thread, so the test decides what the channel hears.
class tConfPeer : private conf_test::tQuietConfNotify {
 public:
  static constexpr uint32_t kSsrc = 0x51a7c0de;
  tConfPeer() : conf_(this, Now()) {
    // The RTP socket is bound and never read; it gives the channel's media a port to arrive at.
    // The control traffic runs over the second socket.
    rtp_ = relaytest::BindLoopback(&rtpPort);
    rtcp_ = relaytest::BindLoopback(&rtcpPort);
    conf_.Start(nullptr, Now());
  }
  ~tConfPeer() override {
    ::close(rtp_);
    ::close(rtcp_);
  }
  // Takes in what the channel sent, then runs the protocol's timers.
  void Pump() {
    uint8_t buf[4096];
    for (;;) {
      // Does not block: with nothing waiting, recv returns -1 and the loop ends. Reading comes
      // before Process so that the timers act on what has already arrived.
      ssize_t n = ::recv(rtcp_, buf, sizeof(buf), MSG_DONTWAIT);
      if (n <= 0) break;
      Read(buf, size_t(n));
    }
    conf_.Process(nullptr, Now());
  }
  // Pumps before it looks, so waiting on this call is also what carries the connection forward.
  bool Connected() {
    Pump();
    return conf_.GetState() == tConfControl::kConnected;
  }
  // A conference participant's information (reliable).
  bool SendParticipant(uint32_t key, uint32_t ssrc, const char* uid) {
    tConfParticipantInfo info;
    info.mask = CONF_INFO_SSRC | CONF_INFO_UID;
    info.ssrc = ssrc;
    info.uid = uid;
    const uint32_t size = tConfParticipantInfo_Size(info);
    std::vector<uint8_t> item;
    // The item begins with a 16-bit kind, a 16-bit length and the 32-bit key, eight bytes in all.
    // The length counts the key and the information but not itself or the kind: 20 bytes of
    // information give a length of 24 in an item of 28.
    Put16(item, 2);
    Put16(item, 4 + size);
    Put32(item, key);
    // Makes the room first, as the encoder writes in place behind the eight bytes.
    item.resize(item.size() + size);
    tConfParticipantInfo_Encode(info, item.data() + 8, size);
    return conf_.SendReliable(nullptr, Now(), 1, item.data(), uint32_t(item.size()));
  }
  // The peer's own information.
  void SendSsrc() {
    // Gives the channel the peer's SSRC, from which its remote information can then be matched to
    // a source of the session.
    tConfParticipantInfo info;
    info.mask = CONF_INFO_SSRC;
    info.ssrc = kSsrc;
    conf_.SendLocalInfo(nullptr, Now(), info);
  }
  // The screen-sharing list: an unreliable item packet. Its counter jumps
  // ahead of the protocol's own, which the receiver takes as a new run.
  void SendSharing(const std::vector<tConfSourceEntry3>& list) {
    // The record built below just points at these bytes, so p has to live until Send has made the
    // datagram. counter_ itself is left alone, which keeps the protocol's own numbering
    // undisturbed.
    const std::vector<uint8_t> p = conf_test::SourceListItem(list);
    Send({p.data(), uint32_t(p.size()), Now(), uint16_t(counter_ + 100), 0});
  }
  // The first two are filled when the sockets are bound and go into the channel's start
  // parameters. The test sets target, the channel's RTCP port, before it pumps.
  uint16_t rtpPort = 0, rtcpPort = 0, target = 0;

 private:
  // Cut to 32 bits, the milliseconds wrap about every 49.7 days, so the value serves to measure
  // intervals and not as a date.
  static uint32_t Now() {
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
  }
  // An empty receiver report, then the APP packet.
  void Send(const tConfControlRecord& r) {
    const std::vector<uint8_t> d = conf_test::StatDatagram(kSsrc, r);
    // No datagram could be made from the record, so nothing is sent and the caller is not told.
    if (d.empty()) return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(target);
    ::sendto(rtcp_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  }
  // Walks the packets joined in one RTCP datagram and hands on the "STAT" ones; the rest, such as
  // receiver reports, are stepped over.
  void Read(const uint8_t* p, size_t n) {
    for (size_t at = 0; at + 4 <= n;) {
      // The length field counts 32-bit words less one: 7 means 32 bytes. The result is at least 4,
      // so the walk moves on even when the field is 0.
      const size_t len = 4 * (size_t(Get16(p + at + 2)) + 1);
      // A packet that claims more than the datagram holds ends the walk before anything behind the
      // buffer is read.
      if (at + len > n) break;
      tConfControlRecord r{};
      // 204 is RTCP's APP type. Its fixed part takes 12 bytes: the header with the subtype in the
      // low five bits, the SSRC at 4 and the name at 8. The size check comes first in the
      // condition because the parser is given pointers past it.
      if (p[at + 1] == 204 && len >= 12 &&
          RtcpApp_ParseStat(p[at] & 0x1f, p + at + 8, p + at + 12, uint32_t(len - 12), Get32(p + at + 4), &r))
        conf_.OnReceive(nullptr, Now(), r);
      at += len;
    }
  }
  void SendControlPacket(void*, uint32_t, const tConfControlRecord& packet) override {
    // Remembered so that SendSharing can number its packet from the protocol's latest one.
    counter_ = packet.counter;
    Send(packet);
  }

  tConfControl conf_;
  int rtp_ = -1, rtcp_ = -1;
  uint16_t counter_ = 0;
};

class ChannelCodecCall : public ChannelCall, public ::testing::WithParamInterface<tCodec> {};

TEST_P(ChannelCodecCall, ToneBothWaysWithGivenSrtpKeys) {
  const tCodec codec = GetParam();
  Connect(codec, true);
  tSources& sources = sources_;
  // Set before the start, so the first source cannot slip by unreported.
  ASSERT_EQ(b_->channel->SetChannelCallback(&tSources::Take, &sources), MC_OK);
  StartBoth(MC_SECURE_SRTP);
  // A failure prints at each side the level of the tone wanted there and of that side's own tone,
  // which tells silence from an echo.
  EXPECT_TRUE(WaitFor([&] { return BothHear(); }))
      << codec.name << ": at B " << engineB_->Level(kToneA) << " / " << engineB_->Level(kToneB) << ", at A "
      << engineA_->Level(kToneB) << " / " << engineA_->Level(kToneA);
  bool encrypted = false;
  EXPECT_EQ(a_->channel->GetEncryption(&encrypted), MC_OK);
  EXPECT_TRUE(encrypted);
  uint32_t count = 0;
  EXPECT_EQ(b_->channel->GetParticipantCount(&count), MC_OK);
  EXPECT_EQ(count, 1u);
  uint64_t id = 0;
  // count is still 1 from the call above and now tells how many ids the buffer can take.
  EXPECT_EQ(b_->channel->EnumParticipants(&count, &id, 0), MC_OK);
  tsChannelAudioStatistics st{};
  ASSERT_EQ(b_->channel->GetStatistics(id, &st), MC_OK);
  EXPECT_GT(st.packetsReceived, 0u);
  EXPECT_EQ(st.codecType, codec.type);
  // Calls above zero show that packets really went through SRTP; without that, zero failures would
  // prove little.
  EXPECT_GT(st.srtpRtpCalls, 0u);
  EXPECT_EQ(st.srtpRtpFailures, 0u);
  // The source came once, reported by callback and notifications alike.
  ASSERT_TRUE(WaitFor([&] { return sources.Count() == 1; }));
  {
    // Held in a block of its own so that the lock is free again when Stop below makes the callback
    // add to this list.
    std::lock_guard<std::mutex> hold(sources.lock);
    EXPECT_EQ(sources.seen[0].first, id);
    EXPECT_EQ(sources.seen[0].second, 1);
  }
  EXPECT_EQ(engineB_->CountNotes(MC_NOTIFY_SOURCE_ADDED), 1u);
  EXPECT_EQ(engineB_->CountNotes(MC_NOTIFY_FIRST_SOURCE), 1u);
  b_->channel->Stop();
  // Checked without waiting: the source's removal has been reported by the time Stop returns. The
  // second value is 1 for a source that came and 0 for one that went.
  ASSERT_EQ(sources.Count(), 2u);
  std::lock_guard<std::mutex> hold(sources.lock);
  EXPECT_EQ(sources.seen[1].first, id);
  EXPECT_EQ(sources.seen[1].second, 0);
}

// Test names may hold letters, digits and underscores and must be unique. A codec called "G.729"
// at index 3 becomes "G_729_3", and the index keeps apart codecs whose names become equal.
std::string CodecName(const ::testing::TestParamInfo<tCodec>& info) {
  std::string s;
  // isalnum is undefined for a negative char, hence the cast.
  for (char c : info.param.name) s += isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return s + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Built, ChannelCodecCall, ::testing::ValuesIn(BuiltCodecs()), CodecName);

class ChannelDtlsCall : public ChannelCall, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(ChannelDtlsCall, HandshakesThenToneBothWays) {
  const tCodec codec = Named(GetParam());
  ASSERT_FALSE(codec.name.empty());
  // No SRTP keys are given here; they come out of the handshake.
  Connect(codec, false);
  dtls_test::KeyPair ka, kb;
  for (int c : {0, 1}) {
    Norvan::tsDtlsParams pa = ka.Params(0), pb = kb.Params(1);
    ASSERT_EQ(a_->channel->SetDtlsParams(c, &pa), MC_OK);
    ASSERT_EQ(b_->channel->SetDtlsParams(c, &pb), MC_OK);
  }
  // Comes after the parameters, since the local fingerprint is that of the certificate set there.
  // Each side's value then goes to the other as the remote one, in place of the signalling that
  // would carry it in a call.
  for (int c : {0, 1}) {
    uint8_t fa[64], fb[64];
    uint32_t na = 0, nb = 0;
    ASSERT_EQ(a_->channel->GetDtlsLocalFingerprint(c, fa, sizeof fa, &na), MC_OK);
    ASSERT_EQ(b_->channel->GetDtlsLocalFingerprint(c, fb, sizeof fb, &nb), MC_OK);
    ASSERT_EQ(a_->channel->SetDtlsRemoteFingerprint(c, 3, fb, nb), MC_OK);
    ASSERT_EQ(b_->channel->SetDtlsRemoteFingerprint(c, 3, fa, na), MC_OK);
    // The fingerprint the channel reports is its certificate's.
    EXPECT_EQ(std::vector<uint8_t>(fa, fa + na), ka.fingerprint);
  }
  // Started with no secure mode, and yet GetEncryption answers true at the end: the DTLS
  // parameters alone bring the protection.
  StartBoth(MC_SECURE_NONE);
  // Muted and held by DTLS until both handshakes and both fingerprints.
  EXPECT_TRUE(WaitFor([&] {
    // All flags start as true, so a getter that writes nothing keeps the wait going instead of
    // ending it.
    bool m = true, h = true;
    a_->channel->GetMute(&m);
    a_->channel->GetHold(&h);
    bool m2 = true, h2 = true;
    b_->channel->GetMute(&m2);
    b_->channel->GetHold(&h2);
    return !m && !h && !m2 && !h2;
  }));
  EXPECT_TRUE(WaitFor([&] { return BothHear(); })) << codec.name;
  // Two on each side, one for each of the handshakes set up under index 0 and 1.
  EXPECT_EQ(engineA_->CountNotes(MC_NOTIFY_DTLS_VERIFIED), 2u);
  EXPECT_EQ(engineB_->CountNotes(MC_NOTIFY_DTLS_VERIFIED), 2u);
  bool encrypted = false;
  EXPECT_EQ(b_->channel->GetEncryption(&encrypted), MC_OK);
  EXPECT_TRUE(encrypted);
  // Parameters are refused while running.
  Norvan::tsDtlsParams pa = ka.Params(0);
  EXPECT_EQ(a_->channel->SetDtlsParams(0, &pa), MC_NOT_ALLOWED);
}

INSTANTIATE_TEST_SUITE_P(Codecs, ChannelDtlsCall, ::testing::Values(uint32_t(CT_OPUS), uint32_t(CT_G711_ULAW)));

// Blocks an encoder takes in: its input hook runs once per block.
struct tBlockCount {
  // Atomic because the hook counts while the test thread reads.
  std::atomic<uint64_t> n{0};
  static void Take(_HX_tAudioDataHookParams* p) { static_cast<tBlockCount*>(p->userData)->n++; }
};

TEST_F(ChannelCall, MuteHoldStopAndRestartTakeEffectWithinAFrame) {
  Connect(Named(CT_G711_ULAW), true);
  StartBoth(MC_SECURE_SRTP);
  ASSERT_TRUE(WaitFor([&] { return BothHear(); }));

  // Mute: A's encoder takes in at most the block it was making, then
  // nothing; what it had made may still wait to leave (on a loaded
  // machine), then A sends nothing.
  tBlockCount blocksA, blocksB;
  tAudioHookPoint* hookA = nullptr;
  ASSERT_EQ(a_->channel->GetHookPoint(6, &hookA), MC_OK);
  hookA->Register(&tBlockCount::Take, &blocksA, 0);
  ASSERT_EQ(a_->channel->SetMute(true, 0), MC_OK);
  // Read after SetMute has returned, so a block already under way may still be added, and one more
  // is allowed for. An encoder that kept running would add about ten blocks of 20 ms during the
  // sleep.
  const uint64_t atMute = blocksA.n;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_LE(blocksA.n - atMute, 1u);
  EXPECT_TRUE(WaitUntilQuiet([&] { return a_->PacketsSent(); }, 100));
  EXPECT_TRUE(WaitFor([&] { return engineB_->Silent(kToneA); }));
  bool muted = false;
  a_->channel->GetMute(&muted);
  EXPECT_TRUE(muted);
  // Unmuted by the other initiator only: still muted.
  EXPECT_EQ(a_->channel->SetMute(false, 1), MC_OK);
  a_->channel->GetMute(&muted);
  EXPECT_TRUE(muted);
  EXPECT_EQ(a_->channel->SetMute(false, 0), MC_OK);
  EXPECT_TRUE(WaitFor([&] { return engineB_->Hears(kToneA, kToneB); }));
  // blocksA is a local of this test, so the hook has to let go of it before the test ends.
  hookA->Unregister(&tBlockCount::Take, &blocksA);

  // Hold on B: B's encoder stops as A's did, and B plays nothing of A.
  tAudioHookPoint* hookB = nullptr;
  ASSERT_EQ(b_->channel->GetHookPoint(6, &hookB), MC_OK);
  hookB->Register(&tBlockCount::Take, &blocksB, 0);
  // Hold works in both directions, unlike mute: B neither sends its tone nor plays A's, so both
  // speakers are checked for silence.
  ASSERT_EQ(b_->channel->SetHold(true, 0), MC_OK);
  const uint64_t atHold = blocksB.n;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_LE(blocksB.n - atHold, 1u);
  EXPECT_TRUE(WaitUntilQuiet([&] { return b_->PacketsSent(); }, 100));
  EXPECT_TRUE(WaitFor([&] { return engineB_->Silent(kToneA) && engineA_->Silent(kToneB); }));
  EXPECT_EQ(b_->channel->SetHold(false, 0), MC_OK);
  EXPECT_TRUE(WaitFor([&] { return BothHear(); }));
  hookB->Unregister(&tBlockCount::Take, &blocksB);

  // Stop and restart A on the same ports.
  a_->channel->Stop();
  EXPECT_FALSE(a_->channel->IsStarted());
  EXPECT_TRUE(WaitFor([&] { return engineB_->Silent(kToneA); }));
  // B was never stopped, so it has to take up the new stream while its own side keeps running.
  ASSERT_EQ(a_->channel->Start(a_->StartTo(*b_, MC_SECURE_SRTP)), MC_OK);
  EXPECT_EQ(a_->channel->Start(a_->StartTo(*b_, MC_SECURE_SRTP)), MC_ALREADY_STARTED);
  EXPECT_TRUE(WaitFor([&] { return BothHear(); }));
  // The refused second Start sent no notification, otherwise there would be three.
  EXPECT_EQ(engineA_->CountNotes(MC_NOTIFY_STARTED), 2u);
  EXPECT_EQ(engineA_->CountNotes(MC_NOTIFY_STOPPED), 1u);
}

TEST_F(ChannelCall, ConferenceControlConnectsAndCarriesTheMuteState) {
  // B's channel logs in full into a folder of the test's.
  TempFolder logs;
  ASSERT_FALSE(logs.path().empty());
  // A destructor restores the default path even when an ASSERT leaves the test early. It is
  // declared after logs and so runs before the folder goes.
  struct tRestorePath {
    ~tRestorePath() {
      char folder[tLogObjects::kMaxPath];
      tLogObjects::GetDefaultPath(folder, sizeof(folder));
      tLogObjects::SetPath(folder);
    }
  } restore;
  ASSERT_TRUE(tLogObjects::SetPath(logs.path().c_str()));
  // Level and folder are both set ahead of Connect, so they are in place before the call starts.
  engineB_->logLevel = LOG_LEVEL_FULL;
  Connect(Named(CT_G711_ULAW), false);
  tsChannelPayloadEntry stat{"norvan-ars", 125, 0};
  // Both ends get the same payload number in both maps, so what one sends under it the other can
  // recognise.
  for (tEnd* e : {a_.get(), b_.get()}) ASSERT_EQ(e->channel->SetRTPPayloadMapping(&stat, 1, &stat, 1, 3), MC_OK);
  StartBoth(MC_SECURE_NONE);
  ASSERT_TRUE(WaitFor([&] { return a_->channel->ConfConnected() && b_->channel->ConfConnected(); }));
  EXPECT_GE(engineA_->CountNotes(MC_NOTIFY_CONF_CONNECT), 1u);
  ASSERT_EQ(a_->channel->SetMute(true, 0), MC_OK);
  // GetRemoteInfo and GetLocalInfo clear the mask bit of a field they cannot give. All ones then
  // stands for "not known", because 0 is a real state: the one after the unmute.
  auto stateOf = [](tEngineChannel& c, bool remote) {
    tsConfParticipant p;
    p.mask = MC_CONF_STATE | MC_CONF_SSRC;
    remote ? c.GetRemoteInfo(&p) : c.GetLocalInfo(&p);
    return (p.mask & MC_CONF_STATE) ? p.state : 0xffffffffu;
  };
  EXPECT_TRUE(WaitFor([&] { return stateOf(*b_->channel, true) == 4; }));
  EXPECT_EQ(stateOf(*a_->channel, false), 4u);
  auto hasMask = [](tTestEngine& e, uint32_t kind) {
    for (const auto& n : e.Notes())
      if (n.kind == kind && (n.mask & MC_CONF_STATE)) return true;
    return false;
  };
  EXPECT_TRUE(hasMask(*engineA_, MC_NOTIFY_CONF_LOCAL));
  EXPECT_TRUE(WaitFor([&] { return hasMask(*engineB_, MC_NOTIFY_CONF_REMOTE); }));
  ASSERT_EQ(a_->channel->SetMute(false, 0), MC_OK);
  EXPECT_TRUE(WaitFor([&] { return stateOf(*b_->channel, true) == 0; }));
  // B logged each change of A's state under the remote's name.
  const std::string log = logs.Path("ch-1-engine.log");
  // Opens and reads the log afresh on each call, as B may still be writing to it while the test
  // waits.
  auto logged = [&](const std::string& line) {
    std::ifstream f(log);
    return std::string(std::istreambuf_iterator<char>(f), {}).find(line) != std::string::npos;
  };
  EXPECT_TRUE(WaitFor([&] { return logged("A:001.Control.Remote: State=0x00000004"); })) << log;
  EXPECT_TRUE(logged("A:001.Control.Remote: State=0x00000000"));
  // Starts at 7 so that the 0 below is known to have been written by the call.
  uint32_t count = 7, keys[4];
  EXPECT_EQ(b_->channel->ConfGetParticipantCount(&count), MC_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(b_->channel->GetParticipantInfo(0, nullptr), MC_BAD_ARGUMENT);
  tsConfParticipant none;
  EXPECT_EQ(b_->channel->GetParticipantInfo(0, &none), MC_NO_PARTICIPANT);
  count = 4;
  // A count of 4 with no array to fill is refused, while the same count with room for four keys
  // gives 0.
  EXPECT_EQ(b_->channel->ConfEnumParticipants(&count, nullptr, 0), MC_BAD_ARGUMENT);
  EXPECT_EQ(b_->channel->ConfEnumParticipants(&count, keys, 0), MC_OK);
  EXPECT_EQ(count, 0u);
}

// The conference operations of an audio channel before the conference names
// anyone, once two participants and a screen-sharing list came, and after Stop.
TEST_F(ChannelCall, ConferenceOperationsFollowWhatThePeerAnnounced) {
  a_.reset(new tEnd(engineA_.get(), 1));
  ASSERT_EQ(a_->Prepare(Named(CT_G711_ULAW)), MC_OK);
  tConfPeer peer;
  peer.target = a_->rtcp;
  // Aimed at A itself just to get a complete set of parameters; the remote ports are replaced with
  // the peer's right below.
  tsChannelStartParams start = a_->StartTo(*a_, MC_SECURE_NONE);
  start.remoteRtpPort = peer.rtpPort;
  start.remoteRtcpPort = peer.rtcpPort;
  start.rtcpFeedback = true;  // the control packets travel in RTCP
  ASSERT_EQ(a_->channel->Start(start), MC_OK);
  // The peer stands first in the condition, so it is pumped on each round. With the order turned
  // round it would not run until the channel was connected, which needs the peer's answers.
  ASSERT_TRUE(WaitFor([&] { return peer.Connected() && a_->channel->ConfConnected(); }));
  uint64_t id = 0;  // the peer as a participant of A's session
  ASSERT_TRUE(WaitFor([&] {
    // The peer sends no media. Its RTCP packets are enough for the session to list it as a source,
    // and the notification carries the id.
    for (const auto& n : engineA_->Notes())
      if (n.kind == MC_NOTIFY_SOURCE_ADDED) id = n.param;
    return id != 0;
  }));
  tEngineChannel& c = *a_->channel;
  const uint32_t kAlice = 11, kBob = 12, kUnseen = 0x0b0b0b0b;  // Bob's SSRC: no source of the session

  typedef std::pair<int, uint64_t> tAnswer;  // result, the output the case looks at
  // before holds the answer wanted while nothing is announced and again after Stop, known the one
  // wanted once the peer's information is there.
  struct tCase {
    const char* name;
    std::function<tAnswer()> call;
    tAnswer before, known;
  };
  tsConfSharingInfo ss[4];
  // n goes in as the room in the array and comes back as the number of entries. Without an array
  // the room is ignored and the full number returned: 9 gives 2. When there is no list it comes
  // back as 0.
  auto sharing = [&](tsConfSharingInfo* entries, uint32_t n) {
    const int rc = c.GetParticipantSSInfo(entries, &n, nullptr);
    return tAnswer(rc, n);
  };
  const tCase cases[] = {
      {"params: no layout on audio",
       [&] {
         tsConfChannelParams p;
         p.mask = MC_CONF_PARAM_LAYOUT;
         // 77 is a marker: finding it again shows that the call succeeded without writing a
         // layout.
         p.layout = 77;
         return tAnswer(c.GetChannelParams(&p), p.layout);
       },
       {0, 77}, {0, 77}},
      {"params: a layout set on audio is not kept",
       [&] {
         tsConfChannelParams p;
         p.mask = MC_CONF_PARAM_LAYOUT;
         p.layout = 0;
         const int rc = c.SetChannelParams(p);
         // Overwrites the 0 just set, so a layout that had been kept would show up as 0 in place
         // of 77.
         p.layout = 77;
         c.GetChannelParams(&p);
         return tAnswer(rc, p.layout);
       },
       {0, 77}, {0, 77}},
      {"hide key 0", [&] { return tAnswer(c.HideParticipant(0, true), 0); }, {16, 0}, {16, 0}},
      {"hide on audio", [&] { return tAnswer(c.HideParticipant(kAlice, true), 0); }, {5, 0}, {5, 0}},
      {"hide a key beyond 32 bits", [&] { return tAnswer(c.HideParticipant(1ull << 40, false), 0); },
       {5, 0}, {5, 0}},
      {"by local id: not a participant",
       [&] {
         tsConfParticipant p;
         return tAnswer(c.GetParticipantInfoByLocalId(id + 1000, &p), 0);
       },
       {16, 0}, {16, 0}},
      {"by local id: the entry with its SSRC",
       [&] {
         tsConfParticipant p;
         p.mask = MC_CONF_PARTICIPANT | MC_CONF_UID;
         const int rc = c.GetParticipantInfoByLocalId(id, &p);
         // The uid is compared too, so an id without the entry that belongs to it does not pass.
         const bool alice = (p.mask & MC_CONF_PARTICIPANT) && std::string(p.uid) == "alice";
         return tAnswer(rc, alice ? p.participant : 0);
       },
       {16, 0}, {0, id}},
      {"info: participant id of the entry's SSRC",
       [&] {
         tsConfParticipant p;
         p.mask = MC_CONF_PARTICIPANT | MC_CONF_SSRC;
         const int rc = c.GetParticipantInfo(kAlice, &p);
         return tAnswer(rc, (p.mask & MC_CONF_PARTICIPANT) ? p.participant : 0);
       },
       {16, 0}, {0, id}},
      {"info: an SSRC the session lacks clears the participant bit",
       [&] {
         tsConfParticipant p;
         p.mask = MC_CONF_PARTICIPANT | MC_CONF_SSRC;
         const int rc = c.GetParticipantInfo(kBob, &p);
         // The mask tells the cases apart. An unknown key leaves both bits as asked; Bob's entry
         // keeps the SSRC bit and loses the participant bit, as his SSRC matches no source.
         return tAnswer(rc, p.mask);
       },
       {16, MC_CONF_PARTICIPANT | MC_CONF_SSRC}, {0, MC_CONF_SSRC}},
      {"remote info: participant id of the remote SSRC",
       [&] {
         tsConfParticipant p;
         p.mask = MC_CONF_PARTICIPANT;
         c.GetRemoteInfo(&p);
         // The mask serves as the result here, since the bit is cleared as long as the remote SSRC
         // is not known.
         return tAnswer(p.mask, (p.mask & MC_CONF_PARTICIPANT) ? p.participant : 0);
       },
       {0, 0}, {MC_CONF_PARTICIPANT, id}},
      {"sharing: the count without an array", [&] { return sharing(nullptr, 9); }, {25, 0}, {0, 2}},
      {"sharing: no more than asked", [&] { return sharing(ss, 1); }, {25, 0}, {0, 1}},
      {"sharing: all of them", [&] { return sharing(ss, 4); }, {25, 0}, {0, 2}},
  };
  auto runAll = [&](bool known) {
    for (const tCase& k : cases) EXPECT_EQ(k.call(), known ? k.known : k.before) << k.name << (known ? " (known)" : "");
  };
  runAll(false);

  peer.SendSsrc();
  // Alice is given the peer's own SSRC, so her entry leads to id. Bob's leads nowhere, which
  // covers the case of a participant known to the conference but not to the session.
  ASSERT_TRUE(peer.SendParticipant(kAlice, tConfPeer::kSsrc, "alice"));
  ASSERT_TRUE(peer.SendParticipant(kBob, kUnseen, "bob"));
  const std::vector<tConfSourceEntry3> list = {{1, tConfPeer::kSsrc, 0, 300, 0},
                                               {1, kUnseen, tConfPeer::kSsrc, 0, 0x8000}};
  // The remote SSRC, the two participants and the list travel separately and may arrive in any
  // order, so all three are required before the cases run again.
  auto listed = [&] {
    uint32_t n = 0, count = 0;
    tsConfParticipant remote;
    remote.mask = MC_CONF_SSRC;
    c.GetRemoteInfo(&remote);
    if (!remote.mask || c.ConfGetParticipantCount(&count) != MC_OK || count < 2) return false;
    return c.GetParticipantSSInfo(nullptr, &n, nullptr) == MC_OK;
  };
  // The list is unreliable: sent again until it is there.
  auto sent = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  ASSERT_TRUE(WaitFor([&] {
    // Also needed for the two participants, as their reliable packets depend on the peer's timers
    // and on reading the channel's answers.
    peer.Pump();
    if (std::chrono::steady_clock::now() - sent > std::chrono::milliseconds(250)) {
      peer.SendSharing(list);
      sent = std::chrono::steady_clock::now();
    }
    return listed();
  }));
  runAll(true);

  // age starts at the largest value, so one that was never written would fail the check against
  // 60000.
  uint32_t n = 4, age = 0xffffffff;
  ASSERT_EQ(c.GetParticipantSSInfo(ss, &n, &age), MC_OK);
  ASSERT_EQ(n, 2u);
  EXPECT_LT(age, 60000u);
  EXPECT_EQ(ss[0].inUse, 1u);
  EXPECT_EQ(ss[0].participant, id);
  EXPECT_EQ(ss[0].ssrc, tConfPeer::kSsrc);
  EXPECT_EQ(ss[0].voiceActivity, 300);
  EXPECT_EQ(ss[0].participant2, 0u);
  EXPECT_EQ(ss[0].ssrc2, 0u);
  EXPECT_EQ(ss[1].participant, 0u);  // not a source of the session
  EXPECT_EQ(ss[1].ssrc, kUnseen);
  EXPECT_EQ(ss[1].flags, 0x8000);
  EXPECT_EQ(ss[1].participant2, id);
  EXPECT_EQ(ss[1].ssrc2, tConfPeer::kSsrc);

  // Stop forgets the participants and the list.
  c.Stop();
  runAll(false);
}

TEST_F(ChannelCall, OpenAndClose100TimesLeavesNoThread) {
  const tCodec codec = Named(CT_G711_ULAW);
  // Taken with both engines built and no channel open, so the threads of the engines themselves
  // are not held against the channels.
  const int baseline = ThreadCount();
  for (int i = 0; i < 100; ++i) {
    tEnd a(engineA_.get(), uint64_t(i + 1));
    ASSERT_EQ(a.Prepare(codec), MC_OK);
    // The channel is its own far end, which spares the test a second one.
    tsChannelStartParams s = a.StartTo(a, MC_SECURE_NONE);
    ASSERT_EQ(a.channel->Start(s), MC_OK) << i;
    EXPECT_EQ(engineA_->VoiceUsers(), 1);
    // Odd rounds stop before closing, even rounds close a running channel, so both ways out are
    // tried 50 times.
    if (i % 2) a.channel->Stop();
    a.channel->Close();
    EXPECT_EQ(engineA_->VoiceUsers(), 0);
  }
  // Threads may take a moment to leave the count after Close, hence the wait. Fewer than at the
  // start is accepted, more is not.
  EXPECT_TRUE(WaitFor([&] { return ThreadCount() <= baseline; })) << ThreadCount() << " > " << baseline;
  // Each start has been matched by a stop in the engine's count, including the rounds that went
  // straight to Close.
  EXPECT_EQ(engineA_->activeChannels.load(), 0);
}

}  // namespace
