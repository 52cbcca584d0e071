/*
 * Gathers the ports of one media stream and picks the pair to send over. A port task binds RTP,
 * and RTCP if separate, on one route and then becomes an entry; entries meet the peer's candidates
 * of the same protocol in Match, and RunCheck chooses among those that answer. Entries, port
 * tasks, bindings and remote candidates are worked on in the transport's thread without a lock,
 * while the chosen channels, counters and early records are shared with callers under mLock.
 * Reports reach the owner through OnOwner, except for media data, which is delivered directly.
 */
#include "engine/transport/media/media_channel_impl.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <strings.h>

#include "engine/transport/layers/serial_channel.h"
#include "engine/transport/socket/socket_interface.h"

namespace Norvan {

namespace {

// Wraps a function as a task. The owner pointer is just an identity for finding the task again and
// is not dereferenced here.
class tFunctionTask : public tiTask {
public:
    tFunctionTask(const char* name, const void* owner, std::function<void()> run)
        : tiTask(name), mOwner(owner), mRun(std::move(run)) {}
    void* GetOwner() override { return const_cast<void*>(mOwner); }
    void OnTask() override { mRun(); }

private:
    const void* mOwner;
    std::function<void()> mRun;
};

// Null matches nothing, not even another null, so a port without a protocol name pairs with no
// entry.
bool SameNoCase(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

}  // namespace

// The client is removed before Close, so the close is not reported to a media channel that may
// itself be in its destructor.
tMediaChannel::tEntry::~tEntry() {
    for (tTransportChannelPtr* c : {&rtp, &rtcp})
        if (*c) {
            (*c)->SetClient(nullptr);
            (*c)->Close();
        }
}

tMediaChannel::tMediaChannel(tTransportManager* manager, tiTaskManager* ownerTaskManager, teSignMediaType type,
                             unsigned short preferredPort, bool separateRtcp, bool ice)
    : mManager(manager),
      mNotify(manager->Notify()),
      mOwnerTaskManager(ownerTaskManager),
      mTaskManager(manager->GetTaskManager()),
      mLog(manager->Log()),
      mType(type),
      mPreferredPort(preferredPort),
      mSeparateRtcp(separateRtcp),
      mIce(ice),
      mSource(manager->CreateSerialChannel()),
      mLink(std::make_shared<tLink>()) {
    // A plain back pointer, not a counted one: timers share the link, and a counted pointer here
    // would keep the channel alive for good.
    mLink->channel = this;
}

tMediaChannel::~tMediaChannel() {
    {
        // Done first and under the link's lock: a timer either took its reference before this or
        // finds null and returns.
        std::lock_guard<std::mutex> lock(mLink->lock);
        mLink->channel = nullptr;
    }
    tCounters c = Counters();
    LC_TLOG(mLog, "Transport: tMediaChannel::~tMediaChannel(): destroy media channel [%p] total send %d skip %d recv %d",
            (void*)this, int(c.sent), int(c.skipped), int(c.received));
    if (mTaskManager) mTaskManager->RemoveTasksByOwner(this);
    if (mOwnerTaskManager) mOwnerTaskManager->RemoveTasksByOwner(this);
    // Channels still being bound are in no entry yet, so they are detached and closed here through
    // their port tasks; bound ones are closed by the entries' own destructors below.
    for (auto& b : mBinding) b.first->SetClient(nullptr);
    for (const tPortTaskPtr& t : mPortTasks)
        for (tTransportChannelPtr* c : {&t->rtp, &t->rtcp})
            if (*c) {
                (*c)->SetClient(nullptr);
                (*c)->Close();
            }
    mEntries.clear();
}

// Moves the deletion to the transport's thread, where the unlocked lists are used. It deletes in
// place if already there, if the task manager is missing or stopped, or if the task is not
// accepted. The owner is cleared first, so reports still queued find null and do nothing.
void tMediaChannel::DeleteCounted() {
    mOwner.store(nullptr);
    if (!mTaskManager || mTaskManager->IsCurrentThread() || mTaskManager->IsStopped()) {
        delete this;
        return;
    }
    tMediaChannel* self = this;
    if (mTaskManager->AddTask(new tFunctionTask("tDestroyMediaChannelTask", nullptr, [self] { delete self; }), 0, true) !=
        eTaskOk)
        delete this;
}

// The task carries a counted reference, so the plain this captured by f stays valid until f has
// run. Pending work of this kind prolongs the channel's life; Timer avoids that.
template <class F>
void tMediaChannel::OnTransport(const char* name, F f, unsigned ms) {
    tMediaChannelPtr held(this);
    mTaskManager->AddTask(new tFunctionTask(name, this, [held, f] { f(); }), ms, true);
}

// Falls back to the transport's task manager when the owner gave none. The functions passed in
// read mOwner when they run, not when they are posted, so an owner cleared in between is not
// called.
template <class F>
void tMediaChannel::OnOwner(const char* name, F f) {
    tiTaskManager* tm = mOwnerTaskManager ? mOwnerTaskManager : mTaskManager;
    tMediaChannelPtr held(this);
    tm->AddTask(new tFunctionTask(name, this, [held, f] { f(); }), 0, true);
}

// For the repeating checks, which would otherwise keep the channel alive by renewing their own
// reference. The task holds just the link and takes a reference when it fires; if the channel is
// gone or its count cannot be raised, it ends there.
template <class F>
void tMediaChannel::Timer(unsigned ms, F f) {
    std::shared_ptr<tLink> link = mLink;
    mTaskManager->AddTask(new tFunctionTask("tConnectivityCheckTask", this,
                                            [link, f] {
                                                tMediaChannelPtr held;
                                                {
                                                    std::lock_guard<std::mutex> lock(link->lock);
                                                    if (!link->channel || !link->channel->TryAddRefCount()) return;
                                                    held = tMediaChannelPtr(link->channel);
                                                    // The counted pointer now has its own reference, so
                                                    // the one gained by TryAddRefCount is given back.
                                                    link->channel->ReleaseCount();
                                                }
                                                f();
                                            }),
                          ms, true);
}

// Null when there is no channel or its layers have no ping control, so callers test the result
// before use.
tiPingableChannelControl* tMediaChannel::Ping(const tTransportChannelPtr& channel) {
    return channel ? static_cast<tiPingableChannelControl*>(channel->GetTransportControl(kControlPing)) : nullptr;
}

// Returns a string of its own, because the text from GetRouteName may change when the managed
// channel moves to another route.
std::string tMediaChannel::RouteName(const tTransportChannelPtr& channel) {
    auto* managed = channel ? static_cast<tManagedChannel*>(channel->GetTransportControl(kControlManaged)) : nullptr;
    return managed ? managed->GetRouteName() : "unknown";
}

void tMediaChannel::EnableQoS(teSocketTrafficType rtp, teSocketTrafficType rtcp) {
    mRtpTraffic = rtp;
    mRtcpTraffic = rtcp;
}

// Works once: the source channel is used up by the walk, and a later call finds it null and
// returns false. With three routes, the source is cloned at the first, moved on and cloned twice
// more, and then TryNextRoute fails and ends the loop with three tasks.
bool tMediaChannel::CreateNewPort() {
    std::vector<tPortTaskPtr> made;
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (!mSource) return false;
        while (mSource) {
            auto task = std::make_shared<tPortTask>();
            task->route = mSource->Clone();
            if (!mSource->TryNextRoute()) mSource.reset();
            made.push_back(task);
        }
    }
    // All of them are listed before the first runs, so the enumeration ends
    // only after the last.
    OnTransport("tCreateNewPortTask", [this, made] {
        mPortTasks.insert(mPortTasks.end(), made.begin(), made.end());
        for (const tPortTaskPtr& t : made) RunPortTask(t);
    });
    return true;
}

void tMediaChannel::ApplyQos(const tTransportChannelPtr& channel, teSocketTrafficType type, int port) {
    // Zero means no marking was asked for. A failure further down is just logged, and the port
    // stays in use.
    if (!type) return;
    auto* socket = static_cast<tiSocket*>(channel->GetTransportControl(kControlSocket));
    if (socket) socket->SetTrafficType(type);
    if (!socket || !socket->InitQos(socket->GetSocketNum(), tsSockAddress()))
        LC_TLOG(mLog, "Transport: SetTrafficType(): media channel [%p / %d] failed to set QoS", (void*)this, port);
}

// Starts one route. A true result from Bind means no more than that binding has begun; the entry
// is made later, when OnTransportConnect has seen every port of the task bound.
void tMediaChannel::RunPortTask(const tPortTaskPtr& task) {
    LC_TLOG(mLog, "Transport: tCreateNewPortTask::OnTask(): media channel [%p] start route %s", (void*)this,
            RouteName(task->route).c_str());
    // The route's channel itself stays unbound and serves as the pattern for both the RTP and the
    // RTCP channel.
    task->rtp = task->route ? task->route->Clone() : nullptr;
    if (!task->rtp) {
        FailPortTask(task);
        return;
    }
    task->rtp->SetClient(this);
    // Listed before Bind, because OnTransportConnect finds the task of a reporting channel through
    // this map.
    mBinding[task->rtp.get()] = task;
    if (!task->rtp->Bind(mPreferredPort)) {
        LC_TLOG(mLog, "Transport: tCreateNewPortTask::OnTask(): media channel [%p] failed to bind rtp port num %d",
                (void*)this, int(mPreferredPort));
        FailPortTask(task);
        return;
    }
    ApplyQos(task->rtp, mRtpTraffic, mPreferredPort);
    if (!mSeparateRtcp) return;
    task->rtcp = task->route->Clone();
    task->rtcp->SetClient(this);
    mBinding[task->rtcp.get()] = task;
    // RTCP asks for the port after RTP's: with a preferred port of 8000, that is 8001.
    if (!task->rtcp->Bind(mPreferredPort + 1)) {
        LC_TLOG(mLog, "Transport: tCreateNewPortTask::OnTask(): media channel [%p] failed to bind rtcp port num %d",
                (void*)this, int(mPreferredPort));
        FailPortTask(task);
        return;
    }
    ApplyQos(task->rtcp, mRtcpTraffic, mPreferredPort + 1);
}

// Gives up the whole route, even if one of its two ports was bound: a route is offered complete or
// not at all. The owner gets no port for it, but the task still counts as done, so the enumeration
// can finish.
void tMediaChannel::FailPortTask(const tPortTaskPtr& task) {
    for (tTransportChannelPtr* c : {&task->rtp, &task->rtcp})
        if (*c) {
            // The map is keyed by raw address, so the key goes before the channel is released;
            // otherwise a later channel at the same address could be taken for this one.
            mBinding.erase(c->get());
            (*c)->SetClient(nullptr);
            (*c)->Close();
            c->reset();
        }
    tsSignMediaPort none;
    none.mediaType = mType;
    ReportReady(task, false, none);
}

// Describes an entry as a candidate for the peer. The candidate type follows from the layers
// present, with STUN asked first, so a channel that has both controls is listed as srflx. Without
// a separate RTCP channel the RTCP address stays at its default.
tsSignMediaPort tMediaChannel::LocalPort(const tEntry& entry) {
    tsSignMediaPort port;
    port.mediaType = mType;
    port.rtp = *entry.rtp->GetAddress();
    if (entry.rtcp) port.rtcp = *entry.rtcp->GetAddress();
    const char* type = entry.rtp->GetTransportControl(kControlStun)    ? "srflx"
                       : entry.rtp->GetTransportControl(kControlRelay) ? "relay"
                                                                       : "host";
    tsSignMediaPort::CopyText(port.candidateType, type);
    tsSignMediaPort::CopyText(port.protocol, entry.rtp->GetProtocolName());
    if (tiPingableChannelControl* ping = Ping(entry.rtp))
        ping->GetLocalUser(port.userName, sizeof port.userName, port.password, sizeof port.password);
    return port;
}

// Turns a bound task into an entry and moves the channels over: the task's pointers are cleared,
// so from here on the entry alone closes them.
void tMediaChannel::MakeEntry(const tPortTaskPtr& task) {
    auto entry = std::make_shared<tEntry>();
    entry->rtp = task->rtp;
    entry->rtcp = task->rtcp;
    for (tTransportChannelPtr* c : {&task->rtp, &task->rtcp})
        if (*c) {
            mBinding.erase(c->get());
            c->reset();
        }
    mEntries.push_back(entry);
    tsSignMediaPort port = LocalPort(*entry);
    std::vector<tsSignMediaPort> known = mRemote;
    // Candidates that arrived before this port was bound are matched now; later ones are matched
    // in TakeRemotePort. A pair therefore meets whichever side comes first.
    for (const tsSignMediaPort& r : known)
        if (SameNoCase(r.protocol, entry->rtp->GetProtocolName())) Match(r, entry, true);
    ReportReady(task, true, port);
}

void tMediaChannel::ReportReady(const tPortTaskPtr& task, bool ready, const tsSignMediaPort& port) {
    // The bookkeeping stays on the transport's thread; the owner hears the
    // outcome on its own.
    bool complete = false;
    // A null task, used for TCP clones, reports a port without affecting the enumeration. The done
    // flag lets a task count once: with three tasks, the reports of the first two leave complete
    // false and the third makes it true.
    if (task && !task->done) {
        task->done = true;
        complete = true;
        for (const tPortTaskPtr& t : mPortTasks) complete = complete && t->done;
    }
    OnOwner("tMediaReadyTask", [this, ready, port, complete] {
        tiMediaChannelOwner* owner = mOwner.load();
        if (!owner) return;
        // The port goes before the completion, so the owner has the last port in hand when it
        // hears that there are no more.
        if (ready) owner->OnMediaReady(tMediaChannelPtr(this), port);
        if (complete) owner->OnMediaEnumerationComplete(tMediaChannelPtr(this));
    });
}

// Gives the candidate to the ping layer of the entry's channels; a channel without that layer is
// left alone.
void tMediaChannel::Hand(const tsSignMediaPort& remote, const tEntryPtr& entry, bool rtcpToo) {
    if (tiPingableChannelControl* ping = Ping(entry->rtp)) {
        ping->SetIce(mIce);
        ping->AddRemotePort(remote);
    }
    if (!rtcpToo || !entry->rtcp) return;
    if (tiPingableChannelControl* ping = Ping(entry->rtcp)) {
        tsSignMediaPort copy = remote;
        // The RTCP channel gets the candidate with the RTCP address in the RTP field, so its ping
        // layer checks the peer's RTCP port just as the other checks the RTP port.
        copy.rtp = remote.rtcp;
        copy.rtcp = tsSockAddress();
        ping->SetIce(mIce);
        ping->AddRemotePort(copy);
    }
}

void tMediaChannel::MarkAccepted() {
    // Several paths lead here, namely a match without ICE, a chosen route and any incoming packet.
    // The exchange lets the first one through and turns the rest away.
    if (mAccepted.exchange(true)) return;
    OnOwner("tMediaAcceptedTask", [this] {
        if (tiMediaChannelOwner* owner = mOwner.load()) owner->OnMediaAccepted(tMediaChannelPtr(this));
        // The owner has started its stream: the records kept meanwhile go to it.
        OnTransport("tMediaChannelTask", [this] { HandOnEarly(); });
    });
}

namespace {
// A steady clock does not jump with the wall clock, which matters because tEarlyRecords subtracts
// these times unsigned.
uint64_t NowMs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}
}  // namespace

// True means the packet has been dealt with here, even if the full queue dropped it. Other packets
// than DTLS, and everything after HandOnEarly has run, get false and go straight to the owner.
bool tMediaChannel::KeepEarly(const void* data, unsigned long length, bool rtcp) {
    if (!tEarlyRecords::IsDtls(data, length)) return false;
    std::lock_guard<std::mutex> lock(mLock);
    if (mOwnerReady) return false;
    mEarly.Keep(NowMs(), data, length, rtcp);
    return true;
}

void tMediaChannel::HandOnEarly() {
    std::vector<tEarlyRecords::tRecord> records;
    uint64_t kept, dropped;
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (mOwnerReady) return;
        // The flag is set and the queue emptied under one lock, so no record can be put in
        // afterwards and be left behind.
        mOwnerReady = true;
        records = mEarly.Take(NowMs());
        kept = mEarly.Kept();
        dropped = mEarly.Dropped();
    }
    if (kept == 0) return;
    LC_TLOG(mLog, "Transport: tMediaChannel::HandOnEarly(): media channel [%p] hands on %u early DTLS records, %u dropped",
            (void*)this, unsigned(records.size()), unsigned(dropped));
    tiMediaChannelOwner* owner = mOwner.load();
    for (const tEarlyRecords::tRecord& r : records) {
        if (!owner) break;
        owner->OnMediaData(tMediaChannelPtr(this), r.bytes.data(), r.bytes.size(), r.rtcp);
        // Locked after the owner's call, not around it, so an owner that sends media from its
        // callback does not meet a held mLock.
        std::lock_guard<std::mutex> lock(mLock);
        mCounters.received += r.bytes.size();
    }
}

// With ICE a match proves nothing yet, and the choice is left to RunCheck or the first incoming
// packet. Without ICE the first matched entry becomes the sending route at once. Later matches
// leave the best RTP channel alone; those that come from a remote candidate can still supply an
// RTCP channel if there is none.
void tMediaChannel::Accept(const tEntryPtr& entry, bool fromPortTask) {
    if (mIce) return;
    MarkAccepted();
    std::lock_guard<std::mutex> lock(mLock);
    if (!mBestRtp) {
        mBestRtp = entry->rtp;
        if (fromPortTask) mBestRtcp = entry->rtcp;
    }
    if (!fromPortTask && !mBestRtcp) mBestRtcp = entry->rtcp;
}

// Adds an outgoing TCP connection to one peer address. It uses clones, so the bound entry stays
// free to take connections from the peer.
void tMediaChannel::ConnectTcpClone(const tsSignMediaPort& remote, const tEntryPtr& entry) {
    auto clone = std::make_shared<tEntry>();
    clone->tcpClone = true;
    clone->rtp = entry->rtp->Clone();
    if (entry->rtcp) clone->rtcp = entry->rtcp->Clone();
    if (!clone->rtp) return;
    clone->rtp->SetClient(this);
    if (clone->rtcp) clone->rtcp->SetClient(this);
    // Listed before Connect, so that a report about the connection finds its entry in
    // OnTransportConnect. If connecting fails, the entry is taken out again and its destructor
    // closes both channels.
    mEntries.push_back(clone);
    bool ok = clone->rtp->Connect(remote.rtp) && (!clone->rtcp || clone->rtcp->Connect(remote.rtcp));
    if (!ok) {
        LC_TLOG(mLog, "Transport: tAcceptRemotePortTask::OnTask(): media channel [%p] failed to connect tcp rtp clone to address %s",
                (void*)this, remote.rtp.toString().c_str());
        mEntries.erase(std::remove(mEntries.begin(), mEntries.end(), clone), mEntries.end());
        return;
    }
    Hand(remote, clone, true);
    Accept(clone, false);
}

// Other protocols than TCP use the entry as it is. For TCP, a freshly bound port both waits for
// the peer and dials out through a clone.
void tMediaChannel::Match(const tsSignMediaPort& remote, const tEntryPtr& entry, bool fromPortTask) {
    bool tcp = SameNoCase(remote.protocol, "Tcp");
    if (!tcp) {
        Hand(remote, entry, true);
        Accept(entry, fromPortTask);
        return;
    }
    // A clone is tied to the peer address it dialled, so it is not paired with further candidates.
    if (entry->tcpClone) return;
    if (fromPortTask) {
        Hand(remote, entry, true);
        Accept(entry, true);
        ConnectTcpClone(remote, entry);
        return;
    }
    // The peer may have connected to this port already, in which case that connection is used
    // instead of dialling a second one. RTCP is handed on when its own connection is found as
    // well.
    if (entry->rtp->CheckConnection(remote.rtp)) {
        Hand(remote, entry, false);
        Accept(entry, false);
        if (entry->rtcp && entry->rtcp->CheckConnection(remote.rtcp)) Hand(remote, entry, true);
        return;
    }
    ConnectTcpClone(remote, entry);
}

bool tMediaChannel::AcceptRemotePort(const tsSignMediaPort& port) {
    // The task runs after this call has returned, so it takes its own copy and does not depend on
    // the caller's object.
    tsSignMediaPort copy = port;
    OnTransport("tAcceptRemotePortTask", [this, copy] { TakeRemotePort(copy); });
    return true;
}

void tMediaChannel::TakeRemotePort(const tsSignMediaPort& remote) {
    // A repeat is recognised by RTP address and protocol alone. One that differs just in other
    // fields is ignored too, and does not restart the checks.
    for (const tsSignMediaPort& r : mRemote)
        if (r.rtp == remote.rtp && SameNoCase(r.protocol, remote.protocol)) return;
    mRemote.push_back(remote);
    // Iterates over a copy because Match may add a TCP clone to mEntries or remove one, which
    // would invalidate the iterators.
    std::vector<tEntryPtr> entries = mEntries;
    for (const tEntryPtr& e : entries)
        if (SameNoCase(e->rtp->GetProtocolName(), remote.protocol)) Match(remote, e, false);
    // Starts a new chain of checks and ends the old one: if a timer of generation 1 is pending
    // when a second candidate makes it 2, that timer finds the mismatch in RunCheck and does not
    // renew itself. The budget of quick checks is refilled as well.
    unsigned generation = ++mCheckGeneration;
    mQuickChecks = kQuickChecks;
    Timer(kQuickCheckMs, [this, generation] { RunCheck(generation); });
}

unsigned tMediaChannel::NextCheckMs() {
    // Until a route is chosen the checks are looked at often, so media can
    // flow as soon as the first pair answers; then once a second.
    bool chosen;
    {
        std::lock_guard<std::mutex> lock(mLock);
        chosen = mBestRtp != nullptr;
    }
    // The quick checks are limited in number: once the budget is spent the pace drops to one
    // second, even with no route chosen.
    if (chosen || !mQuickChecks) return 1000;
    --mQuickChecks;
    return kQuickCheckMs;
}

void tMediaChannel::SetBest(const tTransportChannelPtr& rtp, const tTransportChannelPtr& rtcp) {
    std::lock_guard<std::mutex> lock(mLock);
    mBestRtp = rtp;
    mBestRtcp = rtcp;
}

void tMediaChannel::ReportRoute(const tTransportChannelPtr& channel) {
    if (!mNotify) return;
    // The name is looked up now, on the transport's thread; by the time the owner's task runs the
    // channel may have closed.
    std::string route = channel ? RouteName(channel) : std::string();
    OnOwner("tTransportRouteTask", [this, route] {
        if (mNotify) mNotify->OnMediaTransportRoute(this, route.c_str());
    });
}

// Picks the entry to send over and schedules the next look. If no entry is writable, the present
// choice is left as it is.
void tMediaChannel::RunCheck(unsigned generation) {
    if (generation != mCheckGeneration) return;
    tTransportChannelPtr best;
    {
        std::lock_guard<std::mutex> lock(mLock);
        best = mBestRtp;
    }
    tEntryPtr choice;
    size_t choiceIndex = 0;
    uint32_t choiceRtt = 0xFFFFFFFFu;
    bool nominated = false;
    // First finds the route in use, so the second loop compares against it and does not switch
    // without cause. If that route is no longer writable, choice stays null and the first writable
    // entry takes its place.
    for (size_t i = 0; i < mEntries.size(); ++i) {
        const tEntryPtr& e = mEntries[i];
        tiPingableChannelControl* ping = Ping(e->rtp);
        if (e->rtp == best && ping && ping->IsWritable()) {
            choice = e;
            choiceIndex = i;
            choiceRtt = ping->GetRtt();
        }
    }
    for (size_t i = 0; i < mEntries.size(); ++i) {
        const tEntryPtr& e = mEntries[i];
        tiPingableChannelControl* ping = Ping(e->rtp);
        if (!ping || !ping->IsWritable()) continue;
        uint32_t rtt = ping->GetRtt();
        // A pair marked for use wins over any round-trip time and ends the search.
        if (ping->HasUseFlag()) {
            choice = e;
            nominated = true;
            break;
        }
        // An earlier entry wins with an equal or lower time, a later one only if it is more than
        // 200 ms faster. Say the choice is entry 1 at 300 ms: entry 0 at 300 ms replaces it, entry
        // 2 at 100 ms does not, since 300 is not below 300, but at 99 ms it would.
        if (!choice || (i < choiceIndex && rtt <= choiceRtt) || rtt + 200 < choiceRtt) {
            choice = e;
            choiceIndex = i;
            choiceRtt = rtt;
        }
    }
    if (!choice || choice->rtp == best) {
        Timer(NextCheckMs(), [this, generation] { RunCheck(generation); });
        return;
    }
    LC_TLOG(mLog,
            "Transport: tMediaActivityTask::OnTask(): media channel [%p] selected best rtp transport [%p], route %s, port %s, rtt %u",
            (void*)this, (void*)choice->rtp.get(), RouteName(choice->rtp).c_str(),
            choice->rtp->GetAddress()->toString().c_str(), unsigned(Ping(choice->rtp) ? Ping(choice->rtp)->GetRtt() : 0xFFFFFFFFu));
    SetBest(choice->rtp, choice->rtcp);
    MarkAccepted();
    ReportRoute(choice->rtp);
    // Switching to a nominated pair ends this chain of checks; the next new remote candidate
    // starts another.
    if (!nominated) Timer(1000, [this, generation] { RunCheck(generation); });
}

bool tMediaChannel::SendMedia(const char* data, unsigned long length, bool rtcp) {
    tTransportChannelPtr channel;
    {
        std::lock_guard<std::mutex> lock(mLock);
        // Without a separate RTCP port, RTCP shares the RTP channel.
        channel = (rtcp && mSeparateRtcp) ? mBestRtcp : mBestRtp;
        if (!channel) {
            mCounters.skipped += length;
            return false;
        }
    }
    // Sent outside the lock, on a reference of its own, so a change of route meanwhile does not
    // pull the channel away. The counters add up bytes, not packets.
    bool ok = channel->Send(tsSockAddress(), data, length);
    std::lock_guard<std::mutex> lock(mLock);
    (ok ? mCounters.sent : mCounters.skipped) += length;
    return ok;
}

void tMediaChannel::Freeze(bool freeze) {
    // Setting the value it already has posts no task.
    if (mFrozen.exchange(freeze) == freeze) return;
    OnTransport("tFreezeTask", [this, freeze] {
        for (const tEntryPtr& e : mEntries)
            for (const tTransportChannelPtr* c : {&e->rtp, &e->rtcp})
                if (tiPingableChannelControl* ping = Ping(*c)) ping->Freeze(freeze);
    });
}

uint32_t tMediaChannel::GetRtt() {
    tTransportChannelPtr best = GetTransportChannel();
    tiPingableChannelControl* ping = Ping(best);
    return ping ? ping->GetRtt() : 0xFFFFFFFFu;
}

tTransportChannelPtr tMediaChannel::GetTransportChannel() {
    std::lock_guard<std::mutex> lock(mLock);
    return mBestRtp;
}

// A snapshot taken under one lock. Sent, skipped and received are in bytes, while the early
// figures count records.
tMediaChannel::tCounters tMediaChannel::Counters() {
    std::lock_guard<std::mutex> lock(mLock);
    tCounters c = mCounters;
    c.early = mEarly.Kept();
    c.earlyDropped = mEarly.Dropped();
    return c;
}

// Tells RTP from RTCP by the channel the packet came in on, not by its content.
void tMediaChannel::OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from, const void* data,
                                    unsigned long length) {
    (void)from;
    bool rtcp = false;
    tTransportChannelPtr selected;
    for (const tEntryPtr& e : mEntries) {
        if (e->rtp == channel) {
            std::lock_guard<std::mutex> lock(mLock);
            // Media can arrive before a check has chosen a route. The channel it came in on is
            // then used for sending, until RunCheck finds a better one.
            if (!mBestRtp) {
                mBestRtp = channel;
                selected = channel;
            }
            mLastRtp = channel;
            break;
        }
        if (e->rtcp && e->rtcp == channel) {
            std::lock_guard<std::mutex> lock(mLock);
            if (!mBestRtcp) mBestRtcp = channel;
            mLastRtcp = channel;
            rtcp = true;
            break;
        }
    }
    // Logged and reported after mLock is released, since these calls go into other objects.
    if (selected) {
        LC_TLOG(mLog,
                "Transport: tMediaChannel::OnTransportRead(): media channel [%p] selected best rtp transport [%p], route %s, port %s, rtt %u",
                (void*)this, (void*)selected.get(), RouteName(selected).c_str(), selected->GetAddress()->toString().c_str(),
                unsigned(Ping(selected) ? Ping(selected)->GetRtt() : 0xFFFFFFFFu));
        ReportRoute(selected);
    }
    // Comes before the early-record test, so even a packet that is set aside prompts the owner to
    // start the stream that will take it.
    MarkAccepted();
    if (KeepEarly(data, length, rtcp)) return;
    tiMediaChannelOwner* owner = mOwner.load();
    if (length && owner) {
        owner->OnMediaData(tMediaChannelPtr(this), static_cast<const char*>(data), length, rtcp);
        std::lock_guard<std::mutex> lock(mLock);
        mCounters.received += length;
    }
}

// Handles a channel in two stages: while it is in mBinding its reports drive the port task, and
// afterwards they concern the entry it belongs to.
void tMediaChannel::OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address, teConnState state) {
    auto binding = mBinding.find(channel.get());
    if (binding != mBinding.end()) {
        // Copied out of the map, because FailPortTask and MakeEntry erase the element that binding
        // points to.
        tPortTaskPtr task = binding->second;
        bool isRtp = channel == task->rtp;
        if (state == CS_CLOSED) {
            LC_TLOG(mLog, "Transport: tCreateNewPortTask::OnTransportConnect(): media channel [%p] failed to bind rtp/rtcp port num %d",
                    (void*)this, int(mPreferredPort));
            FailPortTask(task);
            return;
        }
        if (state != CS_BOUND) return;
        LC_TLOG(mLog, "Transport: tCreateNewPortTask::OnTransportConnect(): media channel [%p] binded %s port %s",
                (void*)this, isRtp ? "rtp" : "rtcp", channel->GetAddress()->toString().c_str());
        (isRtp ? task->rtpBound : task->rtcpBound) = true;
        // With separate RTCP, the first bound report sets one flag and waits; the second completes
        // the pair and makes the entry. Without it, the RTP report is enough.
        if (task->rtpBound && (!mSeparateRtcp || task->rtcpBound)) MakeEntry(task);
        return;
    }
    for (size_t i = 0; i < mEntries.size(); ++i) {
        tEntryPtr e = mEntries[i];
        if (e->rtp != channel && e->rtcp != channel) continue;
        // No address means the channel itself closed and its entry goes. A close that names an
        // address concerns one peer, and the entry remains.
        if (state == CS_CLOSED && !address) {
            mEntries.erase(mEntries.begin() + long(i));
            bool wasBest;
            {
                std::lock_guard<std::mutex> lock(mLock);
                wasBest = (mBestRtp && mBestRtp == channel) || (mBestRtcp && mBestRtcp == channel);
                // Both are cleared even if one channel closed, since its partner leaves with the
                // same entry. SendMedia then skips data until a route is chosen again.
                if (wasBest) mBestRtp.reset(), mBestRtcp.reset();
            }
            if (wasBest && mNotify) ReportRoute(nullptr);
            return;
        }
        // A clone is reported once, when its last channel connects: RTCP if it has one, otherwise
        // RTP. This relies on RTCP being the one that was dialled second.
        bool last = e->rtcp ? channel == e->rtcp : channel == e->rtp;
        if (state == CS_CONNECTED && e->tcpClone && last) {
            tsSignMediaPort port = LocalPort(*e);
            ReportReady(nullptr, true, port);
        }
        return;
    }
}

// The task manager given here is the one the owner's reports run on; with null they run on the
// transport's own.
tMediaChannelPtr tTransportManager::CreateMediaChannel(tiTaskManager* taskManager, teSignMediaType type,
                                                       unsigned short preferredPort, bool separateRtcp, bool ice) {
    return tMediaChannelPtr(new tMediaChannel(this, taskManager, type, preferredPort, separateRtcp, ice));
}

}  // namespace Norvan
