#include "engine/media/rtp/session/rtp_session.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>
#include <chrono>
#include <thread>

#include "engine/base/engine_log.h"
#include "engine/base/trace_file.h"
#include "engine/media/rtp/dump/brtp_file.h"
#include "engine/media/rtp/rtcp_parser.h"
#include "engine/media/rtp/rtp_packet.h"
#include "engine/media/rtp/rtp_report.h"
#include "engine/media/rtp/rtp_session_records.h"
#include "engine/media/rtp/srtp/packet_protection.h"
#include "engine/media/rtp/stats/stat_meter.h"
#include "engine/media/rtp/stats/xr_voip_metrics.h"
#include "engine/media/rtp/transport/rtp_transport.h"

namespace {
enum : uint32_t {
    kMaxPayload = 8000,
    kMaxWire = 9000,
    kPeerSsrcKnown = 0x0001,
    kPeerMixed = 0x0004,
    kPeerAddress = 0x3000,
    kNotifySilence = 1007,
    kNotifyResumed = 1008,
    kNotifyXrReceived = 1013,
    kNotifyXrSent = 1014,
};
enum { kSdesItems = 9, kSdesText = 255 };

void Logf(tLog* log, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
void Logf(tLog* log, int level, const char* format, ...) {
    if (!log) return;
    va_list a;
    va_start(a, format);
    log->VPrint(level, format, a);
    va_end(a);
}

// The block's fields after its SSRC, in the notification's 32 bytes.
void XrCopy(const RTCP_VoipMetrics& v, uint8_t out[32]) {
    std::memset(out, 0, 32);
    size_t from = offsetof(RTCP_VoipMetrics, lossRate), n = sizeof(v) - from;
    std::memcpy(out, reinterpret_cast<const uint8_t*>(&v) + from, n < 32 ? n : 32);
}

const uint32_t kSdesMask[RTPS_SDES_ITEMS] = {0x0010, 0x0020, 0x0040, 0x0080, 0x0100, 0x0200, 0x0400, 0x0800, 0x0800};

void CopyText(char* to, const char* from) {
    size_t n = from ? strnlen(from, RTPS_SDES_TEXT - 1) : 0;
    if (n) std::memcpy(to, from, n);
    to[n] = 0;
}

template <typename T>
T* Slot(T* first, uint32_t slot, uint32_t i) {
    return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(first) + i * slot);
}
}  // namespace

struct tRtpSession::Peer {
    uint64_t id = 0;
    RTP_Peer* handle = nullptr;
    uint32_t lastReceive = 0, flags = 0;
    RTP_Address address{};
    uint32_t ssrc = 0;
    uint64_t mixer = 0;
    char sdes[kSdesItems][kSdesText] = {};
    RTCP_ReportBlock sentReport{};
    uint32_t sentReportTime = 0;
    struct {
        uint32_t time, ntpSec, ntpFrac, rtpTs, packets, octets;
    } lastSr{};
    RTCP_ReportBlock recvReport{};
    uint32_t recvReportTime = 0, roundTrip = 0;
    RTCP_VoipMetrics xrSent{}, xrRecv{};
    uint32_t xrSentTime = 0, xrRecvTime = 0;
    int alarm = 0;
    struct {
        uint64_t received, lost;
    } lossRing[5] = {};
    uint32_t lossCount = 0;
    std::unique_ptr<tStatMeter> meter;
    std::unique_ptr<tRtcpXrVoipMetrics> xr;
    std::unique_ptr<tMediaReceiver> tmmbr;
};

tRtpSession::tRtpSession(uint64_t channel, tiEngineClock* clock, tLog* log, tiCodecInfoProvider* codecs,
                         tiRtpNotificationSink* notify)
    : channel_(channel), clock_(clock), log_(log), codecs_(codecs), notify_(notify), sender_(log) {
    uint32_t now = clock_->NowMs();
    history_.reset(new tSendHistory(this, nullptr));
    queue_.reset(new tOutgoingPacketQueue(log, &queueLock_, this, history_.get(), now));
    history_->SetQueue(queue_.get());
    queue_->SetMaxDelay(0);
    lastPoll_ = lastPeerCheck_ = lastAlarmCheck_ = lastSend_ = now;
    for (auto* m : {inMap_, outMap_})
        for (int i = 0; i < 128; ++i) m[i] = {0, 0, 0, RTP_MAP_UNUSED};
}

tRtpSession::~tRtpSession() {
    Close();
    history_->SetQueue(nullptr);
    queue_.reset();
    history_.reset();
}

void* tRtpSession::LibAlloc(void*, int, size_t size, size_t count) { return std::calloc(count, size); }
void tRtpSession::LibFree(void*, int, size_t, size_t, void* p) { std::free(p); }
void tRtpSession::LibNotify(void* context, int kind, void* data) {
    static_cast<tRtpSession*>(context)->OnLibraryEvent(kind, data);
}

bool tRtpSession::IsMediaPayload(void* context, RTP_Channel*, const RTP_PacketDesc* d, const RTP_Address*, uint32_t) {
    if (!context || !d) return false;
    uint64_t ct = d->codecType;
    if (ct == 0 || ct == NRV_STAT || ct == NRV_FEC) return false;
    return ct < 0x50000 || ct > 0x500FF;
}

bool tRtpSession::Check(int rc, const char* call) {
    if (rc == RTP_OK) return true;
    Logf(log_, LOG_LEVEL_ERRORS, "%s|RTP Session Error: %s (%d)", call ? call : "", RTP_ResultText(rc), rc);
    return false;
}

uint64_t tRtpSession::NtpNow() const {
    // Wall-clock time only for the NTP stamps of reports.
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    uint64_t sec = static_cast<uint64_t>(ts.tv_sec) + 2208988800ull;
    uint64_t frac = (static_cast<uint64_t>(ts.tv_nsec) << 32) / 1000000000ull;
    return (sec << 32) | frac;
}

namespace {
// The sessions whose datagrams this thread is handing to a transport,
// innermost last.
thread_local const void* tlsSending[8] = {};
thread_local int tlsSendingCount = 0;

bool SendingOnThisThread(const void* session) {
    for (int i = 0; i < tlsSendingCount && i < 8; ++i)
        if (tlsSending[i] == session) return true;
    return false;
}
}  // namespace

tRtpSession::Hold::Hold(tRtpSession* s) : s_(s) {
    s_->lock_.Lock();
    ++s_->holdDepth_;
}

tRtpSession::Hold::~Hold() {
    if (--s_->holdDepth_ > 0 || s_->outItems_.empty() || !s_->transport_) {
        if (!s_->holdDepth_ && !s_->transport_) {
            s_->outItems_.clear();
            s_->outData_.clear();
        }
        s_->lock_.Unlock();
        return;
    }
    // The transport may call back into this or another session: no lock
    // is held while it runs. SetTransport waits for these sends. The
    // buffers come from a small per-thread pool (one per nesting level)
    // and keep their room, so the packet path does not allocate.
    static thread_local std::vector<uint8_t> poolData[4];
    static thread_local std::vector<OutItem> poolItems[4];
    static thread_local int poolDepth = 0;
    std::vector<uint8_t> ownData;
    std::vector<OutItem> ownItems;
    bool pooled = poolDepth < 4;
    std::vector<uint8_t>& data = pooled ? poolData[poolDepth] : ownData;
    std::vector<OutItem>& items = pooled ? poolItems[poolDepth] : ownItems;
    ++poolDepth;
    data.swap(s_->outData_);
    items.swap(s_->outItems_);
    tiRtpTransport* t = s_->transport_;
    s_->sending_.fetch_add(1);
    s_->lock_.Unlock();
    if (tlsSendingCount < 8) tlsSending[tlsSendingCount] = s_;
    ++tlsSendingCount;
    for (const OutItem& it : items) {
        if (it.rtcp) t->SendRtcp(data.data() + it.offset, it.length);
        else t->SendRtp(data.data() + it.offset, it.length);
    }
    --tlsSendingCount;
    s_->sending_.fetch_sub(1);
    data.clear();
    items.clear();
    --poolDepth;
}

void tRtpSession::Emit(bool rtcp, const uint8_t* data, uint32_t length) {
    if (!transport_) return;
    if (holdDepth_ <= 0) {
        if (rtcp) transport_->SendRtcp(data, length);
        else transport_->SendRtp(data, length);
        return;
    }
    if (outData_.capacity() < 4096) outData_.reserve(4096);
    uint32_t at = static_cast<uint32_t>(outData_.size());
    outData_.insert(outData_.end(), data, data + length);
    outItems_.push_back({at, length, rtcp});
}

bool tRtpSession::Open(bool audio, bool video) {
    Hold hold(this);
    Logf(log_, LOG_LEVEL_FULL, "Session.Open(%lu)", static_cast<unsigned long>(channel_));
    if (session_) return true;
    audio_ = audio;
    video_ = video;
    RTP_MultiSessionParams p{};
    p.alloc = &LibAlloc;
    p.free = &LibFree;
    p.notify = &LibNotify;
    p.acceptForStatistics = &IsMediaPayload;
    p.user = this;
    if (!Check(RTP_MultiSessionCreate(&session_, &p, this), "RTP_MultiSessionCreate")) {
        session_ = nullptr;
        return false;
    }
    // CNAME from the process id and, when asked for, the host; otherwise a
    // random tag stands for the host. NAME carries the login name only when
    // asked for.
    std::memset(sdes_, 0, sizeof(sdes_));
    char* cname = sdes_[0];
    char* tool = sdes_[5];
    char host[200] = "";
    if (sdesHost_ && gethostname(host, sizeof(host) - 1) == 0 && *host)
        std::snprintf(cname, RTPS_SDES_TEXT, "cln-%lx@%s", static_cast<unsigned long>(getpid()), host);
    if (!*cname)
        std::snprintf(cname, RTPS_SDES_TEXT, "cln-%lx@%08x%08x", static_cast<unsigned long>(getpid()),
                      RTP_MultiSessionRandom32(session_), RTP_MultiSessionRandom32(session_));
    if (sdesLogin_) {
        passwd pw{}, *found = nullptr;
        char buf[1024];
        if (getpwuid_r(geteuid(), &pw, buf, sizeof(buf), &found) == 0 && found && found->pw_name)
            CopyText(sdes_[1], found->pw_name);
    }
    std::snprintf(tool, RTPS_SDES_TEXT, "HalCYRA Client %s (%s)", "6.1.4.249", "linux");
    RTP_ChannelParams c{};
    c.flags = RTP_CH_PAYLOAD_MAP | RTP_CH_TOOL | RTP_CH_CNAME;
    bool anyMapped = false;
    for (auto& e : outMap_) anyMapped = anyMapped || (e.codecType && !(e.flags & RTP_MAP_UNUSED));
    if (!anyMapped) outMap_[0] = {CT_G711_ULAW, 8000, 8000, 0};
    c.payloadMap = outMap_;
    c.cname = cname;
    c.tool = tool;
    if (*sdes_[1]) {
        c.flags |= RTP_CH_NAME;
        c.name = sdes_[1];
    }
    srCount_ = srStart_ = 0;
    latestSr_ = {};
    ownSr_ = {};
    uint32_t now = clock_->NowMs();
    if (!Check(RTP_MultiSessionAddChannel(session_, &channel_h_, &c, nullptr, 0, now, this), "RTP_MultiSessionAddChannel")) {
        RTP_MultiSessionDelete(session_);
        session_ = nullptr;
        channel_h_ = nullptr;
        return false;
    }
    outMeter_.reset(new tStatMeter(now, channel_, 0));
    inMeter_.reset(new tStatMeter(now, channel_, 0));
    if (dumps_) OpenDumps();
    if (owner_) {
        owner_->OnPayloadMapChanged(inMap_, true);
        owner_->OnPayloadMapChanged(outMap_, false);
    }
    return true;
}

void tRtpSession::DeleteAllPeers() {
    while (!peers_.empty()) RemovePeer(peers_.begin()->second.get());
}

void tRtpSession::Close() {
    Hold hold(this);
    if (!session_) return;
    Logf(log_, LOG_LEVEL_FULL, "Session.Close(%lu)", static_cast<unsigned long>(channel_));
    DeleteAllPeers();
    history_->Clear();
    RTP_MultiSessionDeleteChannel(channel_h_);
    Logf(log_, LOG_LEVEL_FULL, "Channel Removed|id:%p", static_cast<void*>(channel_h_));
    channel_h_ = nullptr;
    RTP_MultiSessionDelete(session_);
    session_ = nullptr;
    if (dumps_) CloseDumps();
    TraceFile_Close(&recording_, false);
    TraceFile_Close(&xrTrace_, false);
    outMeter_.reset();
    inMeter_.reset();
}

void tRtpSession::OpenDumps() {
    const char* names[2] = {"ch-%lu-input.brtp", "ch-%lu-output.brtp"};
    tTraceFile** files[2] = {&inDump_, &outDump_};
    for (int i = 0; i < 2; ++i) {
        if (*files[i] || !traceManager_) continue;
        char name[128], path[tLogObjects::kMaxPath];
        std::snprintf(name, sizeof(name), names[i], static_cast<unsigned long>(channel_));
        if (tLogObjects::GetFullName(name, path, sizeof(path))) TraceFile_Open(files[i], traceManager_, path);
    }
}

void tRtpSession::CloseDumps() {
    TraceFile_Close(&inDump_, false);
    TraceFile_Close(&outDump_, false);
}

bool tRtpSession::SetSampleTrace(bool on) {
    Hold hold(this);
    if (on != dumps_ && session_) {
        if (on) OpenDumps();
        else CloseDumps();
    }
    dumps_ = on;
    return true;
}

bool tRtpSession::SetBrtpRecording(const char* path) {
    Hold hold(this);
    TraceFile_Close(&recording_, false);
    if (!path) return true;
    return traceManager_ && TraceFile_Open(&recording_, traceManager_, path);
}

namespace {
// The static payload type of each codec type, 255 for none.
uint8_t DefaultPayloadType(uint64_t codecType) {
    static const auto table = [] {
        uint64_t byPt[128];
        RTP_InitStaticPayloadTable(byPt);
        std::map<uint64_t, uint8_t> m;
        for (int pt = 127; pt >= 0; --pt)
            if (byPt[pt]) m[byPt[pt]] = static_cast<uint8_t>(pt);
        return m;
    }();
    auto it = table.find(codecType);
    return it == table.end() ? 255 : it->second;
}
}  // namespace

void tRtpSession::Record(uint32_t now, const uint8_t* packet, uint32_t length, uint64_t codecType, bool rtp) {
    if (!recording_ || !packet || !length) return;
    if (!rtp) {
        Brtp_WriteRecord(recording_, now, packet, length);
        return;
    }
    uint8_t pt = DefaultPayloadType(codecType);
    if (pt == 255 || length < 12 || length > kMaxWire) return;
    // The recording carries the static payload type; the packet itself travels on unchanged.
    uint8_t copy[kMaxWire];
    std::memcpy(copy, packet, length);
    copy[1] = static_cast<uint8_t>((copy[1] & 0x80) | pt);
    Brtp_WriteRecord(recording_, now, copy, length);
}

bool tRtpSession::OpenXrTraceFile(tTraceFileManager* manager, const char* path) {
    Hold hold(this);
    if (!manager || !path || !*path) {
        TraceFile_Close(&xrTrace_, false);
        xrTraceError_ = false;
        return true;
    }
    if (xrTrace_) return false;
    xrTraceError_ = false;
    if (!TraceFile_Open(&xrTrace_, manager, path)) return false;
    static const char kHeader[] = "Time;SSRC;In/Out;Loss;RTT;ESD;NoiseLvl;SigLvl;RERL;R;MOSLQ;MOSCQ;JBnom\n";
    if (TraceFile_Write(xrTrace_, kHeader, sizeof(kHeader) - 1) != sizeof(kHeader) - 1) xrTraceError_ = true;
    return true;
}

void tRtpSession::XrRow(uint32_t now, const RTCP_VoipMetrics& b, bool sent) {
    if (!xrTrace_ || xrTraceError_) return;
    char row[256];
    int n = std::snprintf(row, sizeof(row), "%d;%u;%s;%d;%d;%d;%d;%d;%d;%d;%d;%d;%d\n", static_cast<int>(now),
                          b.source.ssrc, sent ? "send" : "recv", b.lossRate, b.roundTripDelay, b.endSystemDelay,
                          static_cast<int8_t>(b.noiseLevel), static_cast<int8_t>(b.signalLevel), b.rerl, b.rFactor,
                          b.mosLq, b.mosCq, b.jbNominal);
    size_t len = n < 0 ? 0 : static_cast<size_t>(n) < sizeof(row) ? static_cast<size_t>(n) : sizeof(row) - 1;
    if (TraceFile_Write(xrTrace_, row, len) != len) xrTraceError_ = true;
}

void tRtpSession::DumpOutgoing(uint32_t now, const tRtpPacketEvent& ev) {
    if (outDump_) Brtp_WriteRecord(outDump_, now, ev.clearData, ev.clearLength);
    Record(now, ev.clearData, ev.clearLength, ev.codecType, true);
}

void tRtpSession::Reset() {
    Hold hold(this);
    Logf(log_, LOG_LEVEL_FULL, "Session.Reset()");
    DeleteAllPeers();
    history_->Clear();
    queue_->Reset(clock_->NowMs());
}

void tRtpSession::SetSenderListener(tMediaSender::Listener* l) {
    Hold hold(this);
    sender_.SetListener(l);
}

void tRtpSession::SetTransport(tiRtpTransport* t, uint32_t keepAliveMs, bool rtcp, bool feedback, bool tmmbr,
                               bool reducedSize, bool xrWithReports) {
    bool changed = false;
    {
        Hold hold(this);
        changed = transport_ != t;
        transport_ = t;
        keepAlive_ = keepAliveMs;
        rtcp_ = rtcp;
        feedback_ = feedback;
        tmmbr_ = tmmbr;
        packer_.reducedSize = reducedSize ? 1 : 0;
        packer_.flags = xrWithReports ? RTCP_PACKER_SEND_XR : 0;
        lastSend_ = clock_->NowMs();
    }
    // The old transport may go once no send to it is under way (a send
    // callback that changes the transport does not wait for itself).
    if (changed && !SendingOnThisThread(this))
        while (sending_.load() != 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void tRtpSession::SetMaxPacketSize(uint32_t n) {
    Hold hold(this);
    maxPacket_ = (n >= 1 && n <= 1471) ? n : 1472;
}

void tRtpSession::SetSendHistoryLength(uint32_t ms) {
    history_->SetLength(ms);
    Logf(log_, LOG_LEVEL_FULL, "Send history length=%u", ms);
}

void tRtpSession::SetPacketObservers(tiRtpPacketObserver* received, tiRtpPacketObserver* sent) {
    Hold hold(this);
    recvObserver_ = received;
    sentObserver_ = sent;
}

void tRtpSession::SetAlarmParams(const tRtpAlarmParams& a) {
    Hold hold(this);
    alarm_ = a;
    if (a.silenceMs != 0xFFFFFFFF && a.silenceMs > peerTimeout_) peerTimeout_ = a.silenceMs;
}

uint32_t tRtpSession::GetLocalSSRC() {
    Hold hold(this);
    uint32_t ssrc = 0;
    if (!channel_h_ || !Check(RTP_MultiSessionGetCurrentChannelSSRC(channel_h_, &ssrc), "GetCurrentChannelSSRC")) return 0;
    return ssrc;
}

bool tRtpSession::SetPayloadMapping(const tRtpPayloadItem* in, uint32_t inCount, const tRtpPayloadItem* out,
                                    uint32_t outCount, uint32_t keep) {
    Hold hold(this);
    RTP_PayloadMapEntry maps[2][128];
    const tRtpPayloadItem* lists[2] = {in, out};
    uint32_t counts[2] = {inCount, outCount};
    RTP_PayloadMapEntry* current[2] = {inMap_, outMap_};
    for (int m = 0; m < 2; ++m) {
        if (keep & (1u << m)) std::memcpy(maps[m], current[m], sizeof(maps[m]));
        else
            for (auto& e : maps[m]) e = {0, 0, 0, 1};
        for (uint32_t i = 0; lists[m] && i < counts[m]; ++i) {
            const tRtpPayloadItem& it = lists[m][i];
            if (!it.codecType) continue;
            if (it.payloadType & 0x80) {
                for (auto& e : maps[m])
                    if (e.codecType == it.codecType) e = {0, 0, 0, 1};
                continue;
            }
            uint32_t clock = 0, second = 0, flags = 0;
            if (!codecs_ || !codecs_->GetCodecInfo(it.codecType, &clock, &second, &flags)) return false;
            maps[m][it.payloadType] = {it.codecType, it.clockRate ? it.clockRate : clock, second, flags};
        }
    }
    for (int m = 0; m < 2; ++m)
        if (counts[m]) std::memcpy(current[m], maps[m], sizeof(maps[m]));
    // A handler whose payload type lost its application entry in either map
    // goes; the entry left over in the other map goes with it.
    for (uint32_t i = 0; i < appCount_;) {
        uint8_t pt = appHandlers_[i].payloadType;
        uint64_t app = 0x50000u + pt;
        if (inMap_[pt].codecType == app && outMap_[pt].codecType == app) {
            ++i;
            continue;
        }
        for (RTP_PayloadMapEntry* m : {inMap_, outMap_})
            if (m[pt].codecType == app) m[pt] = {0, 0, 0, 1};
        appHandlers_[i] = appHandlers_[--appCount_];
    }
    if (channel_h_) {
        RTP_ChannelParams c{};
        c.flags = RTP_CH_PAYLOAD_MAP;
        c.payloadMap = outMap_;
        if (!Check(RTP_MultiSessionSetChannelParams(channel_h_, &c), "RTP_MultiSessionSetChannelParams")) return false;
    }
    if (owner_) {
        owner_->OnPayloadMapChanged(inMap_, true);
        owner_->OnPayloadMapChanged(outMap_, false);
    }
    return true;
}

void tRtpSession::RemovePayloadMapping(uint8_t pt, bool outgoing) {
    Hold hold(this);
    if (pt < 128) (outgoing ? outMap_ : inMap_)[pt] = {0, 0, 0, 1};
}

bool tRtpSession::GetPayloadMapping(tRtpPayloadItem* in, uint32_t* inCount, tRtpPayloadItem* out,
                                    uint32_t* outCount) {
    Hold hold(this);
    tRtpPayloadItem* lists[2] = {in, out};
    uint32_t* counts[2] = {inCount, outCount};
    const RTP_PayloadMapEntry* maps[2] = {inMap_, outMap_};
    for (int m = 0; m < 2; ++m) {
        uint32_t mapped = 0;
        for (int pt = 0; pt < 128; ++pt) mapped += maps[m][pt].codecType != 0;
        if (!lists[m]) {
            if (counts[m]) *counts[m] = mapped;
            continue;
        }
        if (!counts[m]) return false;
        uint32_t n = 0;
        for (int pt = 0; pt < 128 && n < *counts[m]; ++pt)
            if (maps[m][pt].codecType)
                lists[m][n++] = {maps[m][pt].codecType, static_cast<uint8_t>(pt), maps[m][pt].rtpClockRate};
        *counts[m] = n;
    }
    return true;
}

void tRtpSession::CollectPeerIds(std::set<uint64_t>* ids) {
    Hold hold(this);
    for (auto& kv : peers_)
        if (!(kv.second->flags & kPeerMixed)) ids->insert(kv.first);
}

tRtpSession::Peer* tRtpSession::FindPeer(RTP_Handle h) {
    auto it = peers_.find(reinterpret_cast<uint64_t>(h));
    return it == peers_.end() ? nullptr : it->second.get();
}

void tRtpSession::RemovePeer(Peer* p) {
    uint64_t id = p->id;
    RTP_Peer* h = p->handle;
    for (auto& kv : peers_)
        if (kv.second.get() != p && kv.second->mixer == id) kv.second->mixer = 0;  // the mixed flag stays
    if (owner_) owner_->OnSessionSourceChanged(id, false);
    firSeq_ = 0xFFFFFFFF;
    firTarget_ = 0;
    if (tmmbr_ && sender_.RemoveTuple(clock_->NowMs(), h))
        Logf(log_, LOG_LEVEL_FULL, "Delete TMMBR, PartId=%u", static_cast<unsigned>(id));
    else if (!tmmbr_)
        sender_.RemoveTuple(clock_->NowMs(), h);
    RTP_MultiSessionDeletePeer(h);
    peers_.erase(id);
}

void tRtpSession::OnLibraryEvent(int kind, void* data) {
    if (kind == RTP_NOTIFY_NEW_SOURCE) {
        auto* req = static_cast<RTP_NewSourceRequest*>(data);
        // A source whose SSRC a peer already has stays that peer.
        for (auto& kv : peers_)
            if ((kv.second->flags & kPeerSsrcKnown) && kv.second->ssrc == req->ssrc)
                for (RTP_PeerCandidate* c = req->candidates; c; c = c->next)
                    if (c->peer == kv.second->handle) {
                        req->chosenPeer = c->peer;
                        return;
                    }
        if (req->candidateCount && req->candidates) {
            req->chosenPeer = req->candidates->peer;
            if (Peer* p = FindPeer(req->chosenPeer)) {
                p->ssrc = req->ssrc;
                p->flags |= kPeerSsrcKnown;
            }
            return;
        }
        RTP_PeerParams pp{};
        pp.flags = RTP_PEER_PAYLOAD_MAP | (req->fromRtp ? RTP_PEER_RTP_ADDR : RTP_PEER_RTCP_ADDR);
        pp.rtpAddress = pp.rtcpAddress = req->address;
        pp.payloadMap = inMap_;
        if (req->hasCname) {
            pp.flags |= RTP_PEER_CNAME;
            pp.cname = req->cname;
        }
        RTP_Peer* h = nullptr;
        if (!Check(RTP_MultiSessionAddPeer(session_, &h, &pp, nullptr, 0, this), "RTP_MultiSessionAddPeer")) return;
        std::unique_ptr<Peer> p(new Peer);
        uint32_t now = clock_->NowMs();
        p->id = reinterpret_cast<uint64_t>(h);
        p->handle = h;
        p->ssrc = req->ssrc;
        p->flags = kPeerSsrcKnown;
        p->lastReceive = now;
        if (!req->contributor && req->address.port) {
            p->flags |= kPeerAddress;
            p->address = req->address;
        }
        if (req->hasCname) {
            size_t n = strnlen(req->cname, kSdesText - 1);
            std::memcpy(p->sdes[0], req->cname, n);
            p->sdes[0][n] = 0;
            p->flags |= 0x0010;
        }
        p->meter.reset(new tStatMeter(now, channel_, p->id));
        p->xr.reset(new tRtcpXrVoipMetrics());
        p->tmmbr.reset(new tMediaReceiver(log_));
        uint64_t id = p->id;
        peers_[id] = std::move(p);
        packer_.fullCompoundSent = 0;
        req->chosenPeer = h;
        if (owner_) owner_->OnSessionSourceChanged(id, true);
        Logf(log_, LOG_LEVEL_WARNINGS, "New Peer Added: id=%p; SSRC=%u", static_cast<void*>(h), req->ssrc);
    } else if (kind == RTP_NOTIFY_SSRC_CHANGED) {
        const uint32_t* ssrcs = static_cast<uint32_t*>(data);
        Logf(log_, LOG_LEVEL_WARNINGS, "SSRC Collision old=%u; new=%u", ssrcs[0], ssrcs[1]);
        if (owner_) owner_->OnLocalSsrcChanged(ssrcs[1]);
    } else if (kind == RTP_NOTIFY_FILL_XR) {
        auto* req = static_cast<RTP_XrFillRequest*>(data);
        if (Peer* p = FindPeer(req->peer)) p->xr->FillBlock(req->block);
    } else if (kind == RTP_NOTIFY_LOG) {
        Logf(log_, LOG_LEVEL_ERRORS, "%s", static_cast<const char*>(data));
    }
}

bool tRtpSession::HasPeer(uint64_t id) {
    Hold hold(this);
    return peers_.count(id) != 0;
}

uint32_t tRtpSession::GetPeerCount() {
    Hold hold(this);
    return static_cast<uint32_t>(peers_.size());
}

uint32_t tRtpSession::EnumPeers(uint32_t max, uint64_t* ids, uint32_t start) {
    Hold hold(this);
    if (!ids) return static_cast<uint32_t>(peers_.size());
    uint32_t i = 0, n = 0;
    for (auto& kv : peers_)
        if (i++ >= start && n < max) ids[n++] = kv.first;
    return n;
}

uint64_t tRtpSession::FindPeerBySSRC(uint32_t ssrc) {
    Hold hold(this);
    for (auto& kv : peers_)
        if ((kv.second->flags & kPeerSsrcKnown) && kv.second->ssrc == ssrc) return kv.first;
    return 0;
}

bool tRtpSession::GetPeerSSRC(uint64_t id, uint32_t* ssrc) {
    Hold hold(this);
    if (!id || !session_) return false;
    auto it = peers_.find(id);
    if (it == peers_.end() || !(it->second->flags & kPeerSsrcKnown)) return false;
    *ssrc = it->second->ssrc;
    return true;
}

int tRtpSession::GetPeerInfo(uint64_t id, tRtpParticipantInfo* info) {
    if (!id) return RTPS_UNKNOWN_PARTICIPANT;
    if (!info) return RTPS_BAD_ARGUMENT;
    Hold hold(this);
    if (!session_) return RTPS_NOT_OPEN;
    Peer* p = FindPeer(reinterpret_cast<RTP_Handle>(id));
    if (!p) return RTPS_UNKNOWN_PARTICIPANT;
    uint32_t mask = info->mask & p->flags & 0x3FF5;
    if (p->address.kind > RTP_ADDR_IPV4) mask &= ~0x1000u;  // the record holds IPv4 addresses only
    info->mask = mask;
    if (mask & 0x1000) info->address = p->address.addr.v4;
    if (mask & 0x2000) info->port = p->address.port;
    if (mask & 0x0001) info->ssrc = p->ssrc;
    if (mask & 0x0004) info->mixer = p->mixer;
    for (int i = 0; i < RTPS_SDES_ITEMS; ++i)
        if (mask & kSdesMask[i]) CopyText(info->sdes[i], p->sdes[i]);
    return RTPS_OK;
}

uint64_t tRtpSession::FindSyncPeer(const tRtpParticipantInfo& other, const tRtpSrTiming& t) {
    Hold hold(this);
    if (!session_ || t.elapsedMs < 1 || t.elapsedMs > 10000 || (!t.ntpSec && !t.ntpFrac)) return 0;
    uint32_t now = clock_->NowMs();
    bool otherCname = (other.mask & 0x0010) && other.sdes[0][0];
    uint64_t best = 0;
    uint64_t bestMismatch = 0;
    for (auto& kv : peers_) {
        Peer* p = kv.second.get();
        if (otherCname && (p->flags & 0x0010) && p->sdes[0][0]) {
            if (strncmp(other.sdes[0], p->sdes[0], RTPS_SDES_TEXT) != 0) continue;
            if (!(p->flags & kPeerMixed)) return p->id;
            return peers_.count(p->mixer) ? p->mixer : 0;
        }
        const auto& sr = p->lastSr;
        if (!sr.time || (!sr.ntpSec && !sr.ntpFrac) || now - sr.time > 10000) continue;
        int64_t secs = static_cast<int64_t>(static_cast<int32_t>(t.ntpSec - sr.ntpSec));
        if (secs > 10 || secs < -10) continue;
        int64_t frac = static_cast<int32_t>(t.ntpFrac - sr.ntpFrac) >> 22;  // 1/1024 s
        int64_t d = secs * 1000 + frac + static_cast<int64_t>(sr.time) + t.elapsedMs - now;
        uint64_t mismatch = static_cast<uint64_t>(d < 0 ? -d : d);
        if (!best || mismatch < bestMismatch) {
            best = p->id;
            bestMismatch = mismatch;
        }
    }
    return best;
}

int tRtpSession::GetChannelParams(tRtpChannelParams* params) {
    if (!params || !params->mask) return RTPS_OK;
    Hold hold(this);
    if (!session_ || !channel_h_) return RTPS_NOT_OPEN;
    uint32_t asked = params->mask & 0x0FF1;
    params->mask = 0;
    if (!asked) return RTPS_OK;
    RTP_ChannelParams c{};
    if (!Check(RTP_MultiSessionGetChannelParams(channel_h_, &c), "RTP_MultiSessionGetChannelParams"))
        return RTPS_FAILED;
    uint32_t mask = 0;
    if (asked & 0x0001) {
        params->ssrc = c.ssrc;
        mask |= 0x0001;
    }
    const char* texts[RTPS_SDES_ITEMS] = {c.cname, c.name, c.email, c.phone, c.loc, c.tool, c.note, c.privPrefix,
                                          c.privValue};
    for (int i = 0; i < 7; ++i)
        if ((asked & kSdesMask[i]) && (c.flags & kSdesMask[i]) && texts[i] && *texts[i]) {
            CopyText(params->sdes[i], texts[i]);
            mask |= kSdesMask[i];
        }
    if (asked & 0x0800) {
        bool any = (texts[7] && *texts[7]) || (texts[8] && *texts[8]);
        if (any) {
            CopyText(params->sdes[7], texts[7]);
            CopyText(params->sdes[8], texts[8]);
            mask |= 0x0800;
        }
    }
    params->mask = mask;
    return RTPS_OK;
}

int tRtpSession::SetChannelParams(const tRtpChannelParams* params) {
    if (!params || !params->mask) return RTPS_OK;
    Hold hold(this);
    if (!session_ || !channel_h_) return RTPS_NOT_OPEN;
    uint32_t asked = params->mask & 0x0FF1;
    RTP_ChannelParams c{};
    if (asked & 0x0001) {
        c.flags |= RTP_CH_SSRC;
        c.ssrc = params->ssrc;
    }
    char copy[RTPS_SDES_ITEMS][RTPS_SDES_TEXT + 1];
    std::memcpy(copy, sdes_, sizeof(copy));
    const char** texts[RTPS_SDES_ITEMS] = {&c.cname, &c.name,       &c.email,     &c.phone, &c.loc,
                                           &c.tool,  &c.note,       &c.privPrefix, &c.privValue};
    for (int i = 0; i < 7; ++i)
        if ((asked & kSdesMask[i]) && params->sdes[i][0]) {
            CopyText(copy[i], params->sdes[i]);
            *texts[i] = sdes_[i];
            c.flags |= kSdesMask[i];
        }
    if ((asked & 0x0800) && (params->sdes[7][0] || params->sdes[8][0])) {
        CopyText(copy[7], params->sdes[7]);
        CopyText(copy[8], params->sdes[8]);
        c.privPrefix = sdes_[7];
        c.privValue = sdes_[8];
        c.flags |= RTP_CH_PRIV;
    }
    if (!c.flags) return RTPS_OK;
    // The library keeps pointers to the session copy: it changes only
    // once the library took the new values.
    char old[RTPS_SDES_ITEMS][RTPS_SDES_TEXT + 1];
    std::memcpy(old, sdes_, sizeof(old));
    std::memcpy(sdes_, copy, sizeof(sdes_));
    if (!Check(RTP_MultiSessionSetChannelParams(channel_h_, &c), "RTP_MultiSessionSetChannelParams")) {
        std::memcpy(sdes_, old, sizeof(sdes_));
        return RTPS_FAILED;
    }
    return RTPS_OK;
}

tStatMeter* tRtpSession::GetPeerStatMeter(uint64_t id) {
    Hold hold(this);
    auto it = peers_.find(id);
    return it == peers_.end() ? nullptr : it->second->meter.get();
}

tRtcpXrVoipMetrics* tRtpSession::GetPeerVoipMetrics(uint64_t id) {
    Hold hold(this);
    auto it = peers_.find(id);
    return it == peers_.end() ? nullptr : it->second->xr.get();
}

uint32_t tRtpSession::GetPeerRoundTrip(uint64_t id) {
    Hold hold(this);
    auto it = peers_.find(id);
    return it == peers_.end() ? 0 : it->second->roundTrip;
}

void tRtpSession::Touch(Peer* p, uint32_t now) {
    p->lastReceive = now;
    if (p->alarm == 1) {
        p->alarm = 0;
        NotifyPeer(kNotifyResumed, p->id);
    }
}

void tRtpSession::NotifyPeer(uint32_t code, uint64_t participant, uint32_t type, const void* payload) {
    if (!notify_) return;
    tRtpNotification n{};
    n.type = type;
    n.code = code;
    n.channel = channel_;
    n.participant = participant;
    if (payload) std::memcpy(n.payload, payload, sizeof(n.payload));
    notify_->Notify(n);
}

// ---- Outgoing ----------------------------------------------------------------

int tRtpSession::QueuePacket(RTP_PacketDesc* d) {
    if (!d) return 0;
    {
        // The library keeps per-channel caches: its calls are serialised.
        Hold hold(this);
        if (!channel_h_) return 1;
        if (!d->source) d->source = channel_h_;
        if (!Check(RTP_MultiSessionPrepareForSending(channel_h_, d, clock_->NowMs()), "RTP_MultiSessionPrepareForSending"))
            return 1;
    }
    return queue_->PushPacket(clock_->NowMs(), d) ? 0 : 1;
}

void tRtpSession::SendPacket(uint32_t now, void*, RTP_PacketDesc* d, uint32_t queueDelay) {
    Hold hold(this);
    lastTs_ = static_cast<uint32_t>(d->rtpTimestamp);
    lastMediaTs_ = d->mediaTimestamp;
    lastSeq_ = d->sequenceNumber;
    if (session_) SendRtp(d, true);
    if (outMeter_) outMeter_->AddDelay(now, queueDelay);
    if (audio_ && d->codecType != NRV_STAT)
        for (auto& kv : peers_) kv.second->xr->UpdateDelay(3, now - d->arrivalTime);
}

bool tRtpSession::SendRtp(RTP_PacketDesc* d, bool store) {
    uint32_t now = clock_->NowMs();
    uint32_t size = d->isFec ? 24 + d->payloadSize
                             : d->payloadSize + 12 + 4u * d->csrcCount + (d->hasExtension ? 4u + d->extLength : 0);
    size += d->paddingSize + 16;
    auto failed = [&](uint32_t n) {
        if (outMeter_) outMeter_->AddTraffic(now, n, false, false);
        return false;
    };
    if (size > kMaxWire) return failed(size);
    uint8_t clear[kMaxWire];
    RTP_PacketDesc c{};
    c.header = clear;
    c.packetSize = size;
    tRtpPacketEvent ev{};
    ev.time = d->arrivalTime;
    ev.codecType = static_cast<uint32_t>(d->codecType);
    if (d->isFec) {
        ev.kind = RTP_EVENT_RTP | RTP_EVENT_FEC;
    } else {
        ev.kind = RTP_EVENT_RTP;
        if (store && d->codecType != NRV_STAT)
            ev.kind |= RTP_EVENT_STORED | (d->userFlags[RTP_FLAG_MARK_FIRST]    ? uint32_t(RTP_EVENT_MARK_FIRST)
                                           : d->userFlags[RTP_FLAG_MARK_REPAIR] ? uint32_t(RTP_EVENT_MARK_REPAIR)
                                                                                 : 0u);
    }
    if (!RTP_PacketDesc_Copy(&c, d, false)) return failed(0);
    c.source = d->source ? d->source : channel_h_;
    c.hasNtpTime = 1;
    c.ntpTime = NtpNow();
    int rc = RTP_MultiSessionPack(channel_h_, &c, now, true);
    if (rc) {
        Logf(log_, LOG_LEVEL_ERRORS,
             "RTP Pack Error: %s (%d) | SS=%p; CT=0x%X; PT=%u; SN=%u; TS=%u; M=%u; E=%u; CC=%u; PS=%u; SZ=%u",
             RTP_ResultText(rc), rc, static_cast<void*>(channel_h_), static_cast<unsigned>(d->codecType), d->payloadType,
             d->sequenceNumber, static_cast<uint32_t>(d->rtpTimestamp), d->marker, d->hasExtension, d->csrcCount,
             d->payloadSize, size);
        return failed(0);
    }
    ev.clearData = c.header;
    ev.clearLength = c.packetSize;
    ev.wireData = c.header;
    ev.wireLength = c.packetSize;
    uint8_t wire[2 * kMaxWire + 256];
    if (protection_) {
        uint32_t n = 0;
        if (!protection_->ProtectRtp(c.header, c.packetSize, wire, &n)) return failed(c.packetSize);
        ev.wireData = wire;
        ev.wireLength = n;
    }
    DumpOutgoing(now, ev);
    uint32_t id = (store && history_->Length()) ? history_->Add(now, &ev) : history_->NextId();
    if (!transport_) {
        failed(ev.wireLength);
        return true;
    }
    if (sentObserver_) sentObserver_->OnSent(now, id, &ev);
    Emit(false, ev.wireData, ev.wireLength);
    if (outMeter_) outMeter_->OnRtpPacket(now, &c);
    return true;
}

bool tRtpSession::SendRtcpDatagram(const uint8_t* data, uint32_t length, uint32_t codecType) {
    if (!length) return false;
    uint32_t now = clock_->NowMs();
    tRtpPacketEvent ev{};
    ev.time = now;
    ev.kind = RTP_EVENT_RTCP;
    ev.codecType = codecType;
    ev.clearData = ev.wireData = data;
    ev.clearLength = ev.wireLength = length;
    if (!transport_) {
        if (outMeter_) outMeter_->AddTraffic(now, length, true, false);
        return false;
    }
    Record(now, data, length, 0, false);
    uint8_t wire[2 * RTCP_MAX_DATAGRAM + 256];
    if (protection_) {
        uint32_t n = 0;
        if (length > RTCP_MAX_DATAGRAM || !protection_->ProtectRtcp(data, length, wire, &n)) {
            if (outMeter_) outMeter_->AddTraffic(now, length, true, false);
            return false;
        }
        ev.wireData = wire;
        ev.wireLength = n;
    }
    uint32_t id = history_->Length() ? history_->Add(now, &ev) : history_->NextId();
    if (sentObserver_) sentObserver_->OnSent(now, id, &ev);
    Emit(true, ev.wireData, ev.wireLength);
    return true;
}

void tRtpSession::OnHistoryResend(uint32_t now, void*, tRtpPacketEvent* r, uint32_t age) {
    Hold hold(this);
    if ((r->kind >> 24) == 0x01) DumpOutgoing(now, *r);
    if (!transport_) return;
    if (sentObserver_) sentObserver_->OnSent(now, static_cast<uint32_t>(r->historyContext), r);
    if ((r->kind >> 24) == 0x02) Emit(true, r->wireData, r->wireLength);
    else if ((r->kind >> 24) == 0x01) Emit(false, r->wireData, r->wireLength);
    if (outMeter_) {
        outMeter_->AddResendDelay(now, age);
        outMeter_->AddResent(now, r->wireLength);
    }
}

bool tRtpSession::PackAndSend(RTCP_PacketRecord* records, uint32_t count, uint32_t codecType) {
    uint8_t out[RTCP_MAX_DATAGRAM];
    uint32_t len = maxPacket_ < sizeof(out) ? maxPacket_ : sizeof(out);
    if (!Check(RTCP_Pack(channel_h_, records, count, out, &len, clock_->NowMs(), packer_.reducedSize,
                         &packer_.fullCompoundSent),
               "RTCP.Pack"))
        return false;
    return SendRtcpDatagram(out, len, codecType);
}

int tRtpSession::SendRtcpBye() {
    Hold hold(this);
    if (!session_) return RTPS_NOT_OPEN;
    if (!rtcp_) return RTPS_RTCP_DISABLED;
    uint32_t ssrc = 0;
    if (RTP_MultiSessionGetCurrentChannelSSRC(channel_h_, &ssrc) != RTP_OK) return RTPS_FAILED;
    std::unique_ptr<RTCP_PacketRecord> r(new RTCP_PacketRecord);
    std::memset(static_cast<void*>(r.get()), 0, offsetof(RTCP_PacketRecord, storage));
    r->type = RTCP_BYE;
    RTCP_SsrcRef own{ssrc, channel_h_, 0};
    r->u.bye.count = 1;
    r->u.bye.entries = &own;
    return PackAndSend(r.get(), 1, 0) ? RTPS_OK : RTPS_FAILED;
}

bool tRtpSession::SendFeedback(uint64_t participant, RTCP_PacketRecord* requests, uint32_t count) {
    Hold hold(this);
    if (!participant || !session_ || !rtcp_ || !requests || !count) return false;
    Peer* p = FindPeer(reinterpret_cast<RTP_Handle>(participant));
    if (!p) return false;
    for (uint32_t i = 0; i < count; ++i) {
        RTCP_PacketRecord& r = requests[i];
        if (r.type != RTCP_RTPFB && r.type != RTCP_PSFB) return false;
        r.u.fb.sender.handle = channel_h_;
        if (r.type == RTCP_PSFB && r.u.fb.fmt == RTCP_FB_FIR) {
            r.u.fb.media.handle = nullptr;
            if (r.u.fb.u.fir.count) r.u.fb.u.fir.entries[0].source.handle = p->handle;
        } else {
            r.u.fb.media.handle = p->handle;
        }
    }
    return PackAndSend(requests, count, 0);
}

bool tRtpSession::SendRtcpApp(const RTCP_PacketRecord& app) {
    Hold hold(this);
    if (!session_) return false;
    std::unique_ptr<RTCP_PacketRecord> r(new RTCP_PacketRecord);
    std::memcpy(static_cast<void*>(r.get()), &app, offsetof(RTCP_PacketRecord, storage));
    r->u.app.sender.handle = channel_h_;
    return PackAndSend(r.get(), 1, NRV_STAT);
}

bool tRtpSession::GetTmmbr(uint64_t participant, uint32_t* bitrate, uint32_t* overhead) {
    Hold hold(this);
    Peer* p = participant ? FindPeer(reinterpret_cast<RTP_Handle>(participant))
                          : (peers_.empty() ? nullptr : peers_.begin()->second.get());
    if (!p) {
        Logf(log_, LOG_LEVEL_ERRORS, "GetTmmbrBitrate: Can't find participant, id=%u", static_cast<unsigned>(participant));
        return false;
    }
    p->tmmbr->GetTmmbr(bitrate, overhead);
    return true;
}

bool tRtpSession::SetTmmbr(uint64_t participant, uint32_t bitrate, uint32_t overhead) {
    Hold hold(this);
    Peer* p = participant ? FindPeer(reinterpret_cast<RTP_Handle>(participant))
                          : (peers_.empty() ? nullptr : peers_.begin()->second.get());
    if (!p) {
        Logf(log_, LOG_LEVEL_ERRORS, "SetTmmbrBitrate: Can't find participant, id=%u", static_cast<unsigned>(participant));
        return false;
    }
    p->tmmbr->SetRemoteBitrate(bitrate, overhead);
    return true;
}

bool tRtpSession::IsTmmbrEnabled() {
    Hold hold(this);
    return tmmbr_;
}

bool tRtpSession::TmmbrPending(uint64_t participant) {
    Hold hold(this);
    Peer* p = FindPeer(reinterpret_cast<RTP_Handle>(participant));
    return p && p->tmmbr->TmmbrDue();
}

void tRtpSession::UpdateVoipMetricsParams(uint32_t now, uint32_t input, uint32_t output, uint32_t extra,
                                          uint32_t signal, uint32_t noise, int echoA, int echoB) {
    Hold hold(this);
    for (auto& kv : peers_) {
        tRtcpXrVoipMetrics* x = kv.second->xr.get();
        x->UpdateDelay(0, input + extra);
        x->UpdateDelay(1, output);
        x->SetLevels(signal, noise);
        x->SetEchoFigure(echoA + echoB);
    }
    if (outMeter_) {
        outMeter_->SetDelayA(now, input + extra);
        outMeter_->SetDelayB(now, output);
    }
}

void tRtpSession::SendTmmbn(uint32_t now) {
    RTCP_TmmbEntry set[64];
    uint32_t n = sender_.GetBoundingSet(nullptr, 0);
    if (n > 64) n = 64;
    n = sender_.GetBoundingSet(set, n);
    std::unique_ptr<RTCP_PacketRecord> r(new RTCP_PacketRecord);
    std::memset(static_cast<void*>(r.get()), 0, offsetof(RTCP_PacketRecord, storage));
    r->type = RTCP_RTPFB;
    r->u.fb.fmt = RTCP_FB_TMMBN;
    r->u.fb.sender.handle = channel_h_;
    r->u.fb.u.tmmb.count = static_cast<uint16_t>(n);
    r->u.fb.u.tmmb.entries = set;
    sender_.RemoveZeroTuples();
    if (PackAndSend(r.get(), 1, 0)) Logf(log_, LOG_LEVEL_FULL, "Send TMMBN");
    else Logf(log_, LOG_LEVEL_ERRORS, "Can't send TMMBN!");
    (void)now;
}

void tRtpSession::SendTmmbr(Peer* p, uint32_t now) {
    RTCP_TmmbEntry e{};
    p->tmmbr->FillTmmbr(p->handle, &e, now);
    std::unique_ptr<RTCP_PacketRecord> r(new RTCP_PacketRecord);
    std::memset(static_cast<void*>(r.get()), 0, offsetof(RTCP_PacketRecord, storage));
    r->type = RTCP_RTPFB;
    r->u.fb.fmt = RTCP_FB_TMMBR;
    r->u.fb.sender.handle = channel_h_;
    r->u.fb.u.tmmb.count = 1;
    r->u.fb.u.tmmb.entries = &e;
    if (PackAndSend(r.get(), 1, 0)) Logf(log_, LOG_LEVEL_ERRORS, "Send TMMBR to SSRC=%u", p->ssrc);
    else Logf(log_, LOG_LEVEL_ERRORS, "Can't send TMMBR!");
}

// ---- Incoming ----------------------------------------------------------------

bool tRtpSession::ReceiveRtp(const RTP_Address& from, const uint8_t* data, uint32_t length) {
    // The time is read under the lock: dump and recording stamps never go back.
    Hold hold(this);
    uint32_t now = clock_->NowMs();
    tRtpPacketEvent ev{};
    ev.time = now;
    ev.kind = RTP_EVENT_RTP;
    ev.clearData = ev.wireData = data;
    ev.clearLength = ev.wireLength = length;
    bool ok = false;
    uint8_t clear[2 * kMaxWire + 256];
    do {
        if (!session_) {
            ev.kind = RTP_EVENT_RTP | RTP_EVENT_ERROR;
            break;
        }
        if (length > kMaxWire) {
            ev.kind |= RTP_EVENT_ERROR | RTP_EVENT_ERR_NO_PEER;
            break;
        }
        if (protection_) {
            uint32_t n = 0;
            if (!protection_->UnprotectRtp(data, length, clear, &n)) {
                ev.kind |= RTP_EVENT_ERROR | RTP_EVENT_ERR_UNPROTECT;
                break;
            }
            ev.clearData = clear;
            ev.clearLength = n;
        } else {
            std::memcpy(clear, data, length);
            ev.clearData = clear;
        }
        if (inDump_) Brtp_WriteRecord(inDump_, now, ev.clearData, ev.clearLength);
        uint8_t copy[kMaxWire];
        uint32_t copyLength = ev.clearLength;
        if (recording_) std::memcpy(copy, ev.clearData, copyLength);  // unpacking may edit the buffer
        RTP_PacketDesc d{};
        d.header = clear;
        d.packetSize = ev.clearLength;
        int rc = RTP_MultiSessionUnpack(channel_h_, &d, &from, now);
        Peer* p = nullptr;
        if (rc) {
            const uint8_t* h = clear;
            if (ev.clearLength <= 11)
                Logf(log_, LOG_LEVEL_ERRORS, "RTP Unpack Error: %s (%d) | SZ=%u", RTP_ResultText(rc), rc, ev.clearLength);
            else
                Logf(log_, LOG_LEVEL_ERRORS,
                     "RTP Unpack Error: %s (%d) | V=%u; SSRC=%u; PT=%u; SN=%u; TS=%u; M=%u; E=%u; CC=%u; SZ=%u",
                     RTP_ResultText(rc), rc, h[0] >> 6, (uint32_t(h[8]) << 24) | (h[9] << 16) | (h[10] << 8) | h[11],
                     h[1] & 0x7F, (h[2] << 8) | h[3], (uint32_t(h[4]) << 24) | (h[5] << 16) | (h[6] << 8) | h[7],
                     h[1] >> 7, (h[0] >> 4) & 1, h[0] & 0x0F, ev.clearLength);
        } else if (d.payloadSize > kMaxPayload) {
            Logf(log_, LOG_LEVEL_WARNINGS, "Invalid payload size, %u", d.payloadSize);
        } else {
            p = FindPeer(d.source);
        }
        if (!p) {
            ev.kind |= RTP_EVENT_ERROR | RTP_EVENT_ERR_NO_PEER;
            break;
        }
        Touch(p, now);
        if ((p->flags & kPeerAddress) != kPeerAddress || !RTP_AddressMatch(p->address, from, true)) {
            p->flags |= kPeerAddress;
            p->address = from;
        }
        if (p->flags & kPeerMixed) {
            p->flags &= ~kPeerMixed;
            Logf(log_, LOG_LEVEL_FULL, "Peer (%p) unmixed from (%p)", static_cast<void*>(p->handle),
                 reinterpret_cast<void*>(p->mixer));
            p->mixer = 0;
        }
        for (uint32_t i = 0; i < d.csrcCount && i < RTP_MAX_CSRC; ++i)
            if (Peer* c = FindPeer(d.contributors[i])) {
                Touch(c, now);
                c->mixer = p->id;
                if (!(c->flags & kPeerMixed)) {
                    c->flags |= kPeerMixed;
                    Logf(log_, LOG_LEVEL_FULL, "Peer (%p) mixed to (%p)", static_cast<void*>(c->handle),
                         static_cast<void*>(p->handle));
                }
            }
        d.ssrc = p->ssrc;
        if (recording_) Record(now, copy, copyLength, d.codecType, true);
        DeliverRtp(p, &d, now);
        ok = true;
    } while (false);
    if (recvObserver_) recvObserver_->OnReceived(now, &ev);
    return ok;
}

void tRtpSession::DeliverRtp(Peer* p, RTP_PacketDesc* d, uint32_t now) {
    p->meter->AddTraffic(now, d->packetSize, false, true);
    p->meter->OnRtpPacket(now, d);
    if (inMeter_) inMeter_->OnRtpPacket(now, d);
    for (uint32_t i = 0; i < appCount_; ++i)
        if (appHandlers_[i].payloadType == d->payloadType) {
            if (appHandlers_[i].callback) {
                tRtpAppPacket a{d->marker, d->payloadType, d->sequenceNumber, static_cast<uint32_t>(d->rtpTimestamp),
                                d->payloadSize, d->payload};
                appHandlers_[i].callback(appHandlers_[i].user, channel_, p->id, a);
            }
            return;
        }
    if (!owner_) return;
    if (d->codecType == NRV_STAT) {
        tConfControlRecord c{d->payload, d->payloadSize, static_cast<uint32_t>(d->rtpTimestamp), d->sequenceNumber,
                             d->ssrc};
        owner_->OnConfControlPacket(p->id, c);
    } else {
        owner_->OnRtpPacket(d);
    }
}

bool tRtpSession::ReceiveRtcp(const RTP_Address& from, const uint8_t* data, uint32_t length) {
    // The time is read under the lock: dump and recording stamps never go back.
    Hold hold(this);
    uint32_t now = clock_->NowMs();
    tRtpPacketEvent ev{};
    ev.time = now;
    ev.kind = RTP_EVENT_RTCP;
    ev.clearData = ev.wireData = data;
    ev.clearLength = ev.wireLength = length;
    bool ok = false;
    uint8_t clear[2 * RTCP_MAX_DATAGRAM + 256];
    do {
        if (!session_) {
            ev.kind = RTP_EVENT_RTCP | RTP_EVENT_ERROR;
            break;
        }
        if (protection_) {
            uint32_t n = 0;
            if (length > 2 * RTCP_MAX_DATAGRAM || !protection_->UnprotectRtcp(data, length, clear, &n)) {
                ev.kind |= RTP_EVENT_ERROR | RTP_EVENT_ERR_UNPROTECT;
                break;
            }
            ev.clearData = clear;
            ev.clearLength = n;
        }
        uint32_t count = 0;
        if (!Check(RTCP_MultiSessionCalcPacketsInBuffer(ev.clearData, ev.clearLength, &count), "RTCP.CalcPacketsInBuffer") ||
            !count) {
            ev.kind |= RTP_EVENT_ERROR | RTP_EVENT_ERR_UNPACK_RTCP;
            break;
        }
        std::unique_ptr<RTCP_PacketRecord[]> recs(new RTCP_PacketRecord[count]);
        uint32_t n = count;
        if (!Check(RTCP_MultiSessionUnpack(channel_h_, ev.clearData, ev.clearLength, recs.get(), &n, &from, now),
                   "RTCP.Unpack")) {
            ev.kind |= RTP_EVENT_ERROR | RTP_EVENT_ERR_UNPACK_RTCP;
            break;
        }
        Record(now, ev.clearData, ev.clearLength, 0, false);
        for (uint32_t i = 0; i < n && session_; ++i) ProcessRtcpPacket(recs[i], i == 0 ? ev.clearLength : 0, now);
        ok = true;
    } while (false);
    if (recvObserver_) recvObserver_->OnReceived(now, &ev);
    return ok;
}

void tRtpSession::ProcessReportBlocks(Peer* p, const RTCP_ReportBody& rep, uint32_t now) {
    bool any = false;
    int64_t best = 0;
    for (uint32_t i = 0; i < rep.reportCount; ++i) {
        const RTCP_ReportBlock& b = *Slot(rep.blocks, RTCP_SLOT_REPORT, i);
        if (b.source.handle != static_cast<void*>(channel_h_)) continue;
        Touch(p, now);
        p->recvReport = b;
        p->recvReportTime = now;
        if (!b.lsr) continue;
        const SrEntry* match = nullptr;
        if (latestSr_.ntpMiddle == b.lsr && latestSr_.sent) {
            match = &latestSr_;
        } else {
            for (uint32_t k = 0; k < srCount_ && !match; ++k) {
                const SrEntry& e = srRing_[(srStart_ + k) % 10];
                if (e.ntpMiddle == b.lsr) match = &e;
            }
        }
        if (!match || now - match->sent < 1) continue;
        int64_t cand = static_cast<int64_t>(now - match->sent) * 65536 / 1000 - static_cast<int64_t>(b.dlsr);
        if (cand < 0) cand = 0;
        if (!any || cand > best) best = cand;
        any = true;
    }
    if (!any) return;
    p->roundTrip = static_cast<uint32_t>(best);
    uint32_t c = static_cast<uint32_t>((best * 1000) >> 16);
    p->xr->SetRoundTripDelay(c);
    if (c < srtt_) srtt_ -= (srtt_ - c) >> 3;
    else srtt_ += (c - srtt_) >> 1;
}

void tRtpSession::UpdateSdes(Peer* p, const RTCP_SdesChunk& chunk) {
    for (uint32_t i = 0; i < chunk.itemCount; ++i) {
        const RTCP_SdesItem& it = *Slot(chunk.items, RTCP_SLOT_ITEM, i);
        if (it.type >= 1 && it.type <= 7) {
            uint32_t flag = 0x0010u << (it.type - 1);
            uint32_t len = it.length >= 255 ? 254 : it.length;
            char* slot = p->sdes[it.type - 1];
            if (!len) {
                if (p->flags & flag) {
                    slot[0] = 0;
                    p->flags &= ~flag;
                    Logf(log_, LOG_LEVEL_FULL, "RTCP SDES (%p): %u='%s'", static_cast<void*>(p->handle), flag, "");
                }
                continue;
            }
            if ((p->flags & flag) && std::strlen(slot) == len && std::memcmp(slot, it.value, len) == 0) continue;
            std::memcpy(slot, it.value, len);
            slot[len] = 0;
            p->flags |= flag;
            Logf(log_, LOG_LEVEL_FULL, "RTCP SDES (%p): %u='%s'", static_cast<void*>(p->handle), flag, slot);
        } else if (it.type == RTCP_SDES_PRIV) {
            uint32_t pl = it.prefixLength > 254 ? 254 : it.prefixLength, vl = it.length > 254 ? 254 : it.length;
            std::memcpy(p->sdes[7], it.prefix, pl);
            p->sdes[7][pl] = 0;
            std::memcpy(p->sdes[8], it.value, vl);
            p->sdes[8][vl] = 0;
            if (pl || vl) p->flags |= 0x0800;
            else p->flags &= ~0x0800u;
        }
    }
}

void tRtpSession::ProcessRtcpPacket(RTCP_PacketRecord& r, uint32_t firstLength, uint32_t now) {
    if (r.type < RTCP_SR || r.type > RTCP_XR) return;
    Peer* p = nullptr;
    switch (r.type) {
        case RTCP_SR:
        case RTCP_RR: {
            p = FindPeer(r.u.report.sender.handle);
            if (!p) return;
            Touch(p, now);
            if (r.type == RTCP_SR)
                p->lastSr = {now, static_cast<uint32_t>(r.u.report.ntpTimestamp >> 32),
                             static_cast<uint32_t>(r.u.report.ntpTimestamp), r.u.report.rtpTimestamp,
                             r.u.report.packetCount, r.u.report.octetCount};
            ProcessReportBlocks(p, r.u.report, now);
            break;
        }
        case RTCP_SDES:
            for (uint32_t c = 0; c < r.u.sdes.chunkCount; ++c) {
                const RTCP_SdesChunk& chunk = *Slot(r.u.sdes.chunks, RTCP_SLOT_CHUNK, c);
                if (Peer* q = FindPeer(chunk.source.handle)) {
                    Touch(q, now);
                    UpdateSdes(q, chunk);
                    p = q;
                }
            }
            break;
        case RTCP_BYE:
            for (uint32_t i = 0; i < r.u.bye.count; ++i) {
                RTCP_SsrcRef* e = Slot(r.u.bye.entries, RTCP_SLOT_SSRC, i);
                if (Peer* q = FindPeer(e->handle)) {
                    Logf(log_, LOG_LEVEL_WARNINGS, "Peer Removed by RTCP BYE: id=%p; SSRC=%u",
                         static_cast<void*>(q->handle), e->ssrc);
                    RemovePeer(q);
                }
            }
            return;
        case RTCP_APP: {
            p = FindPeer(r.u.app.sender.handle);
            if (!p) return;
            Touch(p, now);
            const RTCP_AppBody& a = r.u.app;
            tConfControlRecord c{};
            if (ConfControl_ParseAppData(a.subtype, a.name, a.data, a.dataLength, a.sender.ssrc, &c)) {
                if (owner_) owner_->OnConfControlPacket(p->id, c);
            } else if (appRtcp_) {
                tRtpAppRtcp app{a.subtype, {char(a.name[0]), char(a.name[1]), char(a.name[2]), char(a.name[3])},
                                a.dataLength, a.data};
                appRtcp_(appRtcpUser_, channel_, p->id, app);
            }
            break;
        }
        case RTCP_RTPFB: {
            RTCP_FeedbackBody& fb = r.u.fb;
            if (fb.fmt == RTCP_FB_NACK) {
                if (fb.media.handle != static_cast<void*>(channel_h_)) return;
                p = FindPeer(fb.sender.handle);
                std::vector<RTCP_NackEntry> list(fb.u.nack.count);
                for (uint32_t i = 0; i < fb.u.nack.count; ++i) list[i] = *Slot(fb.u.nack.entries, RTCP_SLOT_NACK, i);
                uint32_t missing = 0;
                uint16_t pid = 0, found = 0;
                history_->OnNack(now, nullptr, list.data(), static_cast<uint32_t>(list.size()), &missing, &pid, &found);
                if (missing)
                    Logf(log_, LOG_LEVEL_WARNINGS,
                         "[NACK] retransmition failed: missed count=%d, sn=%u, found sn=%u, ssrc=%u",
                         static_cast<int>(missing), pid, found, fb.sender.ssrc);
                else
                    Logf(log_, LOG_LEVEL_FULL, "[NACK] retransmition succeeded: sn=%u, ssrc=%u", pid, fb.sender.ssrc);
                break;
            }
            // Other formats carry their FCI raw, not TMMB entries.
            if (!tmmbr_ || (fb.fmt != RTCP_FB_TMMBR && fb.fmt != RTCP_FB_TMMBN)) return;
            std::vector<RTCP_TmmbEntry> list(fb.u.tmmb.count);
            for (uint32_t i = 0; i < fb.u.tmmb.count; ++i) list[i] = *Slot(fb.u.tmmb.entries, RTCP_SLOT_TMMB, i);
            Peer* q = FindPeer(fb.sender.handle);
            if (fb.fmt == RTCP_FB_TMMBN) {
                if (!q) {
                    Logf(log_, LOG_LEVEL_ERRORS, "Incorrect TMMBN sender");
                    return;
                }
                q->tmmbr->ProcessTmmbn(list.data(), static_cast<uint32_t>(list.size()), channel_h_, now);
            } else if (fb.fmt == RTCP_FB_TMMBR) {
                if (!q) {
                    Logf(log_, LOG_LEVEL_ERRORS, "Incorrect TMMBR sender");
                    return;
                }
                uint32_t n = 0;
                for (const RTCP_TmmbEntry& e : list)
                    if (e.source.handle == static_cast<void*>(channel_h_)) {
                        Logf(log_, LOG_LEVEL_FULL, "Receive TMMBR SSRC=%u, MBR=%u, OH=%u from SSRC=%u", e.source.ssrc,
                             e.bitrate, e.overhead, fb.sender.ssrc);
                        sender_.AddTuple(now, q->handle, e.bitrate, e.overhead);
                        ++n;
                    }
                if (n) sender_.Update(now, true);
            }
            return;
        }
        case RTCP_PSFB: {
            if (!owner_) return;
            RTCP_FeedbackBody& fb = r.u.fb;
            if (fb.fmt == RTCP_FB_PLI) {
                if (fb.media.handle == static_cast<void*>(channel_h_)) owner_->OnKeyFrameRequest();
            } else if (fb.fmt == RTCP_FB_FIR) {
                bool counts = false;
                for (uint32_t i = 0; i < fb.u.fir.count; ++i) {
                    const RTCP_FirEntry& e = *Slot(fb.u.fir.entries, RTCP_SLOT_TMMB, i);
                    if (e.source.handle != static_cast<void*>(channel_h_)) continue;
                    if (e.sequence != firSeq_ || e.source.ssrc != firTarget_) {
                        firSeq_ = e.sequence;
                        firTarget_ = e.source.ssrc;
                        counts = true;
                    }
                }
                if (counts) owner_->OnKeyFrameRequest();
            }
            return;
        }
        case RTCP_XR: {
            p = FindPeer(r.u.xr.sender.handle);
            for (uint32_t i = 0; p && i < r.u.xr.blockCount; ++i) {
                const RTCP_XrBlock& b = *Slot(r.u.xr.blocks, RTCP_SLOT_XR, i);
                if (b.type != RTCP_XR_VOIP_METRICS || b.u.voip.source.handle != static_cast<void*>(channel_h_)) continue;
                p->xrRecv = b.u.voip;
                p->xrRecvTime = now;
                uint8_t copy[32];
                XrCopy(b.u.voip, copy);
                NotifyPeer(kNotifyXrReceived, p->id, 64, copy);
                XrRow(now, b.u.voip, false);
            }
            break;
        }
    }
    if (firstLength && p && p->meter) p->meter->AddTraffic(now, firstLength, true, true);
}

// ---- Periodic ----------------------------------------------------------------

void tRtpSession::OnReportsSent(const RTCP_PacketRecord* records, uint32_t count, uint32_t now) {
    for (uint32_t i = 0; i < count; ++i) {
        const RTCP_PacketRecord& r = records[i];
        if (r.type == RTCP_SR || r.type == RTCP_RR) {
            if (r.type == RTCP_SR) {
                uint64_t ntp = r.u.report.ntpTimestamp;
                ownSr_ = {now, static_cast<uint32_t>(ntp >> 32), static_cast<uint32_t>(ntp), r.u.report.rtpTimestamp,
                          r.u.report.packetCount, r.u.report.octetCount};
                if (latestSr_.sent) {
                    srStart_ = (srStart_ + 9) % 10;
                    srRing_[srStart_] = latestSr_;
                    if (srCount_ < 10) ++srCount_;
                }
                latestSr_ = {static_cast<uint32_t>(ntp >> 16), now};
            }
            const RTCP_ReportBody& rep = r.u.report;
            for (uint32_t k = 0; k < rep.reportCount; ++k) {
                const RTCP_ReportBlock& b = *Slot(const_cast<RTCP_ReportBlock*>(rep.blocks), RTCP_SLOT_REPORT, k);
                if (Peer* p = FindPeer(b.source.handle)) {
                    p->sentReport = b;
                    p->sentReportTime = now;
                }
            }
        } else if (r.type == RTCP_XR) {
            for (uint32_t k = 0; k < r.u.xr.blockCount; ++k) {
                const RTCP_XrBlock& b = *Slot(const_cast<RTCP_XrBlock*>(r.u.xr.blocks), RTCP_SLOT_XR, k);
                if (b.type != RTCP_XR_VOIP_METRICS) continue;
                if (Peer* p = FindPeer(b.u.voip.source.handle)) {
                    p->xrSent = b.u.voip;
                    p->xrSentTime = now;
                    uint8_t copy[32];
                    XrCopy(b.u.voip, copy);
                    NotifyPeer(kNotifyXrSent, p->id, 64, copy);
                    XrRow(now, b.u.voip, true);
                }
            }
        }
    }
}

void tRtpSession::PollRtcp(uint32_t now) {
    if (rtcp_ && RTCP_IsReportDue(channel_h_, now)) {
        uint32_t n = 0;
        if (Check(packer_.Count(channel_h_, &n), "RTCP.Count") && n) {
            std::unique_ptr<RTCP_PacketRecord[]> recs(new RTCP_PacketRecord[n]);
            if (Check(packer_.GetReadyPackets(channel_h_, recs.get(), &n, now), "RTCP.GetReadyPackets")) {
                uint8_t out[RTCP_MAX_DATAGRAM];
                uint32_t len = maxPacket_ < sizeof(out) ? maxPacket_ : sizeof(out);
                if (Check(RTCP_Pack(channel_h_, recs.get(), n, out, &len, now, packer_.reducedSize,
                                    &packer_.fullCompoundSent),
                          "RTCP.Pack") &&
                    SendRtcpDatagram(out, len, 0))
                    OnReportsSent(recs.get(), n, now);
            }
        }
    }
    if ((alarm_.lossPerMille != 0xFFFFFFFF || alarm_.delayMs != 0xFFFFFFFF) && now - lastAlarmCheck_ > 2000) {
        lastAlarmCheck_ = now;
        for (auto& kv : peers_) CheckPeerAlarms(now, kv.second.get());
    }
    if (alarm_.silenceMs != 0xFFFFFFFF)
        for (auto& kv : peers_) {
            Peer* p = kv.second.get();
            if (p->alarm == 0 && now - p->lastReceive > alarm_.silenceMs) {
                p->alarm = 1;
                NotifyPeer(kNotifySilence, p->id);
            }
        }
}

void tRtpSession::CheckPeerAlarms(uint32_t now, Peer* p) {
    if (!p->meter) return;
    tStatRecord r;
    p->meter->GetStatistics(now, &r, nullptr);
    if (alarm_.lossPerMille != 0xFFFFFFFF) {
        if (p->lossCount && r.media.count < p->lossRing[(p->lossCount - 1) % 5].received) p->lossCount = 0;
        p->lossRing[p->lossCount % 5] = {r.media.count, r.lost.count};
        ++p->lossCount;
        if (p->lossCount >= 5) {
            const auto& newest = p->lossRing[(p->lossCount - 1) % 5];
            const auto& oldest = p->lossRing[(p->lossCount - 5) % 5];
            uint64_t got = newest.received - oldest.received, lost = newest.lost - oldest.lost;
            uint64_t ratio = got ? lost * 1000 / got : 0;
            if (alarm_.lossPerMille < ratio) NotifyPeer(1009, p->id);
        }
    }
    if (alarm_.delayMs != 0xFFFFFFFF && alarm_.delayMs < static_cast<uint32_t>(r.delayPeak)) NotifyPeer(1010, p->id);
}

void tRtpSession::CheckPeerTimeouts(uint32_t now) {
    std::vector<Peer*> gone;
    for (auto& kv : peers_)
        if (now - kv.second->lastReceive >= peerTimeout_) gone.push_back(kv.second.get());
    for (Peer* p : gone) {
        Logf(log_, LOG_LEVEL_WARNINGS, "Peer Removed by Timeout|id:%p", static_cast<void*>(p->handle));
        RemovePeer(p);
    }
}

void tRtpSession::OnTimer() {
    Hold hold(this);
    if (!session_) return;
    uint32_t now = clock_->NowMs();
    queue_->UpdateAdvice(now, false);
    if (queue_->Flush(now, nullptr)) lastSend_ = now;
    history_->Process(now, nullptr);
    if (tmmbr_) {
        if (sender_.TmmbnDue()) SendTmmbn(now);
        for (auto& kv : peers_)
            if (kv.second->tmmbr->IsTmmbrDue(now)) SendTmmbr(kv.second.get(), now);
    }
    if (!keepAlive_) {
        lastSend_ = now;
    } else if (now - lastSend_ > keepAlive_) {
        RTP_PacketDesc d{};
        d.codecType = CT_G711_ULAW;
        d.sequenceNumber = lastSeq_;
        d.rtpTimestamp = lastTs_;
        d.mediaTimestamp = lastMediaTs_;
        d.arrivalTime = now;
        d.source = channel_h_;
        SendRtp(&d, false);
        lastSend_ = now;
    }
    if (now - lastPoll_ > 499) {
        lastPoll_ = now;
        PollRtcp(now);
        if (now - lastPeerCheck_ > 2999) {
            lastPeerCheck_ = now;
            CheckPeerTimeouts(now);
        }
    }
}

// ---- Application payloads and reports -----------------------------------------

int tRtpSession::AddAppRtpHandler(uint8_t pt, RTP_AppRtpHandler callback, void* user) {
    Hold hold(this);
    if (!callback) return RTPS_BAD_ARGUMENT;
    if (pt >= 128) return RTPS_PAYLOAD;
    for (uint32_t i = 0; i < appCount_; ++i)
        if (appHandlers_[i].payloadType == pt) return RTPS_PAYLOAD;
    if (appCount_ >= 16) return RTPS_FAILED;
    RTP_PayloadMapEntry e{0x50000u + pt, 8000, 8000, 2};
    inMap_[pt] = outMap_[pt] = e;
    appHandlers_[appCount_++] = {pt, user, callback};
    if (channel_h_) {
        RTP_ChannelParams c{};
        c.flags = RTP_CH_PAYLOAD_MAP;
        c.payloadMap = outMap_;
        RTP_MultiSessionSetChannelParams(channel_h_, &c);
    }
    return RTPS_OK;
}

int tRtpSession::RemoveAppRtpHandler(uint8_t pt) {
    Hold hold(this);
    if (pt >= 128) return RTPS_PAYLOAD;
    for (uint32_t i = 0; i < appCount_; ++i)
        if (appHandlers_[i].payloadType == pt) {
            inMap_[pt].codecType = outMap_[pt].codecType = 0;
            appHandlers_[i] = appHandlers_[--appCount_];
            return RTPS_OK;
        }
    return RTPS_PAYLOAD;
}

int tRtpSession::SendAppRtp(const tRtpAppPacket& a) {
    Hold hold(this);
    if (a.length > 1400 || (a.length && !a.data)) return RTPS_BAD_ARGUMENT;
    if (a.payloadType >= 128) return RTPS_PAYLOAD;
    if (!session_) return RTPS_NOT_OPEN;
    bool known = false;
    for (uint32_t i = 0; i < appCount_; ++i) known = known || appHandlers_[i].payloadType == a.payloadType;
    if (!known) return RTPS_PAYLOAD;
    RTP_PacketDesc d{};
    d.codecType = 0x50000u + a.payloadType;
    d.marker = a.marker;
    d.sequenceNumber = a.sequenceNumber;
    d.rtpTimestamp = d.mediaTimestamp = a.timestamp;
    d.payload = const_cast<uint8_t*>(a.data);
    d.payloadSize = a.length;
    d.arrivalTime = clock_->NowMs();
    d.source = channel_h_;
    return SendRtp(&d, false) ? RTPS_OK : RTPS_FAILED;
}

int tRtpSession::SetAppRtcpHandler(RTP_AppRtcpHandler callback, void* user) {
    Hold hold(this);
    appRtcp_ = callback;
    appRtcpUser_ = user;
    return RTPS_OK;
}

int tRtpSession::SendAppRtcp(const tRtpAppRtcp& a) {
    Hold hold(this);
    if (!session_ || (a.length & 3) || (a.length && !a.data)) return RTPS_FAILED;
    std::unique_ptr<RTCP_PacketRecord> r(new RTCP_PacketRecord);
    std::memset(static_cast<void*>(r.get()), 0, offsetof(RTCP_PacketRecord, storage));
    r->type = RTCP_APP;
    r->u.app.subtype = a.subtype;
    std::memcpy(r->u.app.name, a.name, 4);
    r->u.app.dataLength = a.length;
    r->u.app.data = a.data;
    r->u.app.sender.handle = channel_h_;
    return PackAndSend(r.get(), 1, 0) ? RTPS_OK : RTPS_FAILED;
}

int tRtpSession::GetChannelReport(tRtpChannelReport* r) {
    Hold hold(this);
    if (!session_ || !r) return RTPS_FAILED;
    *r = {ownSr_.time ? clock_->NowMs() - ownSr_.time : 0, ownSr_.ntpSec, ownSr_.ntpFrac, ownSr_.rtpTs, ownSr_.packets,
          ownSr_.octets};
    return RTPS_OK;
}

int tRtpSession::GetPeerReports(uint64_t id, RTCP_ReportBlock* sent, uint32_t* sentElapsed, RTCP_ReportBlock* received,
                                uint32_t* receivedElapsed) {
    return GetPeerReports(id, sent, sentElapsed, nullptr, received, receivedElapsed);
}

int tRtpSession::GetPeerReports(uint64_t id, RTCP_ReportBlock* sent, uint32_t* sentElapsed, tRtpPeerSr* sr,
                                RTCP_ReportBlock* received, uint32_t* receivedElapsed) {
    if (!id) return RTPS_UNKNOWN_PARTICIPANT;
    Hold hold(this);
    if (!session_) return RTPS_FAILED;
    Peer* p = FindPeer(reinterpret_cast<RTP_Handle>(id));
    if (!p) return RTPS_UNKNOWN_PARTICIPANT;
    uint32_t now = clock_->NowMs();
    if (sent) *sent = p->sentReport;
    if (sentElapsed) *sentElapsed = p->sentReportTime ? now - p->sentReportTime : 0;
    if (sr)
        *sr = {p->lastSr.time ? now - p->lastSr.time : 0, p->lastSr.ntpSec,  p->lastSr.ntpFrac,
               p->lastSr.rtpTs,                           p->lastSr.packets, p->lastSr.octets};
    if (received) *received = p->recvReport;
    if (receivedElapsed) *receivedElapsed = p->recvReportTime ? now - p->recvReportTime : 0;
    return RTPS_OK;
}

int tRtpSession::GetXrVoipMetricsBlock(uint64_t id, RTCP_VoipMetrics* sent, RTCP_VoipMetrics* received) {
    return GetXrVoipMetricsBlock(id, sent, nullptr, received, nullptr);
}

int tRtpSession::GetXrVoipMetricsBlock(uint64_t id, RTCP_VoipMetrics* sent, uint32_t* sentElapsed,
                                       RTCP_VoipMetrics* received, uint32_t* receivedElapsed) {
    Hold hold(this);
    if (!session_) return RTPS_FAILED;
    Peer* p = FindPeer(reinterpret_cast<RTP_Handle>(id));
    if (!p) return RTPS_UNKNOWN_PARTICIPANT;
    uint32_t now = clock_->NowMs();
    if (sent) *sent = p->xrSent;
    if (sentElapsed) *sentElapsed = p->xrSentTime ? now - p->xrSentTime : 0;
    if (received) *received = p->xrRecv;
    if (receivedElapsed) *receivedElapsed = p->xrRecvTime ? now - p->xrRecvTime : 0;
    return RTPS_OK;
}

int tRtpSession::ResetXrStatistics(uint64_t id) {
    Hold hold(this);
    if (!session_) return RTPS_FAILED;
    if (!id) {
        for (auto& kv : peers_) kv.second->xr->Reset();
        return RTPS_OK;
    }
    Peer* p = FindPeer(reinterpret_cast<RTP_Handle>(id));
    if (!p) return RTPS_UNKNOWN_PARTICIPANT;
    p->xr->Reset();
    return RTPS_OK;
}

bool tRtpSession::PrepareBeforeFEC(RTP_PacketDesc* d) {
    if (!channel_h_ || !d) return false;
    Hold hold(this);
    return Check(RTP_MultiSessionPrepareForSending(channel_h_, d, clock_->NowMs()), "RTP_MultiSessionPrepareBeforeFEC");
}

bool tRtpSession::ProcessAfterFEC(RTP_PacketDesc* d) {
    if (!channel_h_ || !d) return false;
    Hold hold(this);
    return Check(RTP_MultiSessionProcessAfterFEC(channel_h_, d, clock_->NowMs()), "RTP_MultiSessionProcessAfterFEC");
}
