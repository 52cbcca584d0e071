// Lifecycle of the session: open and close, the session lock and the
// datagrams held under it, settings, payload maps and the timer.

#include "engine/media/rtp/session/rtp_session.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "engine/media/rtp/packet/rtp_packet.h"
#include "engine/media/rtp/session/rtp_session_internal.h"
#include "engine/media/rtp/stats/stat_meter.h"
#include "engine/media/rtp/transport/rtp_transport.h"

using namespace rtp_session_detail;

// Sets up a session, guards its state with one lock and drives its periodic work. Open creates the
// library session with a single local channel, and Close undoes that, so most calls that touch the
// library first look at session_ or channel_h_. Public methods take a Hold, which may nest; Emit
// copies datagrams into outData_ and outItems_ while a Hold is active, and the outermost Hold
// hands them to the transport after unlocking. OnTimer has to be called regularly, since queue
// flushing, keep-alives, RTCP polling and peer timeouts all run from it. The constructor builds
// the history before the queue because the queue takes a pointer to it, then links the history
// back to the queue.
tRtpSession::tRtpSession(uint64_t channel, tiEngineClock* clock, tLog* log, tiCodecInfoProvider* codecs,
                         tiRtpNotificationSink* notify)
    : channel_(channel), clock_(clock), log_(log), codecs_(codecs), notify_(notify), sender_(log), traces_(channel) {
    uint32_t now = clock_->NowMs();
    history_.reset(new tSendHistory(this, nullptr));
    queue_.reset(new tOutgoingPacketQueue(log, &queueLock_, this, history_.get(), now));
    history_->SetQueue(queue_.get());
    queue_->SetMaxDelay(0);
    lastPoll_ = lastPeerCheck_ = lastAlarmCheck_ = lastSend_ = now;
    for (auto* m : {inMap_, outMap_})
        for (int i = 0; i < 128; ++i) m[i] = {0, 0, 0, RTP_MAP_UNUSED};
}

// The history and the queue point at each other, so the history's link is cut before the queue is
// destroyed. Close comes first because it still uses the history.
tRtpSession::~tRtpSession() {
    Close();
    history_->SetQueue(nullptr);
    queue_.reset();
    history_.reset();
}

// The library passes size and count separately. calloc returns zeroed memory and also fails
// cleanly if their product overflows.
void* tRtpSession::LibAlloc(void*, int, size_t size, size_t count) { return std::calloc(count, size); }
void tRtpSession::LibFree(void*, int, size_t, size_t, void* p) { std::free(p); }
void tRtpSession::LibNotify(void* context, int kind, void* data) {
    static_cast<tRtpSession*>(context)->OnLibraryEvent(kind, data);
}

// Application payloads carry codec type 0x50000 plus their payload type, so payload type 96 is
// 0x50060 and falls in the excluded range 0x50000 to 0x500FF. Codec type 0, which marks an
// unmapped entry, does not count either.
bool tRtpSession::IsMediaPayload(void* context, RTP_Channel*, const RTP_PacketDesc* d, const RTP_Address*, uint32_t) {
    if (!context || !d) return false;
    uint64_t ct = d->codecType;
    if (ct == 0 || ct == NRV_STAT || ct == NRV_FEC) return false;
    return ct < 0x50000 || ct > 0x500FF;
}

// Turns a library result into a bool and logs failures with the call's name, so callers only have
// to unwind.
bool tRtpSession::Check(int rc, const char* call) {
    if (rc == RTP_OK) return true;
    Logf(log_, LOG_LEVEL_ERRORS, "%s|RTP Session Error: %s (%d)", call ? call : "", RTP_ResultText(rc), rc);
    return false;
}

uint64_t tRtpSession::NtpNow() const {
    // Wall-clock time only for the NTP stamps of reports.
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // NTP counts seconds from 1900 and the system clock from 1970; the constant is the distance
    // between them.
    uint64_t sec = static_cast<uint64_t>(ts.tv_sec) + 2208988800ull;
    // Scales nanoseconds to units of 1/2^32 s: 500000000 ns becomes 0x80000000. A nanosecond count
    // stays below 2^30, so the shift fits in 64 bits.
    uint64_t frac = (static_cast<uint64_t>(ts.tv_nsec) << 32) / 1000000000ull;
    return (sec << 32) | frac;
}

namespace {
// The sessions whose datagrams this thread is handing to a transport,
// innermost last.
thread_local const void* tlsSending[8] = {};
// Counts every nesting level, even those past the eight slots, so the decrement after a send
// always matches. Readers of tlsSending must therefore bound their index by 8 as well.
thread_local int tlsSendingCount = 0;

bool SendingOnThisThread(const void* session) {
    for (int i = 0; i < tlsSendingCount && i < 8; ++i)
        if (tlsSending[i] == session) return true;
    return false;
}
}  // namespace

// The lock is taken before the depth changes, because holdDepth_ is only valid under it. Nested
// holds on one thread raise the depth, and only the release that brings it back to zero sends.
tRtpSession::Hold::Hold(tRtpSession* s) : s_(s) {
    s_->lock_.Lock();
    ++s_->holdDepth_;
}

tRtpSession::Hold::~Hold() {
    // An inner holder just unlocks and leaves the datagrams for the outermost one. With no
    // transport at the outermost release, whatever was queued is dropped instead of waiting for a
    // later transport.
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
    // A transport callback can end another Hold on this thread while the loop below is still
    // reading its buffers. Each level therefore uses its own pool slot, and levels past the fourth
    // fall back to local vectors.
    bool pooled = poolDepth < 4;
    std::vector<uint8_t>& data = pooled ? poolData[poolDepth] : ownData;
    std::vector<OutItem>& items = pooled ? poolItems[poolDepth] : ownItems;
    ++poolDepth;
    // Swapping gives the session the slot's empty vectors, with the room they have kept, and
    // leaves the pending datagrams here. Other threads can then queue new ones while these are
    // being sent.
    data.swap(s_->outData_);
    items.swap(s_->outItems_);
    tiRtpTransport* t = s_->transport_;
    // Must happen before the unlock. SetTransport changes the pointer under the same lock, so once
    // it has the lock it sees a nonzero count for any send still using the old transport.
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
    // Clearing keeps the capacity for the next swap. The depth drops only afterwards, when the
    // slot is free for reuse.
    data.clear();
    items.clear();
    --poolDepth;
}

void tRtpSession::Emit(bool rtcp, const uint8_t* data, uint32_t length) {
    if (!transport_) return;
    // Without a Hold there is no later release to send from, so the datagram goes out at once.
    if (holdDepth_ <= 0) {
        if (rtcp) transport_->SendRtcp(data, length);
        else transport_->SendRtp(data, length);
        return;
    }
    if (outData_.capacity() < 4096) outData_.reserve(4096);
    // Items store offsets, not pointers, because outData_ may move as it grows. Datagrams of 100
    // and 40 bytes get offsets 0 and 100.
    uint32_t at = static_cast<uint32_t>(outData_.size());
    outData_.insert(outData_.end(), data, data + length);
    outItems_.push_back({at, length, rtcp});
}

bool tRtpSession::Open(bool audio, bool video) {
    Hold hold(this);
    Logf(log_, LOG_LEVEL_FULL, "Session.Open(%lu)", static_cast<unsigned long>(channel_));
    // Opening an open session succeeds without changing anything, including the audio and video
    // flags.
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
    // One tag for the whole process: a participant's streams share a CNAME,
    // which is how a receiver pairs its voice with its video.
    if (!*cname) {
        // Computed once, by the first session that needs it, and then shared by all of them; this
        // is why a library session must exist before the CNAME is built.
        static const uint64_t tag = (uint64_t(RTP_MultiSessionRandom32(session_)) << 32) |
                                    RTP_MultiSessionRandom32(session_);
        std::snprintf(cname, RTPS_SDES_TEXT, "cln-%lx@%08x%08x", static_cast<unsigned long>(getpid()),
                      static_cast<uint32_t>(tag >> 32), static_cast<uint32_t>(tag));
    }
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
    // The channel is added with an outgoing map, so when no entry is usable payload type 0 becomes
    // G.711 u-law at 8000 Hz, its static RTP assignment. The entry stays in outMap_ afterwards.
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
        // The library session already exists at this point, so it is deleted and both handles are
        // nulled; IsOpen then reports false and Open can be tried again.
        RTP_MultiSessionDelete(session_);
        session_ = nullptr;
        channel_h_ = nullptr;
        return false;
    }
    outMeter_.reset(new tStatMeter(now, channel_, 0));
    inMeter_.reset(new tStatMeter(now, channel_, 0));
    traces_.OnOpen();
    if (owner_) {
        // The owner is called with the session lock held, and gets both maps so that it starts
        // from the current state.
        owner_->OnPayloadMapChanged(inMap_, true);
        owner_->OnPayloadMapChanged(outMap_, false);
    }
    return true;
}

// Tears down in the reverse order of Open: peers first, then the channel, then the library
// session. A second call returns at once, so the destructor can follow an explicit Close.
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
    traces_.OnClose();
    outMeter_.reset();
    inMeter_.reset();
}

// Drops peers, history and queued packets but keeps the library session, the channel, the maps and
// the settings.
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
        // This scope ends before the wait below so that this Hold is released first: a send under
        // way may call back and need the lock before it can finish.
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
    // Values from 1 to 1471 are kept; zero and anything larger become 1472. So 1200 stays 1200,
    // while 0 and 9000 both give 1472.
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
    // The peer timeout only ever grows here. A silence limit of 20000 raises the initial 15000 to
    // 20000, and a later limit of 5000 leaves it there; 0xFFFFFFFF means off and must not be taken
    // as a duration.
    if (a.silenceMs != 0xFFFFFFFF && a.silenceMs > peerTimeout_) peerTimeout_ = a.silenceMs;
}

uint32_t tRtpSession::GetLocalSSRC() {
    Hold hold(this);
    uint32_t ssrc = 0;
    // Zero stands for both a closed session and a failed library call.
    if (!channel_h_ || !Check(RTP_MultiSessionGetCurrentChannelSSRC(channel_h_, &ssrc), "GetCurrentChannelSSRC")) return 0;
    return ssrc;
}

bool tRtpSession::SetPayloadMapping(const tRtpPayloadItem* in, uint32_t inCount, const tRtpPayloadItem* out,
                                    uint32_t outCount, uint32_t keep) {
    Hold hold(this);
    // Both maps are built in local copies, so an unknown codec in either list returns false before
    // the live maps change.
    RTP_PayloadMapEntry maps[2][128];
    const tRtpPayloadItem* lists[2] = {in, out};
    uint32_t counts[2] = {inCount, outCount};
    RTP_PayloadMapEntry* current[2] = {inMap_, outMap_};
    for (int m = 0; m < 2; ++m) {
        // Bit 0 of keep is for the incoming map and bit 1 for the outgoing one. With keep = 2, the
        // outgoing items are added to the current entries, while the incoming map is rebuilt from
        // empty.
        if (keep & (1u << m)) std::memcpy(maps[m], current[m], sizeof(maps[m]));
        else
            for (auto& e : maps[m]) e = {0, 0, 0, 1};
        for (uint32_t i = 0; lists[m] && i < counts[m]; ++i) {
            const tRtpPayloadItem& it = lists[m][i];
            if (!it.codecType) continue;
            // A payload type with the high bit set is a removal: every entry of that codec type is
            // cleared. This also keeps the index below 128 in the assignment further down.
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
    // An empty list leaves its map as it was, whatever keep says.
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
        // The last handler moves into the freed slot, so i stays put and the moved handler is
        // checked next.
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
        // A null list asks only for the number of mapped entries, so a caller can size its array
        // first.
        if (!lists[m]) {
            if (counts[m]) *counts[m] = mapped;
            continue;
        }
        if (!counts[m]) return false;
        uint32_t n = 0;
        // Stops when the caller's room is used up: with three mapped entries and room for two, the
        // two lowest payload types are returned and the count is 2.
        for (int pt = 0; pt < 128 && n < *counts[m]; ++pt)
            if (maps[m][pt].codecType)
                lists[m][n++] = {maps[m][pt].codecType, static_cast<uint8_t>(pt), maps[m][pt].rtpClockRate};
        *counts[m] = n;
    }
    return true;
}

// Everything here runs under one Hold, so the datagrams it queues leave together when the method
// returns. Times are compared by unsigned subtraction, which survives the wrap of the millisecond
// counter: from 0xFFFFFF00 to 0x100 is 512 ms.
void tRtpSession::OnTimer() {
    Hold hold(this);
    if (!session_) return;
    uint32_t now = clock_->NowMs();
    if (!endedSsrcs_.empty()) EndPeers(now);
    queue_->UpdateAdvice(now, false);
    if (queue_->Flush(now, nullptr)) lastSend_ = now;
    history_->Process(now, nullptr);
    if (tmmbr_) {
        if (sender_.TmmbnDue()) SendTmmbn(now);
        for (auto& kv : peers_)
            if (kv.second->tmmbr->IsTmmbrDue(now)) SendTmmbr(kv.second.get(), now);
    }
    if (!keepAlive_) {
        // Keeps the idle time at zero while keep-alives are off.
        lastSend_ = now;
    } else if (now - lastSend_ > keepAlive_) {
        // The keep-alive is a descriptor without payload that repeats the last sequence number and
        // timestamps. It is sent with store false, and the idle time restarts whether or not the
        // send succeeds.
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
        // Nested in the poll, so peer timeouts are looked at only on a polling turn, once at least
        // 3000 ms have passed since the last check.
        if (now - lastPeerCheck_ > 2999) {
            lastPeerCheck_ = now;
            CheckPeerTimeouts(now);
        }
    }
}

// False covers a null descriptor, a closed session and a refusal by the library, and only the last
// of these is logged. ProcessAfterFEC follows the same pattern for the step after FEC.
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
