#pragma once

// "Ping": the top layer of media routes. Serves several calls at once:
// answers the peers' checks and role conflicts, hands answers to the checks
// of the right call, delivers media only from ports of a call, and sends a
// call's media to its best port.

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/transport/ice/connectivity_check.h"
#include "engine/transport/ice/ping_control.h"
#include "engine/transport/layers/layer_channel.h"
#include "engine/transport/route/transport_log.h"

namespace Norvan {
namespace Pings {

class tPingableFactory;

class tPingableChannel : public tLayerChannel, public tiPingableChannelControl {
public:
    tPingableChannel(tPingableFactory* factory, tTransportChannelPtr lower);
    ~tPingableChannel() override;

    tTransportChannelPtr Clone() override;
    bool Connect(const tsSockAddress& to) override;
    bool CheckConnection(const tsSockAddress& to) override;
    bool Send(const tsSockAddress& to, const void* data, unsigned long length) override;
    bool Close() override;
    bool CloseConnection(const tsSockAddress& to) override;
    void* GetTransportControl(int id) override;

    bool AddRemotePort(const tsSignMediaPort& port) override;
    bool RemoveRemotePort(const tsSignMediaPort& port) override;
    bool SetLocalUser(const char* user, const char* password) override;
    bool GetLocalUser(char* user, unsigned long userSize, char* password, unsigned long passwordSize) override;
    bool IsWritable() override;
    uint32_t GetRtt() override;
    void SetCall(uint64_t call) override { mSelected = call; }
    uint64_t GetCall() override { return mCurrent; }
    void RemoveCall(uint64_t call) override;
    void Freeze(bool freeze) override;
    bool IsFreezed() override;
    void SetIce(bool ice) override;
    bool GetIce() override;
    bool HasUseFlag() override;

    void SetRemovedPort(const tsSockAddress& address);
    bool IsRemovedPort(const tsSockAddress& address) const;

    // For the calls.
    const tTransportChannelPtr& Lower() const { return mLower; }
    const tsPingableTransportSetting& Settings() const { return mSettings; }
    const tLogPtr& Log() const { return mLog; }
    void ScheduleCall(tCall* call, unsigned ms);
    void CancelCall(tCall* call) { RemoveTimers(call); }
    void ScheduleRequest(Stun::StunRequestManager* requests, const std::string& id, unsigned ms);

    // Counts of what was refused, for diagnosis.
    struct tCounters {
        unsigned unknownUser = 0, badIntegrity = 0, badFingerprint = 0, unknownSource = 0, roleConflicts = 0,
                 droppedMedia = 0, uncheckedMedia = 0, keptEarly = 0;
    };
    tCounters Counters() const {
        kelvo::scoped_lock lock(mLock);
        return mCounters;
    }

private:
    void OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from, const void* data,
                         unsigned long length) override;
    void OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address,
                            teConnState state) override;

    std::shared_ptr<tCall> SelectedCall(bool make);
    bool IsTcp();
    bool IsUdp();
    void OnBindingRequest(const tsSockAddress& from, const Stun::StunMessage& request);
    void OnBindingAnswer(const tsSockAddress& from, const Stun::StunMessage& answer);
    // The calls that take a media packet, and the port address each sees.
    struct tDelivery {
        uint64_t call;
        tsSockAddress address;
    };
    std::vector<tDelivery> OnMedia(const tsSockAddress& from, const void* data, unsigned long length, bool retried);
    bool CheckSendRoleConflict(const tsSockAddress& source, const Stun::StunMessage& request, const std::string& key);
    void SendMessage(const tsSockAddress& to, const Stun::StunMessage& message);
    bool AddPort(const tsSignMediaPort& record);
    std::vector<tDelivery> HandleConnect(const tsSockAddress& address, teConnState state, bool retried);
    // DTLS records from an address the answer has not given and no check
    // has proved yet (the peer's handshake may start before the answer
    // reaches us): a few are kept for a short time and delivered once that
    // address is added or proved. Another host's or process's records never
    // reach a handshake.
    struct tEarlyRecord {
        tsSockAddress from;
        std::string bytes;
        uint64_t atMs = 0;
    };
    enum { kMaxEarlyRecords = 8, kMaxEarlyAgeMs = 2000 };
    bool KeepEarly(const tsSockAddress& from, const void* data, unsigned long length);
    void DeliverEarly(const tsSockAddress& port);
    // A call has a port at exactly this address that may carry DTLS.
    bool ProvenAt(const tsSockAddress& address) const;
    void Deliver(const tsSockAddress& from, const void* data, unsigned long length);
    std::vector<tEarlyRecord> mEarly;

    kelvo::intrusive_ptr<tPingableFactory> mFactory;
    tLogPtr mLog;
    tsPingableTransportSetting mSettings;
    // Guards the calls with their ports and checks, the peer and removed
    // sets and the counters: media threads send and ask for the round-trip
    // time while the transport thread checks and moves the best port. It is
    // never held while the layer calls its client or sends media below.
    mutable kelvo::mutex mLock;
    std::map<uint64_t, std::shared_ptr<tCall>> mCalls;
    std::atomic<uint64_t> mSelected{0};
    std::atomic<uint64_t> mCurrent{0};
    std::set<tsSockAddress> mTcpPeers;
    std::set<tsSockAddress> mRemoved;
    tCounters mCounters;
};

class tPingableFactory : public tAutoTransportFactory {
public:
    tPingableFactory(tiTaskManager* taskManager, const tsPingableTransportSetting& settings, tLogPtr log)
        : mTaskManager(taskManager), mSettings(settings), mLog(std::move(log)) {}
    tTransportChannelPtr CreateChannel(const char* protocol, tTransportChannelPtr lower) override;
    tiTaskManager* TaskManager() const { return mTaskManager; }
    const tsPingableTransportSetting& Settings() const { return mSettings; }
    const tLogPtr& Log() const { return mLog; }

private:
    tiTaskManager* mTaskManager;
    tsPingableTransportSetting mSettings;
    tLogPtr mLog;
};

}  // namespace Pings

tTransportFactoryPtr CreatePingableTransportFactory(tiTaskManager* taskManager, const tsPingableTransportSetting* settings,
                                                    tLogPtr log);

}  // namespace Norvan
