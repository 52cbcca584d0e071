#pragma once

// The media channel of one stream of a call: binds every route (and every
// local address of each), offers each bound port as a candidate, hands the
// peer's candidates to each route's check layer and keeps the best route
// for sending.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/transport/ice/ping_control.h"
#include "engine/transport/media/early_records.h"
#include "engine/transport/media/media_channel.h"
#include "engine/transport/ref_counted.h"
#include "engine/transport/route/route_manager.h"

namespace Norvan {

class tMediaChannel : public tiMediaChannel, public tCountedObject, public tiTransportClient {
public:
    tMediaChannel(tTransportManager* manager, tiTaskManager* ownerTaskManager, teSignMediaType type,
                  unsigned short preferredPort, bool separateRtcp, bool ice);
    ~tMediaChannel() override;

    void AddRef() override { AddRefCount(); }
    void Release() override { ReleaseCount(); }

    void SetOwner(tiMediaChannelOwner* owner) override { mOwner.store(owner); }
    void EnableQoS(teSocketTrafficType rtp, teSocketTrafficType rtcp) override;
    bool CreateNewPort() override;
    bool AcceptRemotePort(const tsSignMediaPort& port) override;
    bool SendMedia(const char* data, unsigned long length, bool rtcp) override;
    void Freeze(bool freeze) override;
    uint32_t GetRtt() override;
    tTransportChannelPtr GetTransportChannel() override;

    struct tCounters {
        uint64_t sent = 0, received = 0, skipped = 0;
        // DTLS records that came before the owner had started its stream.
        uint64_t early = 0, earlyDropped = 0;
    };
    tCounters Counters();

private:
    struct tPortTask {
        tTransportChannelPtr route, rtp, rtcp;
        bool done = false, rtpBound = false, rtcpBound = false;
    };
    struct tEntry {
        tTransportChannelPtr rtp, rtcp;
        bool tcpClone = false;
        ~tEntry();
    };
    typedef std::shared_ptr<tPortTask> tPortTaskPtr;
    typedef std::shared_ptr<tEntry> tEntryPtr;

    // Last reference: deleted on the transport's thread.
    void DeleteCounted() override;

    void OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from, const void* data,
                         unsigned long length) override;
    void OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address,
                            teConnState state) override;

    void RunPortTask(const tPortTaskPtr& task);
    void FailPortTask(const tPortTaskPtr& task);
    void MakeEntry(const tPortTaskPtr& task);
    tsSignMediaPort LocalPort(const tEntry& entry);
    void Match(const tsSignMediaPort& remote, const tEntryPtr& entry, bool fromPortTask);
    void Hand(const tsSignMediaPort& remote, const tEntryPtr& entry, bool rtcpToo);
    void Accept(const tEntryPtr& entry, bool fromPortTask);
    void ConnectTcpClone(const tsSignMediaPort& remote, const tEntryPtr& entry);
    void TakeRemotePort(const tsSignMediaPort& remote);
    void RunCheck(unsigned generation);
    unsigned NextCheckMs();
    void ApplyQos(const tTransportChannelPtr& channel, teSocketTrafficType type, int port);
    void SetBest(const tTransportChannelPtr& rtp, const tTransportChannelPtr& rtcp);
    void MarkAccepted();
    // Until the owner has handled OnMediaAccepted: keeps a DTLS record
    // (true) instead of handing it to a stream that does not exist yet.
    bool KeepEarly(const void* data, unsigned long length, bool rtcp);
    void HandOnEarly();
    void ReportReady(const tPortTaskPtr& task, bool ready, const tsSignMediaPort& port);
    void ReportRoute(const tTransportChannelPtr& channel);

    // Runs on the transport's thread (holding the channel), or the owner's.
    // Tasks queued under the given task name.
    template <class F>
    void OnTransport(const char* name, F f, unsigned ms = 0);
    template <class F>
    void OnOwner(const char* name, F f);
    // A timer that holds the channel only while it runs.
    template <class F>
    void Timer(unsigned ms, F f);

    static tiPingableChannelControl* Ping(const tTransportChannelPtr& channel);
    static std::string RouteName(const tTransportChannelPtr& channel);

    tTransportManagerImplPtr mManager;
    std::atomic<tiMediaChannelOwner*> mOwner{nullptr};
    tiTransportNotify* mNotify;
    tiTaskManager* mOwnerTaskManager;
    tiTaskManager* mTaskManager;
    tLogPtr mLog;
    teSignMediaType mType;
    unsigned short mPreferredPort;
    bool mSeparateRtcp;
    bool mIce;
    std::atomic<int> mRtpTraffic{0}, mRtcpTraffic{0};

    tTransportChannelPtr mSource;
    std::vector<tPortTaskPtr> mPortTasks;
    std::map<tiTransportChannel*, tPortTaskPtr> mBinding;
    std::vector<tEntryPtr> mEntries;
    std::vector<tsSignMediaPort> mRemote;
    std::atomic<bool> mAccepted{false};
    std::atomic<bool> mFrozen{false};
    unsigned mCheckGeneration = 0;
    // Checks 5 ms apart for up to 5 s after a remote port, while no route is
    // chosen.
    static constexpr unsigned kQuickCheckMs = 5;
    static constexpr unsigned kQuickChecks = 1000;
    unsigned mQuickChecks = 0;

    std::mutex mLock;  // best channels and counters
    tTransportChannelPtr mBestRtp, mBestRtcp, mLastRtp, mLastRtcp;
    tCounters mCounters;
    bool mOwnerReady = false;
    tEarlyRecords mEarly;

    struct tLink {
        std::mutex lock;
        tMediaChannel* channel;
    };
    std::shared_ptr<tLink> mLink;
};

}  // namespace Norvan
