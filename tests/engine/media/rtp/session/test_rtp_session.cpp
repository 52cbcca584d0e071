// One session's packet paths and periodic step on a simulated clock, with
// the peer reached through application transports.
#include "engine/media/rtp/session/rtp_session.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "engine/base/log/engine_log.h"
#include "engine/base/files/trace_file.h"
#include "engine/media/rtp/dump/brtp_file.h"
#include "engine/media/rtp/rtp_session_records.h"
#include "engine/media/rtp/session/fake_engine_clock.h"
#include "engine/media/rtp/session/fake_rtp_end.h"
#include "engine/media/rtp/srtp/srtp_context.h"
#include "engine/media/rtp/stats/stat_meter.h"
#include "engine/media/rtp/transport/app_transport.h"
#include "tests/engine/media/rtp/tshark_util.h"

namespace {

struct Notes : tiRtpNotificationSink {
    std::vector<uint32_t> codes;
    void Notify(const tRtpNotification& n) override { codes.push_back(n.code); }
};

struct Observer : tiRtpPacketObserver {
    std::vector<uint32_t> kinds;
    void OnReceived(uint32_t, const tRtpPacketEvent* e) override { kinds.push_back(e->kind); }
};

struct End : tFakeRtpEnd {
    tFakeEngineClock* clock;
    tFakeCodecInfo codecs;
    Notes notes;
    std::unique_ptr<tRtpSession> session;
    std::unique_ptr<tiRtpTransport> transport;
    End* peer = nullptr;
    std::vector<uint16_t> got;
    int removed = 0;
    std::vector<std::vector<uint8_t>> rtpOut, rtcpOut;
    std::vector<uint32_t> rtcpTimes;
    RTP_Address from{RTP_ADDR_IPV4, 5004, {}};

    explicit End(tFakeEngineClock* c) : tFakeRtpEnd(c, 3, "A003"), clock(c) {
        session.reset(new tRtpSession(3, c, nullptr, &codecs, &notes));
    }
    void OnSessionSourceChanged(uint64_t, bool added) override { removed += !added; }
    void OnRtpPacket(RTP_PacketDesc* d) override { got.push_back(d->sequenceNumber); }
    void OnKeyFrameRequest() override { ++keyFrames; }
    int keyFrames = 0;

    std::function<void()> onSend;
    static void Send(void* inst, int rtcp, const uint8_t* d, uint32_t n, uint64_t) {
        End* self = static_cast<End*>(inst);
        if (self->onSend) self->onSend();
        if (!rtcp) self->rtpOut.emplace_back(d, d + n);
        else {
            self->rtcpOut.emplace_back(d, d + n);
            self->rtcpTimes.push_back(self->clock->ms);
        }
        if (!self->peer) return;
        if (rtcp) self->peer->session->ReceiveRtcp(self->peer->from, d, n);
        else self->peer->session->ReceiveRtp(self->peer->from, d, n);
    }
    bool xr = false;
    void Start(uint8_t pt = 0, bool rtcp = true, uint32_t keepAlive = 0) {
        tRtpPayloadItem item{CT_G711_ULAW, pt, 0};
        ASSERT_TRUE(session->SetPayloadMapping(&item, 1, &item, 1, 0));
        session->SetOwner(this);
        ASSERT_TRUE(session->Open(true, false));
        transport.reset(tiRtpTransport::Create(RTP_TRANSPORT_APP, this));
        tRtpTransportParams p{};
        p.type = RTP_TRANSPORT_APP;
        p.send = &Send;
        p.inst = this;
        ASSERT_EQ(transport->Open(p, nullptr), 0);
        session->SetTransport(transport.get(), keepAlive, rtcp, true, true, false, xr);
    }
    // ntp: the packet's own NTP time, none when 0.
    void Media(uint16_t seq, uint64_t ntp = 0) {
        uint8_t payload[20] = {};
        RTP_PacketDesc d{};
        d.payload = payload;
        d.payloadSize = sizeof(payload);
        d.codecType = CT_G711_ULAW;
        d.sequenceNumber = seq;
        d.mediaTimestamp = 160u * seq;
        d.arrivalTime = clock->ms;
        d.hasNtpTime = ntp != 0;
        d.ntpTime = ntp;
        ASSERT_EQ(session->QueuePacket(&d), 0);
        session->OnTimer();
    }
};

TEST(RtpSession, SettingsAndClosedPaths) {
    tFakeEngineClock clock;
    End e(&clock);
    Observer obs;
    e.session->SetPacketObservers(&obs, nullptr);
    uint8_t pkt[20] = {0x80, 0, 0, 1};
    EXPECT_FALSE(e.session->ReceiveRtp(e.from, pkt, sizeof(pkt)));
    ASSERT_EQ(obs.kinds.size(), 1u);
    EXPECT_EQ(obs.kinds[0], 0x01800000u);
    EXPECT_EQ(e.session->SendRtcpBye(), RTPS_NOT_OPEN);
    for (auto c : {std::make_pair(0u, 1472u), std::make_pair(5000u, 1472u), std::make_pair(1471u, 1471u)}) {
        e.session->SetMaxPacketSize(c.first);
        EXPECT_EQ(e.session->MaxPacketSize(), c.second);
    }
    e.session->SetAlarmParams({20000, 0xFFFFFFFF, 0xFFFFFFFF});
    EXPECT_EQ(e.session->PeerTimeout(), 20000u);
    e.session->SetAlarmParams({5000, 0xFFFFFFFF, 0xFFFFFFFF});
    EXPECT_EQ(e.session->PeerTimeout(), 20000u);
    e.Start(0, false);
    EXPECT_TRUE(e.session->Open(true, false));  // a second Open keeps the first
    EXPECT_EQ(e.session->SendRtcpBye(), RTPS_RTCP_DISABLED);
    EXPECT_FALSE(e.session->SetTmmbr(0, 1000, 0));  // no peer
    tRtpPayloadItem unknown{0x99999, 5, 0};
    tFakeCodecInfo none(tFakeCodecInfo::kNone);
    tRtpSession plain(4, &clock, nullptr, &none, nullptr);
    EXPECT_FALSE(plain.SetPayloadMapping(&unknown, 1, nullptr, 0, 0));
}

TEST(RtpSession, KeepAliveOnlyWhileMediaPauses) {
    tFakeEngineClock clock;
    End e(&clock);
    e.Start(0, true, 2000);
    for (uint16_t s = 1; s <= 100; ++s) {  // 2 s of media: no keep-alive
        e.Media(s);
        clock.ms += 20;
    }
    size_t media = e.rtpOut.size();
    EXPECT_EQ(media, 100u);
    for (int i = 0; i < 700; ++i) {  // 7 s of silence
        clock.ms += 10;
        e.session->OnTimer();
    }
    ASSERT_EQ(e.rtpOut.size() - media, 3u);
    const std::vector<uint8_t>& k = e.rtpOut.back();
    EXPECT_EQ(k.size(), 12u);                 // empty
    EXPECT_EQ((k[2] << 8) | k[3], 100);       // the last sequence number
}

TEST(RtpSession, SilentPeerAlarmsResumesAndTimesOut) {
    tFakeEngineClock clock;
    End a(&clock), b(&clock);
    a.peer = &b;
    a.Start();
    b.Start();
    b.session->SetAlarmParams({5000, 0xFFFFFFFF, 0xFFFFFFFF});
    a.Media(1);
    ASSERT_EQ(b.session->GetPeerCount(), 1u);
    for (int i = 0; i < 600; ++i) {
        clock.ms += 10;
        b.session->OnTimer();
    }
    EXPECT_EQ(std::count(b.notes.codes.begin(), b.notes.codes.end(), 1007u), 1);
    a.Media(2);
    EXPECT_EQ(b.notes.codes.back(), 1008u);
    a.peer = nullptr;  // silent from now on
    for (int i = 0; i < 2000 && b.removed == 0; ++i) {
        clock.ms += 10;
        b.session->OnTimer();
    }
    EXPECT_EQ(b.removed, 1);
    EXPECT_EQ(b.session->GetPeerCount(), 0u);
}

TEST(RtpSession, ApplicationPayloadsAndReports) {
    tFakeEngineClock clock;
    End a(&clock), b(&clock);
    a.peer = &b;
    struct Got {
        std::vector<uint16_t> seqs;
        static void On(void* u, uint64_t, uint64_t, const tRtpAppPacket& p) {
            static_cast<Got*>(u)->seqs.push_back(p.sequenceNumber);
            EXPECT_EQ(p.length, 3u);
            EXPECT_EQ(p.payloadType, 110);
        }
    } got;
    auto noop = [](void*, uint64_t, uint64_t, const tRtpAppPacket&) {};
    EXPECT_EQ(a.session->AddAppRtpHandler(110, nullptr, nullptr), RTPS_BAD_ARGUMENT);
    EXPECT_EQ(a.session->AddAppRtpHandler(255, noop, nullptr), RTPS_PAYLOAD);
    a.Start();  // the payload maps first: handlers add their own entries
    b.Start();
    for (uint8_t pt = 100; pt < 116; ++pt) EXPECT_EQ(a.session->AddAppRtpHandler(pt, noop, nullptr), RTPS_OK);
    EXPECT_EQ(a.session->AddAppRtpHandler(116, noop, nullptr), RTPS_FAILED);  // the seventeenth
    EXPECT_EQ(a.session->AddAppRtpHandler(110, noop, nullptr), RTPS_PAYLOAD);
    EXPECT_EQ(a.session->RemoveAppRtpHandler(120), RTPS_PAYLOAD);
    ASSERT_EQ(b.session->AddAppRtpHandler(110, &Got::On, &got), RTPS_OK);
    std::vector<uint8_t> big(1401);
    tRtpAppPacket app{0, 110, 42, 1000, 1401, big.data()};
    EXPECT_EQ(a.session->SendAppRtp(app), RTPS_BAD_ARGUMENT);
    app.length = 3;
    EXPECT_EQ(a.session->SendAppRtp(app), RTPS_OK);
    EXPECT_EQ(got.seqs, std::vector<uint16_t>{42});
    EXPECT_TRUE(b.got.empty());  // the handler took it, not the owner
    app.payloadType = 120;
    EXPECT_EQ(a.session->SendAppRtp(app), RTPS_PAYLOAD);

    tRtpPayloadItem items[4];
    uint32_t inCount = 4, outCount = 0;
    ASSERT_TRUE(b.session->GetPayloadMapping(items, &inCount, nullptr, &outCount));
    ASSERT_EQ(inCount, 2u);  // PCMU at 0 and the handler's entry at 110
    EXPECT_EQ(items[0].payloadType, 0);
    EXPECT_EQ(items[1].payloadType, 110);
    EXPECT_EQ(items[1].codecType, 0x50000u + 110);
    EXPECT_EQ(outCount, 2u);
    uint32_t one = 1;
    ASSERT_TRUE(b.session->GetPayloadMapping(items, &one, nullptr, nullptr));
    EXPECT_EQ(one, 1u);
    EXPECT_FALSE(b.session->GetPayloadMapping(items, nullptr, nullptr, nullptr));
    std::set<uint64_t> ids;
    b.session->CollectPeerIds(&ids);
    EXPECT_EQ(ids.size(), 1u);

    tRtpChannelReport rep{};
    EXPECT_EQ(a.session->GetChannelReport(&rep), RTPS_OK);
    EXPECT_EQ(b.session->ResetXrStatistics(12345), RTPS_UNKNOWN_PARTICIPANT);
    EXPECT_EQ(b.session->ResetXrStatistics(0), RTPS_OK);
    EXPECT_EQ(b.session->GetPeerReports(0, nullptr, nullptr, nullptr, nullptr), RTPS_UNKNOWN_PARTICIPANT);
}

TEST(RtpSession, LossAlarmOverFourChecks) {
    tFakeEngineClock clock;
    End a(&clock), b(&clock);
    a.peer = &b;
    a.Start();
    b.Start();
    b.session->SetAlarmParams({0xFFFFFFFF, 50, 0xFFFFFFFF});  // 5 %
    a.Media(1);
    uint64_t id = 0;
    ASSERT_EQ(b.session->EnumPeers(1, &id, 0), 1u);
    uint16_t seq = 2;
    for (int i = 0; i < 1600; ++i) {  // 16 s (five checks 2.5 s apart): a tenth lost
        a.Media(seq++);
        if (i % 10 == 0) b.session->GetPeerStatMeter(id)->AddLost(clock.ms, 1);
        clock.ms += 10;
        b.session->OnTimer();
    }
    tStatRecord r;
    b.session->GetPeerStatMeter(id)->GetStatistics(clock.ms, &r, nullptr);
    EXPECT_GE(std::count(b.notes.codes.begin(), b.notes.codes.end(), 1009u), 1) << r.media.count << " " << r.lost.count;
}

TEST(RtpSession, DumpsAndRecording) {
    tsharktest::TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    ASSERT_TRUE(tLogObjects::SetPath(dir.path.c_str()));
    tTraceFileManager manager(true);
    tFakeEngineClock clock;
    End a(&clock), b(&clock);
    a.peer = &b;
    b.session->SetTraceFileManager(&manager);
    b.session->SetSampleTrace(true);  // before Open: the dumps open with it
    a.Start(96);
    b.Start(96);
    std::string rec = dir.path + "/call.brtp";
    ASSERT_TRUE(b.session->SetBrtpRecording(rec.c_str()));
    a.Media(7);  // at engine time 1000
    uint8_t junk[8] = {0x80, 96, 0, 1, 0, 0, 0, 0};
    b.session->ReceiveRtp(b.from, junk, sizeof(junk));  // fails to unpack
    EXPECT_TRUE(b.session->SetBrtpRecording(nullptr));
    b.session->Close();
    manager.Stop();

    auto read = [](const std::string& p) {
        std::ifstream f(p, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
    };
    std::vector<uint8_t> in = read(dir.path + "/" + manager.FolderName() + "/ch-3-input.brtp"), r = read(rec);
    ASSERT_GE(in.size(), 6u);
    EXPECT_EQ(std::vector<uint8_t>(in.begin(), in.begin() + 4), (std::vector<uint8_t>{0, 0, 0x1F, 0x40}));
    tBrtpReader inReader(in.data(), in.size());
    tBrtpRecord x;
    ASSERT_TRUE(inReader.Next(&x));
    EXPECT_EQ(x.packet[1] & 0x7F, 96);  // the dump keeps the packet as it came
    EXPECT_FALSE(inReader.Next(&x));
    EXPECT_EQ(inReader.Skipped(), 1u);  // the 8-byte datagram is there, and skipped
    tBrtpReader recReader(r.data(), r.size());
    ASSERT_TRUE(recReader.Next(&x));
    EXPECT_EQ(x.kind, BRTP_RTP);
    EXPECT_EQ(x.packet[1] & 0x7F, 0);  // the codec's static payload type
    EXPECT_EQ(x.timestamp, 8000u);
    EXPECT_FALSE(recReader.Next(&x));
    EXPECT_EQ(recReader.Skipped(), 0u);
    EXPECT_EQ(a.rtpOut.back()[1] & 0x7F, 96);  // the network still sees 96
}

}  // namespace

namespace {

// Two engines' sessions of one channel number dump into folders of their
// own, readable by the user only; a link planted where a dump goes is
// replaced and its target left alone; under SRTP the dumps hold the packets
// as they travelled, never decrypted unless asked for.
TEST(RtpSession, DumpsArePrivateApartAndHoldWhatTravelled) {
    tsharktest::TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    ASSERT_TRUE(tLogObjects::SetPath(dir.path.c_str()));
    mode_t umaskBefore = umask(0);  // the modes may not come from the umask
    tTraceFileManager ma(true), mb(true);
    ASSERT_STRNE(ma.FolderName(), mb.FolderName());
    const std::string folderA = dir.path + "/" + ma.FolderName(), folderB = dir.path + "/" + mb.FolderName();
    const std::string target = dir.path + "/target.txt";
    std::ofstream(target) << "keep";
    ASSERT_EQ(mkdir(folderA.c_str(), 0700), 0);
    ASSERT_EQ(symlink(target.c_str(), (folderA + "/ch-3-input.brtp").c_str()), 0);

    tSrtpPolicyTemplate key{};
    key.rtpServices = key.rtcpServices = SRTP_SERVICE_ENCRYPT | SRTP_SERVICE_AUTH;
    key.tagBits = 80;
    for (int i = 0; i < 30; ++i) key.key[i] = static_cast<uint8_t>(i * 7 + 1);
    tSrtpContextPair srtpA, srtpB;
    for (int kind : {0, 1}) {
        srtpA.SetPolicy(&key, &key, kind);
        srtpB.SetPolicy(&key, &key, kind);
    }
    tFakeEngineClock clock;
    End a(&clock), b(&clock);
    a.peer = &b;
    a.session->SetTraceFileManager(&ma);
    b.session->SetTraceFileManager(&mb);
    a.session->SetSampleTrace(true);
    b.session->SetSampleTrace(true);
    a.Start(96);
    b.Start(96);
    a.session->SetEncryption(&srtpA);
    b.session->SetEncryption(&srtpB);
    a.Media(7);
    ASSERT_EQ(b.got, (std::vector<uint16_t>{7}));
    b.session->SetDecryptedDumps(true);  // the debug setting, by name
    a.Media(8);
    a.session->Close();
    b.session->Close();
    ma.Stop();
    mb.Stop();
    umask(umaskBefore);

    auto read = [](const std::string& p) {
        std::ifstream f(p, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
    };
    EXPECT_EQ(read(target), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    struct stat st;
    for (const std::string& folder : {folderA, folderB}) {
        ASSERT_EQ(lstat(folder.c_str(), &st), 0) << folder;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
        for (const char* name : {"/ch-3-input.brtp", "/ch-3-output.brtp"}) {
            ASSERT_EQ(lstat((folder + name).c_str(), &st), 0) << folder << name;
            EXPECT_TRUE(S_ISREG(st.st_mode)) << folder << name;
            EXPECT_EQ(st.st_mode & 07777, 0600u) << folder << name;
        }
    }
    // A's output dump and B's input dump hold the first packet as it went
    // on the wire; B's second record, after the setting, the clear packet.
    ASSERT_EQ(a.rtpOut.size(), 2u);
    for (const std::string& path : {folderA + "/ch-3-output.brtp", folderB + "/ch-3-input.brtp"}) {
        std::vector<uint8_t> dump = read(path);
        tBrtpReader reader(dump.data(), dump.size());
        tBrtpRecord x;
        ASSERT_TRUE(reader.Next(&x)) << path;
        EXPECT_EQ(std::vector<uint8_t>(x.packet, x.packet + x.length), a.rtpOut[0]) << path;
        if (path.find(mb.FolderName()) == std::string::npos) continue;
        ASSERT_TRUE(reader.Next(&x)) << path;
        EXPECT_EQ(x.length + 10, a.rtpOut[1].size()) << path;  // without the tag
        EXPECT_NE(std::vector<uint8_t>(x.packet, x.packet + x.length),
                  std::vector<uint8_t>(a.rtpOut[1].begin(), a.rtpOut[1].end() - 10));
    }
}

}  // namespace

namespace {

TEST(RtpSession, XrBlocksGoIntoTheTraceBothWays) {
    tsharktest::TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    tTraceFileManager manager(true);
    tFakeEngineClock clock;
    End a(&clock), b(&clock);
    a.peer = &b;
    b.peer = &a;
    a.xr = b.xr = true;
    a.Start();
    b.Start();
    std::string sent = dir.path + "/a.csv", got = dir.path + "/b.csv";
    ASSERT_TRUE(a.session->OpenXrTraceFile(&manager, sent.c_str()));
    ASSERT_FALSE(a.session->OpenXrTraceFile(&manager, sent.c_str()));  // already open
    ASSERT_TRUE(b.session->OpenXrTraceFile(&manager, got.c_str()));
    for (uint16_t s = 1; s < 800; ++s) {  // 16 s of media both ways
        a.Media(s);
        b.Media(s);
        clock.ms += 20;
        b.session->OnTimer();
    }
    uint64_t bAtA = 0;
    ASSERT_EQ(a.session->EnumPeers(1, &bAtA, 0), 1u);
    RTCP_VoipMetrics sentBlock{}, gotBlock{};
    uint32_t sentAge = 0xFFFFFFFF, gotAge = 0xFFFFFFFF;
    ASSERT_EQ(a.session->GetXrVoipMetricsBlock(bAtA, &sentBlock, &sentAge, &gotBlock, &gotAge), RTPS_OK);
    EXPECT_LT(sentAge, 16000u);
    EXPECT_LT(gotAge, 16000u);
    EXPECT_NE(sentBlock.rFactor, 0);
    EXPECT_NE(gotBlock.rFactor, 0);
    EXPECT_EQ(a.session->GetXrVoipMetricsBlock(bAtA + 8, nullptr, nullptr, nullptr, nullptr), RTPS_UNKNOWN_PARTICIPANT);
    EXPECT_TRUE(a.session->OpenXrTraceFile(nullptr, nullptr));
    EXPECT_TRUE(b.session->OpenXrTraceFile(nullptr, nullptr));
    manager.Stop();
    auto read = [](const std::string& p) {
        std::ifstream f(p);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    std::string as = read(sent), bs = read(got);
    EXPECT_EQ(as.rfind("Time;SSRC;In/Out;Loss;RTT;ESD;NoiseLvl;SigLvl;RERL;R;MOSLQ;MOSCQ;JBnom\n", 0), 0u);
    EXPECT_NE(as.find(";send;"), std::string::npos) << as;
    EXPECT_NE(as.find(";recv;"), std::string::npos) << as;
    EXPECT_NE(bs.find(";recv;"), std::string::npos) << bs;
    EXPECT_NE(std::count(a.notes.codes.begin(), a.notes.codes.end(), 1014u), 0);
    EXPECT_NE(std::count(b.notes.codes.begin(), b.notes.codes.end(), 1013u), 0);
}

}  // namespace

namespace {

// Both ends talk for a while: reports, SDES and SRs have gone both ways.
void Talk(tFakeEngineClock& clock, End& a, End& b, uint16_t from, uint16_t count) {
    for (uint16_t s = from; s < from + count; ++s) {
        a.Media(s);
        b.Media(s);
        clock.ms += 20;
    }
}

// Two ends that reach each other, started.
void Connect(End& a, End& b) {
    a.peer = &b;
    b.peer = &a;
    a.Start();
    b.Start();
}

uint64_t OnlyPeer(End& e) {
    uint64_t id = 0;
    EXPECT_EQ(e.session->EnumPeers(1, &id, 0), 1u);
    return id;
}

TEST(RtpSession, PeerInfoAndChannelParameters) {
    tFakeEngineClock clock;
    End a(&clock), b(&clock);
    a.peer = &b;
    b.peer = &a;
    b.from.addr.v4 = 0x7F000001;  // where b sees a's packets come from
    tRtpParticipantInfo info{};
    info.mask = 0xFFFFFFFF;
    EXPECT_EQ(b.session->GetPeerInfo(0, &info), RTPS_UNKNOWN_PARTICIPANT);  // even closed
    EXPECT_EQ(b.session->GetPeerInfo(1, &info), RTPS_NOT_OPEN);
    tRtpChannelParams cp{};
    cp.mask = 0x0001;
    EXPECT_EQ(a.session->GetChannelParams(&cp), RTPS_NOT_OPEN);
    EXPECT_EQ(a.session->SetChannelParams(&cp), RTPS_NOT_OPEN);
    cp.mask = 0;
    EXPECT_EQ(a.session->GetChannelParams(&cp), RTPS_OK);  // nothing asked: nothing checked
    a.Start();
    b.Start();

    // Own parameters: CNAME and TOOL from Open; NAME and PRIV set here.
    cp = {};
    cp.mask = 0x0FF1 | 0xF000;
    ASSERT_EQ(a.session->GetChannelParams(&cp), RTPS_OK);
    EXPECT_EQ(cp.mask, 0x0001u | 0x0010u | 0x0200u);
    EXPECT_EQ(cp.ssrc, a.session->GetLocalSSRC());
    EXPECT_EQ(std::string(cp.sdes[0]).rfind("cln-", 0), 0u);
    EXPECT_EQ(std::string(cp.sdes[5]).rfind("HalCYRA Client 6.1.4.249", 0), 0u);
    tRtpChannelParams set{};
    set.mask = 0x0020 | 0x0800 | 0x0040;  // EMAIL empty: not selected
    std::strcpy(set.sdes[1], "alice");
    std::strcpy(set.sdes[7], "x-id");
    std::strcpy(set.sdes[8], "42");
    ASSERT_EQ(a.session->SetChannelParams(&set), RTPS_OK);
    set.mask = 0x0040;
    EXPECT_EQ(a.session->SetChannelParams(&set), RTPS_OK);  // nothing non-empty
    cp = {};
    cp.mask = 0x0020 | 0x0040 | 0x0800;
    ASSERT_EQ(a.session->GetChannelParams(&cp), RTPS_OK);
    EXPECT_EQ(cp.mask, 0x0020u | 0x0800u);
    EXPECT_STREQ(cp.sdes[1], "alice");
    EXPECT_STREQ(cp.sdes[7], "x-id");
    EXPECT_STREQ(cp.sdes[8], "42");

    Talk(clock, a, b, 1, 600);  // 12 s
    uint64_t id = OnlyPeer(b);
    info = {};
    info.mask = 0xFFFFFFFF;
    ASSERT_EQ(b.session->GetPeerInfo(id, &info), RTPS_OK);
    EXPECT_EQ(info.mask & 0x3FF5, info.mask);
    EXPECT_EQ(info.mask & (0x0001 | 0x0010 | 0x0020 | 0x0200 | 0x0800 | 0x3000),
              0x0001u | 0x0010u | 0x0020u | 0x0200u | 0x0800u | 0x3000u);
    EXPECT_EQ(info.mask & 0x0004, 0u);  // not mixed
    EXPECT_EQ(info.ssrc, a.session->GetLocalSSRC());
    EXPECT_EQ(info.address, 0x7F000001u);
    EXPECT_EQ(info.port, 5004);
    cp = {};
    cp.mask = 0x0010;
    a.session->GetChannelParams(&cp);
    EXPECT_STREQ(info.sdes[0], cp.sdes[0]);
    EXPECT_STREQ(info.sdes[1], "alice");
    EXPECT_STREQ(info.sdes[7], "x-id");
    EXPECT_STREQ(info.sdes[8], "42");
    tRtpParticipantInfo some{};
    some.mask = 0x0001;  // only what is asked
    ASSERT_EQ(b.session->GetPeerInfo(id, &some), RTPS_OK);
    EXPECT_EQ(some.mask, 0x0001u);
    EXPECT_EQ(some.sdes[0][0], 0);
    EXPECT_EQ(b.session->GetPeerInfo(id + 8, &some), RTPS_UNKNOWN_PARTICIPANT);

    // The peer's last SR comes with its reports.
    tRtpPeerSr sr{};
    RTCP_ReportBlock got{};
    uint32_t gotAge = 0;
    ASSERT_EQ(b.session->GetPeerReports(id, nullptr, nullptr, &sr, &got, &gotAge), RTPS_OK);
    EXPECT_NE(sr.ntpSec, 0u);
    EXPECT_GT(sr.packets, 0u);
    EXPECT_LE(sr.packets, 600u);
    EXPECT_LT(sr.elapsedMs, 10000u);
    EXPECT_EQ(b.session->GetPeerReports(0, nullptr, nullptr, &sr, nullptr, nullptr), RTPS_UNKNOWN_PARTICIPANT);

    // A new own SSRC through the parameters.
    set = {};
    set.mask = 0x0001;
    set.ssrc = 0x0BADCAFE;
    ASSERT_EQ(a.session->SetChannelParams(&set), RTPS_OK);
    EXPECT_EQ(a.session->GetLocalSSRC(), 0x0BADCAFEu);
}

TEST(RtpSession, SyncPeerByCnameThenBySrTiming) {
    tFakeEngineClock clock;
    End a(&clock), b(&clock);
    Connect(a, b);
    Talk(clock, a, b, 1, 600);
    uint64_t id = OnlyPeer(b);
    tRtpParticipantInfo mine{};
    mine.mask = 0xFFFFFFFF;
    ASSERT_EQ(b.session->GetPeerInfo(id, &mine), RTPS_OK);
    tRtpPeerSr sr{};
    ASSERT_EQ(b.session->GetPeerReports(id, nullptr, nullptr, &sr, nullptr, nullptr), RTPS_OK);
    ASSERT_NE(sr.ntpSec, 0u);

    tRtpParticipantInfo other{};
    other.mask = 0x0010;
    std::strcpy(other.sdes[0], mine.sdes[0]);
    tRtpSrTiming t{100, 1, 0};
    EXPECT_EQ(b.session->FindSyncPeer(other, t), id);  // equal CNAME, whatever the timing
    std::strcpy(other.sdes[0], "someone@else");
    EXPECT_EQ(b.session->FindSyncPeer(other, t), 0u);  // CNAMEs differ: skipped

    // No CNAME: the other channel's SR of the same moment pairs it.
    other.mask = 0;
    t = {sr.elapsedMs + 1, sr.ntpSec, sr.ntpFrac};
    EXPECT_EQ(b.session->FindSyncPeer(other, t), id);
    t.ntpSec += 11;  // too far apart
    EXPECT_EQ(b.session->FindSyncPeer(other, t), 0u);
    for (tRtpSrTiming bad : {tRtpSrTiming{0, sr.ntpSec, sr.ntpFrac}, tRtpSrTiming{10001, sr.ntpSec, sr.ntpFrac},
                             tRtpSrTiming{100, 0, 0}})
        EXPECT_EQ(b.session->FindSyncPeer(other, bad), 0u);

    // A source that reaches b only as a CSRC of a mixer: the mixer plays it.
    uint32_t mixed = a.session->GetLocalSSRC();
    uint8_t pkt[36] = {0x81, 0, 0, 9, 0, 0, 0, 160, 0x12, 0x34, 0x56, 0x78};
    for (int i = 0; i < 4; ++i) pkt[12 + i] = static_cast<uint8_t>(mixed >> (24 - 8 * i));
    RTP_Address mixerAt{RTP_ADDR_IPV4, 6000, {}};
    ASSERT_TRUE(b.session->ReceiveRtp(mixerAt, pkt, sizeof(pkt)));
    uint64_t mixer = b.session->FindPeerBySSRC(0x12345678);
    ASSERT_NE(mixer, 0u);
    std::strcpy(other.sdes[0], mine.sdes[0]);
    other.mask = 0x0010;
    EXPECT_EQ(b.session->FindSyncPeer(other, {100, 1, 0}), mixer);
    tRtpParticipantInfo m{};
    m.mask = 0x0004;
    ASSERT_EQ(b.session->GetPeerInfo(id, &m), RTPS_OK);
    EXPECT_EQ(m.mask, 0x0004u);
    EXPECT_EQ(m.mixer, mixer);
}

// The sender's own NTP time of a packet (its capture) is what the peer
// reads in the sender report; packets
// without one are stamped as they leave.
TEST(RtpSession, SenderReportsCarryThePacketsOwnNtpTime) {
    tFakeEngineClock clock;
    End a(&clock), b(&clock);
    Connect(a, b);
    for (uint16_t seq = 1; seq <= 400; ++seq) {
        a.Media(seq, uint64_t(1000u + seq) << 32);  // one second a packet: far from the send time
        b.Media(seq);
        clock.ms += 20;
    }
    tRtpPeerSr sr{};
    ASSERT_EQ(b.session->GetPeerReports(OnlyPeer(b), nullptr, nullptr, &sr, nullptr, nullptr), RTPS_OK);
    ASSERT_GT(sr.ntpSec, 1000u);
    ASSERT_LE(sr.ntpSec, 1400u);
    EXPECT_EQ(sr.ntpFrac, 0u);
    // b's packets carried no time of their own: its reports hold the send time.
    tRtpPeerSr back{};
    ASSERT_EQ(a.session->GetPeerReports(OnlyPeer(a), nullptr, nullptr, &back, nullptr, nullptr), RTPS_OK);
    EXPECT_GT(back.ntpSec, 1400u);
}

TEST(RtpSession, PayloadMappingDropsHandlersThatLostTheirEntries) {
    tFakeEngineClock clock;
    End a(&clock), b(&clock);
    Connect(a, b);
    auto noop = [](void*, uint64_t, uint64_t, const tRtpAppPacket&) {};
    ASSERT_EQ(a.session->AddAppRtpHandler(110, noop, nullptr), RTPS_OK);
    ASSERT_EQ(a.session->AddAppRtpHandler(111, noop, nullptr), RTPS_OK);
    uint8_t data[3] = {1, 2, 3};
    tRtpAppPacket app{0, 110, 1, 0, 3, data};
    // Keeping both maps keeps both handlers.
    tRtpPayloadItem pcmu{CT_G711_ULAW, 0, 0};
    ASSERT_TRUE(a.session->SetPayloadMapping(&pcmu, 1, &pcmu, 1, 3));
    EXPECT_EQ(a.session->SendAppRtp(app), RTPS_OK);
    // 110 mapped to a codec in the incoming map: its handler goes, and the
    // outgoing entry with it; 111 stays.
    tRtpPayloadItem over{CT_G711_ULAW, 110, 0};
    ASSERT_TRUE(a.session->SetPayloadMapping(&over, 1, nullptr, 0, 3));
    EXPECT_EQ(a.session->SendAppRtp(app), RTPS_PAYLOAD);
    EXPECT_EQ(a.session->RemoveAppRtpHandler(110), RTPS_PAYLOAD);
    tRtpPayloadItem outs[8];
    uint32_t outCount = 8;
    ASSERT_TRUE(a.session->GetPayloadMapping(nullptr, nullptr, outs, &outCount));
    for (uint32_t i = 0; i < outCount; ++i) EXPECT_NE(outs[i].payloadType, 110) << i;
    app.payloadType = 111;
    EXPECT_EQ(a.session->SendAppRtp(app), RTPS_OK);
    // A fresh outgoing map without keeping it drops 111 as well.
    ASSERT_TRUE(a.session->SetPayloadMapping(nullptr, 0, &pcmu, 1, 1));
    EXPECT_EQ(a.session->SendAppRtp(app), RTPS_PAYLOAD);
    EXPECT_EQ(a.session->AddAppRtpHandler(111, noop, nullptr), RTPS_OK);  // its place is free again
}

// The transport's callback may wait for a thread that needs the session:
// no session lock is held across it.
TEST(RtpSession, NoLockHeldWhileTheTransportSends) {
    tFakeEngineClock clock;
    End a(&clock), b(&clock);
    Connect(a, b);
    int calls = 0;
    bool stuck = false;
    a.onSend = [&] {
        ++calls;
        auto other = std::async(std::launch::async, [&] { return a.session->GetPeerCount() + b.session->GetPeerCount(); });
        if (other.wait_for(std::chrono::seconds(20)) != std::future_status::ready) stuck = true;
        else other.get();
    };
    a.Media(1);
    b.Media(1);
    EXPECT_EQ(a.session->SendRtcpBye(), RTPS_OK);
    a.onSend = nullptr;
    ASSERT_FALSE(stuck);  // a detached waiter would hang the program otherwise
    EXPECT_GE(calls, 2);
    EXPECT_EQ(b.session->GetPeerCount(), 0u);  // the BYE arrived
    // A send callback that stops the channel does not wait for itself.
    size_t before = a.rtpOut.size();
    a.onSend = [&] { a.session->SetTransport(nullptr, 0, true, true, true, false, false); };
    a.Media(2);
    a.Media(3);
    EXPECT_EQ(a.rtpOut.size(), before + 1);  // the second packet had no transport
}

}  // namespace

namespace {

// SDES names neither the host nor the user unless asked to.
TEST(RtpSession, SdesCarriesHostAndLoginOnlyWhenAsked) {
    char host[256] = "";
    ASSERT_EQ(gethostname(host, sizeof(host) - 1), 0);
    tFakeEngineClock clock;
    for (bool asked : {false, true}) {
        End a(&clock);
        a.session->SetSdesIdentity(asked, asked);
        a.Start();
        tRtpChannelParams cp{};
        cp.mask = 0x0010 | 0x0020;
        ASSERT_EQ(a.session->GetChannelParams(&cp), RTPS_OK);
        std::string cname = cp.sdes[0];
        EXPECT_EQ(cname.rfind("cln-", 0), 0u) << cname;
        std::string after = cname.substr(cname.find('@') + 1);
        if (asked) {
            EXPECT_EQ(after, host);
            EXPECT_TRUE(cp.mask & 0x0020);
            EXPECT_GT(std::strlen(cp.sdes[1]), 0u);
        } else {
            EXPECT_EQ(after.size(), 16u) << cname;  // a random tag
            EXPECT_EQ(cname.find(host), std::string::npos) << cname;
            EXPECT_EQ(cp.mask & 0x0020, 0u);  // no NAME
        }
        // What goes out: a's SDES as b sees it.
        End b(&clock);
        a.peer = &b;
        b.peer = &a;
        b.Start();
        Talk(clock, a, b, 1, 400);
        tRtpParticipantInfo info{};
        info.mask = 0xFFFFFFFF;
        ASSERT_EQ(b.session->GetPeerInfo(OnlyPeer(b), &info), RTPS_OK);
        EXPECT_STREQ(info.sdes[0], cname.c_str());
        EXPECT_EQ((info.mask & 0x0020) != 0, asked);
    }
}

}  // namespace

namespace {

// tshark reads a session's own stream: RTP in sequence under one SSRC,
// compound RTCP with SR and SDES (CNAME, NAME, TOOL), and the BYE.
TEST(RtpSession, TsharkDecodesTheSessionsStream) {
    tsharktest::TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    tFakeEngineClock clock;
    End a(&clock), b(&clock);
    Connect(a, b);
    tRtpChannelParams set{};
    set.mask = 0x0020;
    std::strcpy(set.sdes[1], "alice");
    ASSERT_EQ(a.session->SetChannelParams(&set), RTPS_OK);
    Talk(clock, a, b, 1, 500);
    ASSERT_EQ(a.session->SendRtcpBye(), RTPS_OK);
    tRtpChannelParams own{};
    own.mask = 0x0211;
    ASSERT_EQ(a.session->GetChannelParams(&own), RTPS_OK);

    tsharktest::PcapWriter pcap;
    for (auto& p : a.rtpOut) pcap.Add(tsharktest::kRtpPort, p.data(), p.size());
    for (auto& p : a.rtcpOut) pcap.Add(tsharktest::kRtcpPort, p.data(), p.size());
    std::string file = dir.path + "/a.pcap";
    ASSERT_TRUE(pcap.Write(file));
    int status = 0;
    auto lines = tsharktest::Tshark(dir.path, file,
                                    {"rtp.ssrc", "rtp.seq", "rtp.p_type", "rtcp.pt", "rtcp.senderssrc", "rtcp.sdes.text",
                                     "rtcp.length_check"},
                                    &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(lines.size(), a.rtpOut.size() + a.rtcpOut.size());
    char ssrc[16];
    std::snprintf(ssrc, sizeof(ssrc), "0x%08x", own.ssrc);
    std::vector<int> seqs;
    bool sr = false, sdes = false, bye = false;
    for (const std::string& l : lines) {
        auto f = tsharktest::Split(l, '|');
        ASSERT_EQ(f.size(), 7u) << l;
        if (!f[0].empty()) {
            EXPECT_EQ(f[0], ssrc);
            EXPECT_EQ(f[2], "0");
            seqs.push_back(std::stoi(f[1]));
            continue;
        }
        EXPECT_NE(f[4].find(ssrc), std::string::npos) << l;
        EXPECT_EQ(f[6], "1") << l;  // the compound's lengths add up
        auto types = tsharktest::Split(f[3], ',');
        sr = sr || types[0] == "200";
        bye = bye || std::find(types.begin(), types.end(), "203") != types.end();
        if (std::find(types.begin(), types.end(), "202") != types.end()) {
            sdes = true;
            EXPECT_NE(f[5].find(own.sdes[0]), std::string::npos) << l;
            EXPECT_NE(f[5].find("alice"), std::string::npos) << l;
            EXPECT_NE(f[5].find(own.sdes[5]), std::string::npos) << l;
        }
    }
    ASSERT_EQ(seqs.size(), 500u);
    for (size_t i = 0; i < seqs.size(); ++i) EXPECT_EQ(seqs[i], static_cast<int>(i + 1)) << i;
    EXPECT_TRUE(sr);
    EXPECT_TRUE(sdes);
    EXPECT_TRUE(bye);
}

}  // namespace

namespace {

uint32_t Be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Round trips from receiver reports answering a's sender reports: the SR
// ring, the largest candidate, negative candidates and the smoothing.
TEST(RtpSession, RoundTripFromReportsAnsweringOwnSenderReports) {
    tFakeEngineClock clock;
    End a(&clock), b(&clock);
    a.peer = &b;
    b.peer = &a;
    a.Start();
    b.Start(0, false);  // b sends no RTCP of its own
    struct Sr {
        uint32_t lsr, sent;
    };
    std::vector<Sr> srs;
    for (uint16_t s = 1; srs.size() < 13 && s < 20000; ++s) {
        a.Media(s);
        b.Media(s);
        clock.ms += 20;
        for (size_t i = 0; i < a.rtcpOut.size(); ++i) {
            const auto& d = a.rtcpOut[i];
            if (d.size() >= 28 && d[1] == 200)
                srs.push_back({(Be32(&d[8]) << 16) | (Be32(&d[12]) >> 16), a.rtcpTimes[i]});
        }
        a.rtcpOut.clear();
        a.rtcpTimes.clear();
    }
    ASSERT_EQ(srs.size(), 13u);
    uint64_t id = OnlyPeer(a);
    uint32_t bSsrc = b.session->GetLocalSSRC(), aSsrc = a.session->GetLocalSSRC();
    EXPECT_EQ(a.session->SmoothedRoundTrip(), 0u);
    // An RR from b whose block answers srs[k] and leaves rtt65536 of round
    // trip (1/65536 s) when it arrives 1100 ms after that SR went out.
    auto rr = [&](size_t k, int64_t rtt65536) {
        clock.ms = srs[k].sent + 1100;
        uint8_t p[32] = {0x81, 201, 0, 7};
        Put32(p + 4, bSsrc);
        Put32(p + 8, aSsrc);
        Put32(p + 24, srs[k].lsr);
        Put32(p + 28, static_cast<uint32_t>(int64_t(1100) * 65536 / 1000 - rtt65536));
        return a.session->ReceiveRtcp(a.from, p, sizeof(p));
    };
    const size_t newest = srs.size() - 1;
    ASSERT_TRUE(rr(newest, 6554));  // 100 ms
    EXPECT_EQ(a.session->GetPeerRoundTrip(id), 6554u);
    EXPECT_EQ(a.session->SmoothedRoundTrip(), 50u);
    ASSERT_TRUE(rr(newest, 6554));
    EXPECT_EQ(a.session->SmoothedRoundTrip(), 75u);
    ASSERT_TRUE(rr(newest, 0));
    EXPECT_EQ(a.session->SmoothedRoundTrip(), 66u);  // 75 - 9
    ASSERT_TRUE(rr(newest, 6554));
    // The eleventh newest SR is still known; the twelfth is not.
    ASSERT_TRUE(rr(newest - 10, 3277));
    EXPECT_EQ(a.session->GetPeerRoundTrip(id), 3277u);
    uint32_t smoothed = a.session->SmoothedRoundTrip();
    ASSERT_TRUE(rr(newest - 11, 9000));
    EXPECT_EQ(a.session->GetPeerRoundTrip(id), 3277u);
    EXPECT_EQ(a.session->SmoothedRoundTrip(), smoothed);
    // A negative candidate counts as 0.
    ASSERT_TRUE(rr(newest, -5000));
    EXPECT_EQ(a.session->GetPeerRoundTrip(id), 0u);
}

}  // namespace

namespace {

// Received datagrams and the kind word the observer sees for each.
TEST(RtpSession, ReceivedPacketKinds) {
    tFakeEngineClock clock;
    End a(&clock), b(&clock);
    Observer obs;
    Connect(a, b);
    b.session->SetPacketObservers(&obs, nullptr);
    auto rtp = [](uint32_t payload) {
        std::vector<uint8_t> p(12 + payload, 0x11);
        const uint8_t h[12] = {0x80, 0, 0, 7, 0, 0, 1, 0, 0x22, 0x33, 0x44, 0x55};
        std::memcpy(p.data(), h, sizeof(h));
        return p;
    };
    struct Case {
        std::vector<uint8_t> datagram;
        bool rtcp, taken;
        uint32_t kind;
    } cases[] = {
        {rtp(8000), false, true, 0x01000000},   // the largest payload taken
        {rtp(8001), false, false, 0x01800005},  // one byte more: dropped
        {{0x80, 0, 0}, false, false, 0x01800005},
        {{0x81, 201, 0, 9, 1, 2, 3, 4}, true, false, 0x02800004},  // length past the end: not countable
    };
    for (const Case& c : cases) {
        obs.kinds.clear();
        bool taken = c.rtcp ? b.session->ReceiveRtcp(b.from, c.datagram.data(), static_cast<uint32_t>(c.datagram.size()))
                            : b.session->ReceiveRtp(b.from, c.datagram.data(), static_cast<uint32_t>(c.datagram.size()));
        EXPECT_EQ(taken, c.taken) << c.datagram.size();
        ASSERT_EQ(obs.kinds.size(), 1u);
        EXPECT_EQ(obs.kinds[0], c.kind) << c.datagram.size();
    }
    EXPECT_EQ(b.got, std::vector<uint16_t>{7});
}

}  // namespace

namespace {

// Transport feedback of a format the session does not know carries its FCI
// raw: it is taken without being read as TMMBR entries.
TEST(RtpSession, TransportFeedbackOfAnUnknownFormatIsNotReadAsTmmbr) {
    tFakeEngineClock clock;
    End a(&clock), b(&clock);
    Connect(a, b);
    b.Media(1);
    for (uint8_t fmt : {2, 5, 15}) {
        std::vector<uint8_t> p = {uint8_t(0x80 | fmt), 205, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0xE0, 0, 0, 0x44, 5, 0, 0, 0};
        Put32(p.data() + 4, b.session->GetLocalSSRC());
        Put32(p.data() + 8, a.session->GetLocalSSRC());
        EXPECT_TRUE(a.session->ReceiveRtcp(a.from, p.data(), static_cast<uint32_t>(p.size()))) << int(fmt);
    }
}

// A repeated FIR asks for one key frame; removing the peer forgets it.
TEST(RtpSession, RepeatedFirIsIgnoredUntilAPeerGoes) {
    tFakeEngineClock clock;
    End a(&clock), b(&clock);
    Connect(a, b);
    b.Media(1);
    uint32_t aSsrc = a.session->GetLocalSSRC(), bSsrc = b.session->GetLocalSSRC();
    auto fir = [&](uint8_t seq) {
        uint8_t p[20] = {0x84, 206, 0, 4};
        Put32(p + 4, bSsrc);
        Put32(p + 12, aSsrc);
        p[16] = seq;
        return a.session->ReceiveRtcp(a.from, p, sizeof(p));
    };
    ASSERT_TRUE(fir(5));
    ASSERT_TRUE(fir(5));
    EXPECT_EQ(a.keyFrames, 1);
    ASSERT_TRUE(fir(6));
    EXPECT_EQ(a.keyFrames, 2);
    uint8_t bye[16] = {0x80, 201, 0, 1, 0, 0, 0, 0, 0x81, 203, 0, 1};  // an empty RR, then the BYE
    Put32(bye + 4, bSsrc);
    Put32(bye + 12, bSsrc);
    ASSERT_TRUE(a.session->ReceiveRtcp(a.from, bye, sizeof(bye)));
    EXPECT_EQ(a.session->GetPeerCount(), 0u);
    clock.ms += RTP_DELETED_SSRC_LIFETIME_MS + 1;  // the library keeps a gone SSRC out that long
    b.Media(2);  // b is a peer again
    ASSERT_EQ(a.session->GetPeerCount(), 1u);
    ASSERT_TRUE(fir(6));
    EXPECT_EQ(a.keyFrames, 3);
}

}  // namespace
