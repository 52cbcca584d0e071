#pragma once
// The RTP endpoint of one media channel: one local channel of the RTP
// library and one peer per remote source, payload maps, the outgoing queue
// and the send history, protection, RTCP reports and feedback, meters.

#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <atomic>
#include <vector>

#include "engine/base/system/lock_object.h"
#include "engine/media/rtp/confctl/conf_control.h"
#include "engine/media/rtp/flow/outgoing_queue.h"
#include "engine/media/rtp/flow/packet_event.h"
#include "engine/media/rtp/flow/send_history.h"
#include "engine/media/rtp/rtcp/rtcp_packer.h"
#include "engine/media/rtp/rtcp/rtcp_packet.h"
#include "engine/media/rtp/rtp_multisession.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/rtp/session/rtp_session_dumps.h"
#include "engine/media/rtp/rtcp/tmmbr.h"

class tLog;
class tStatMeter;
class tRtcpXrVoipMetrics;
class tiPacketProtection;
class tiRtpTransport;
class tTraceFileManager;


class tiRtpSessionOwner {
public:
    virtual void OnSessionSourceChanged(uint64_t participant, bool added) = 0;
    virtual void OnLocalSsrcChanged(uint32_t ssrc) = 0;
    virtual void OnRtpPacket(RTP_PacketDesc* packet) = 0;
    virtual void OnConfControlPacket(uint64_t participant, const tConfControlRecord& packet) = 0;
    virtual void OnPayloadMapChanged(const RTP_PayloadMapEntry* map, bool incoming) = 0;
    virtual void OnKeyFrameRequest() = 0;

protected:
    virtual ~tiRtpSessionOwner() = default;
};

class tiEngineClock {
public:
    virtual uint32_t NowMs() = 0;

protected:
    virtual ~tiEngineClock() = default;
};

// For a codec type: clock rate, second rate and format flags.
class tiCodecInfoProvider {
public:
    virtual bool GetCodecInfo(uint64_t codecType, uint32_t* clockRate, uint32_t* secondRate, uint32_t* flags) = 0;

protected:
    virtual ~tiCodecInfoProvider() = default;
};

struct tRtpNotification {
    uint32_t type, code;
    uint64_t reserved, channel, participant;
    uint8_t payload[32];
};

class tiRtpNotificationSink {
public:
    virtual void Notify(const tRtpNotification& n) = 0;

protected:
    virtual ~tiRtpNotificationSink() = default;
};

struct tRtpAlarmParams {
    uint32_t silenceMs, lossPerMille, delayMs;  // 0xFFFFFFFF: off
};

// Result codes of the session's operations.
enum { RTPS_OK = 0, RTPS_FAILED = 1, RTPS_BAD_ARGUMENT = 3, RTPS_NOT_OPEN = 10, RTPS_PAYLOAD = 14,
       RTPS_UNKNOWN_PARTICIPANT = 16, RTPS_RTCP_DISABLED = 17 };

// Application payloads: one received packet of a registered payload type.
struct tRtpAppPacket {
    uint8_t marker, payloadType;
    uint16_t sequenceNumber;
    uint32_t timestamp;
    uint32_t length;
    const uint8_t* data;
};
typedef void (*RTP_AppRtpHandler)(void* user, uint64_t channel, uint64_t participant, const tRtpAppPacket& packet);

struct tRtpAppRtcp {
    uint8_t subtype;
    char name[4];
    uint32_t length;
    const uint8_t* data;
};
typedef void (*RTP_AppRtcpHandler)(void* user, uint64_t channel, uint64_t participant, const tRtpAppRtcp& packet);

struct tRtpChannelReport {
    uint32_t elapsedMs, ntpSec, ntpFrac, rtpTs, packets, octets;
};

// The C interface's RTP channel parameters record. Mask bits: 0x0001 SSRC,
// 0x0010 CNAME, 0x0020 NAME, 0x0040 EMAIL, 0x0080 PHONE, 0x0100 LOC,
// 0x0200 TOOL, 0x0400 NOTE, 0x0800 PRIV (prefix and value).
enum { RTPS_SDES_ITEMS = 9, RTPS_SDES_TEXT = 255 };
struct tRtpChannelParams {
    uint32_t mask;
    uint32_t ssrc;
    char sdes[RTPS_SDES_ITEMS][RTPS_SDES_TEXT];  // CNAME ... NOTE, PRIV prefix, PRIV value
};

// The C interface's participant info record. Mask bits as above, and
// 0x0004 mixer id, 0x1000 address, 0x2000 port.
struct tRtpParticipantInfo {
    uint32_t mask;
    uint32_t address;  // IPv4, host order
    uint16_t port;
    uint32_t ssrc;
    uint64_t mixer;
    char sdes[RTPS_SDES_ITEMS][RTPS_SDES_TEXT];
};

// A peer's last SR as received: elapsed ms since it came (0: never).
struct tRtpPeerSr {
    uint32_t elapsedMs, ntpSec, ntpFrac, rtpTs, packets, octets;
};
// SR timing of a participant of another channel, for FindSyncPeer.
struct tRtpSrTiming {
    uint32_t elapsedMs, ntpSec, ntpFrac;
};

// One entry of SetPayloadMapping's lists.
struct tRtpPayloadItem {
    uint64_t codecType;
    uint8_t payloadType;
    uint32_t clockRate;  // 0: the codec's own
};

class tRtpSession : private tiQueuedPacketSender, private tiSendHistoryOwner {
public:
    tRtpSession(uint64_t channel, tiEngineClock* clock, tLog* log, tiCodecInfoProvider* codecs,
                tiRtpNotificationSink* notify);
    ~tRtpSession() override;

    bool Open(bool audio, bool video);
    void Close();
    void Reset();
    bool IsOpen() const { return session_ != nullptr; }
    // Whether a received packet counts in the RTCP statistics: not for
    // conference control, FEC or application payloads.
    static bool IsMediaPayload(void* context, RTP_Channel* channel, const RTP_PacketDesc* packet,
                               const RTP_Address* from, uint32_t mapFlags);

    void SetOwner(tiRtpSessionOwner* owner) { owner_ = owner; }
    // Before Open: the CNAME names the host, NAME carries the login name.
    // Both are off unless asked for.
    void SetSdesIdentity(bool hostName, bool loginName) {
        sdesHost_ = hostName;
        sdesLogin_ = loginName;
    }
    void SetSenderListener(tMediaSender::Listener* l);
    void SetTransport(tiRtpTransport* transport, uint32_t keepAliveMs, bool rtcp, bool feedback, bool tmmbr,
                      bool reducedSize, bool xrWithReports);
    void SetEncryption(tiPacketProtection* p) { protection_ = p; }
    tiPacketProtection* GetEncryption() const { return protection_; }
    void SetMaxPacketSize(uint32_t n);
    uint32_t MaxPacketSize() const { return maxPacket_; }
    void SetSendHistoryLength(uint32_t ms);
    void SetPacketObservers(tiRtpPacketObserver* received, tiRtpPacketObserver* sent);
    void SetAlarmParams(const tRtpAlarmParams& a);
    void GetAlarmParams(tRtpAlarmParams* a) const { *a = alarm_; }
    uint32_t PeerTimeout() const { return peerTimeout_; }
    uint32_t GetLocalSSRC();
    int GetChannelParams(tRtpChannelParams* params);
    int SetChannelParams(const tRtpChannelParams* params);

    bool SetPayloadMapping(const tRtpPayloadItem* in, uint32_t inCount, const tRtpPayloadItem* out, uint32_t outCount,
                           uint32_t keep);
    void RemovePayloadMapping(uint8_t payloadType, bool outgoing);
    // Mapped entries in payload-type order; *count: room on entry, entries on return.
    bool GetPayloadMapping(tRtpPayloadItem* in, uint32_t* inCount, tRtpPayloadItem* out, uint32_t* outCount);
    // Inserts the id of every peer that is not mixed.
    void CollectPeerIds(std::set<uint64_t>* ids);

    bool HasPeer(uint64_t id);
    uint32_t GetPeerCount();
    uint32_t EnumPeers(uint32_t max, uint64_t* ids, uint32_t start);
    uint64_t FindPeerBySSRC(uint32_t ssrc);
    // The owner knows the source of ssrc left (its records say so): on the
    // next timer its peer ends as the source's RTCP BYE would end it.
    void EndPeerBySSRC(uint32_t ssrc);
    bool GetPeerSSRC(uint64_t id, uint32_t* ssrc);
    int GetPeerInfo(uint64_t id, tRtpParticipantInfo* info);
    // The peer of this channel that plays with a participant of another
    // channel (equal CNAME, else the nearest SR timing); 0 when none.
    uint64_t FindSyncPeer(const tRtpParticipantInfo& other, const tRtpSrTiming& timing);
    tStatMeter* GetPeerStatMeter(uint64_t id);
    tRtcpXrVoipMetrics* GetPeerVoipMetrics(uint64_t id);
    // The peer's round trip in 1/65536 s (0 until measured).
    uint32_t GetPeerRoundTrip(uint64_t id);
    uint32_t SmoothedRoundTrip() const { return srtt_; }
    // Resends done and refused, by the reason.
    tSendHistory::tCounters GetResendCounters() { return history_->Counters(); }
    tStatMeter* OutMeter() { return outMeter_.get(); }
    tStatMeter* InMeter() { return inMeter_.get(); }
    tOutgoingPacketQueue& Queue() { return *queue_; }

    int SendRtcpBye();
    bool SendFeedback(uint64_t participant, RTCP_PacketRecord* requests, uint32_t count);
    bool IsFeedbackEnabled() const { return feedback_; }
    bool GetTmmbr(uint64_t participant, uint32_t* bitrate, uint32_t* overhead);
    bool SetTmmbr(uint64_t participant, uint32_t bitrate, uint32_t overhead);
    bool TmmbrPending(uint64_t participant);
    bool IsTmmbrEnabled();
    bool SendRtcpApp(const RTCP_PacketRecord& app);
    void UpdateVoipMetricsParams(uint32_t now, uint32_t input, uint32_t output, uint32_t extra, uint32_t signal,
                                 uint32_t noise, int echoA, int echoB);

    // Application payloads.
    int AddAppRtpHandler(uint8_t payloadType, RTP_AppRtpHandler callback, void* user);
    int RemoveAppRtpHandler(uint8_t payloadType);
    int SendAppRtp(const tRtpAppPacket& packet);
    int SetAppRtcpHandler(RTP_AppRtcpHandler callback, void* user);
    int SendAppRtcp(const tRtpAppRtcp& packet);

    // Reports.
    int GetChannelReport(tRtpChannelReport* r);
    int GetPeerReports(uint64_t id, RTCP_ReportBlock* sent, uint32_t* sentElapsed, RTCP_ReportBlock* received,
                       uint32_t* receivedElapsed);
    int GetPeerReports(uint64_t id, RTCP_ReportBlock* sent, uint32_t* sentElapsed, tRtpPeerSr* sr,
                       RTCP_ReportBlock* received, uint32_t* receivedElapsed);
    int GetXrVoipMetricsBlock(uint64_t id, RTCP_VoipMetrics* sent, RTCP_VoipMetrics* received);
    // With the ms elapsed since each block went or came (0: never).
    int GetXrVoipMetricsBlock(uint64_t id, RTCP_VoipMetrics* sent, uint32_t* sentElapsed, RTCP_VoipMetrics* received,
                              uint32_t* receivedElapsed);
    int ResetXrStatistics(uint64_t id);
    bool PrepareBeforeFEC(RTP_PacketDesc* d);
    bool ProcessAfterFEC(RTP_PacketDesc* d);

    // Packet dumps ("ch-N-input.brtp", "ch-N-output.brtp" in the log folder)
    // and the session recording.
    void SetTraceFileManager(tTraceFileManager* m) { traces_.SetManager(m); }
    bool SetSampleTrace(bool on);
    // Debug only: the packet dumps carry decrypted packets instead of what travelled.
    void SetDecryptedDumps(bool on);
    bool SetBrtpRecording(const char* path);
    // The CSV trace of XR VoIP-metrics blocks sent and received.
    bool OpenXrTraceFile(tTraceFileManager* manager, const char* path);

    // Packet paths.
    int QueuePacket(RTP_PacketDesc* d);
    bool ReceiveRtp(const RTP_Address& from, const uint8_t* data, uint32_t length);
    bool ReceiveRtcp(const RTP_Address& from, const uint8_t* data, uint32_t length);
    void OnTimer();

private:
    struct tRtpPeer;
    // Holds the session lock; datagrams queued while it is held leave when
    // the outermost holder lets go, with no lock held.
    class Hold {
    public:
        explicit Hold(tRtpSession* s);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        tRtpSession* s_;
    };
    void Emit(bool rtcp, const uint8_t* data, uint32_t length);
    static void* LibAlloc(void* user, int kind, size_t size, size_t count);
    static void LibFree(void* user, int kind, size_t size, size_t count, void* p);
    static void LibNotify(void* context, int kind, void* data);
    void OnLibraryEvent(int kind, void* data);
    bool Check(int rc, const char* call);
    tRtpPeer* FindPeer(RTP_Handle h);
    void RemovePeer(tRtpPeer* p);
    void DeleteAllPeers();
    void EndPeers(uint32_t now);
    void Touch(tRtpPeer* p, uint32_t now);
    void NotifyPeer(uint32_t code, uint64_t participant, uint32_t type = 32, const void* payload = nullptr);

    void SendPacket(uint32_t now, void* context, RTP_PacketDesc* packet, uint32_t queueDelay) override;
    void OnHistoryResend(uint32_t now, void* context, tRtpPacketEvent* record, uint32_t age) override;
    void OnHistoryRelease(tRtpPacketEvent*) override {}
    bool SendRtp(RTP_PacketDesc* d, bool store);
    bool SendRtcpDatagram(const uint8_t* data, uint32_t length, uint32_t codecType);
    bool PackAndSend(RTCP_PacketRecord* records, uint32_t count, uint32_t codecType);
    void DeliverRtp(tRtpPeer* p, RTP_PacketDesc* d, uint32_t now);
    void ProcessRtcpPacket(RTCP_PacketRecord& r, uint32_t firstLength, uint32_t now);
    // One per RTCP packet type; each returns the peer whose traffic the
    // packet counts in, if any.
    tRtpPeer* OnRtcpReport(RTCP_PacketRecord& r, uint32_t now);
    tRtpPeer* OnRtcpSdes(RTCP_PacketRecord& r, uint32_t now);
    void OnRtcpBye(RTCP_PacketRecord& r);
    tRtpPeer* OnRtcpApp(RTCP_PacketRecord& r, uint32_t now);
    tRtpPeer* OnTransportFeedback(RTCP_PacketRecord& r, uint32_t now);
    void OnPayloadFeedback(RTCP_PacketRecord& r);
    tRtpPeer* OnRtcpXr(RTCP_PacketRecord& r, uint32_t now);
    void ProcessReportBlocks(tRtpPeer* p, const RTCP_ReportBody& rep, uint32_t now);
    void UpdateSdes(tRtpPeer* p, const RTCP_SdesChunk& chunk);
    void OnReportsSent(const RTCP_PacketRecord* records, uint32_t count, uint32_t now);
    void PollRtcp(uint32_t now);
    void CheckPeerAlarms(uint32_t now, tRtpPeer* p);
    void CheckPeerTimeouts(uint32_t now);
    void SendTmmbn(uint32_t now);
    void SendTmmbr(tRtpPeer* p, uint32_t now);
    uint64_t NtpNow() const;

    const uint64_t channel_;
    tiEngineClock* clock_;
    tLog* log_;
    tiCodecInfoProvider* codecs_;
    tiRtpNotificationSink* notify_;
    tCriticalSection lock_, queueLock_;
    int holdDepth_ = 0;  // under lock_
    struct OutItem {
        uint32_t offset, length;
        bool rtcp;
    };
    std::vector<uint8_t> outData_;
    std::vector<OutItem> outItems_;
    std::atomic<int> sending_{0};
    tiRtpSessionOwner* owner_ = nullptr;
    tiRtpTransport* transport_ = nullptr;
    tiPacketProtection* protection_ = nullptr;
    uint32_t lastTs_ = 0;
    uint64_t lastMediaTs_ = 0;
    uint16_t lastSeq_ = 0;
    uint32_t keepAlive_ = 0, lastSend_ = 0, lastPoll_ = 0, lastPeerCheck_ = 0, lastAlarmCheck_ = 0;
    bool audio_ = false, video_ = false;
    bool rtcp_ = false, feedback_ = false, tmmbr_ = false;
    RTP_MultiSession* session_ = nullptr;
    RTP_Channel* channel_h_ = nullptr;
    std::map<uint64_t, std::unique_ptr<tRtpPeer>> peers_;
    tRtcpPacker packer_;
    uint32_t peerTimeout_ = 15000;
    std::vector<uint32_t> endedSsrcs_;
    struct SrEntry {
        uint32_t ntpMiddle, sent;
    } srRing_[10] = {}, latestSr_{};
    uint32_t srCount_ = 0, srStart_ = 0;
    std::unique_ptr<tSendHistory> history_;
    std::unique_ptr<tOutgoingPacketQueue> queue_;
    uint32_t srtt_ = 0;
    tiRtpPacketObserver* recvObserver_ = nullptr;
    tiRtpPacketObserver* sentObserver_ = nullptr;
    struct {
        uint32_t time, ntpSec, ntpFrac, rtpTs, packets, octets;
    } ownSr_{};
    RTP_PayloadMapEntry inMap_[128], outMap_[128];
    tRtpAlarmParams alarm_{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    std::unique_ptr<tStatMeter> outMeter_, inMeter_;
    uint32_t firSeq_ = 0xFFFFFFFF, firTarget_ = 0;
    tMediaSender sender_;
    uint32_t maxPacket_ = 1472;
    char sdes_[RTPS_SDES_ITEMS][RTPS_SDES_TEXT + 1] = {};  // the local SDES texts
    bool sdesHost_ = false, sdesLogin_ = false;
    struct AppHandler {
        uint8_t payloadType;
        void* user;
        RTP_AppRtpHandler callback;
    } appHandlers_[16] = {};
    uint32_t appCount_ = 0;
    RTP_AppRtcpHandler appRtcp_ = nullptr;
    void* appRtcpUser_ = nullptr;
    tRtpSessionDumps traces_;
};
