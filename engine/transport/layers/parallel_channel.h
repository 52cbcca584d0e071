/*
 * Sits between a user and several channels at once: to the user it is one transport channel, and
 * to the channels below it is their client. Calls go down through the public methods, and reports
 * come back through the two private callbacks, which take the reporting channel as their first
 * argument. Candidates, the winner and the connection state are held side by side, next to the
 * mutex mLock.
 */
#pragma once

// Parallel route channel: binds or connects every route of its route
// manager at once and keeps the first that succeeds.

#include <vector>

#include "engine/transport/layers/auto_channel.h"
#include "engine/transport/route/route_manager.h"

namespace Norvan {

class tParallelChannel : public tAutoTransportChannel, public tiTransportClient {
public:
    explicit tParallelChannel(tTransportManager* manager);
    ~tParallelChannel() override;

    tTransportChannelPtr Clone() override;
    bool Bind(int port) override;
    bool Connect(const tsSockAddress& to) override;
    bool CheckConnection(const tsSockAddress& to) override;
    bool Send(const tsSockAddress& to, const void* data, unsigned long length) override;
    bool Close() override;
    bool CloseConnection(const tsSockAddress& to) override;
    // The routes are started together, so there is no later one to move to. A caller that loops
    // until this returns false ends after one pass.
    bool TryNextRoute() override { return false; }
    // 'TNTF' answers the notify interface.
    void* GetTransportControl(int id) override;
    const tsSockAddress* GetAddress() override;
    const char* GetProtocolName() override;

    teConnState State();
    unsigned CandidateCount();

private:
    void OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from, const void* data,
                         unsigned long length) override;
    void OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address,
                            teConnState state) override;

    bool Start(int port, const tsSockAddress* to);
    tTransportChannelPtr Winner();
    void DropAllLocked();

    tTransportManagerImplPtr mManager;
    tLogPtr mLog;
    tiTransportNotify* mNotify;
    std::vector<tTransportChannelPtr> mCandidates;
    tTransportChannelPtr mSource;
    tTransportChannelPtr mWinner;
    teConnState mState = CS_CLOSED;
    kelvo::mutex mLock;
};

}  // namespace Norvan
