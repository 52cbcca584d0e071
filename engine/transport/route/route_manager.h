#pragma once

// The route manager: an ordered list of route strings for one purpose, and
// the serial and parallel channels made over it.

#include "engine/base/containers/cluster.h"
#include "engine/transport/media/media_channel.h"
#include "engine/transport/ref_counted.h"
#include "engine/transport/transport.h"
#include "engine/transport/route/transport_log.h"

namespace Norvan {

// Also the maker of media channels over its routes.
class tiTransportManager : public tiMediaTransportFactory {
public:
    // Appends the ";"-separated routes, skipping those already listed (any
    // case); always true.
    virtual bool AddRoute(const char* routes) = 0;
    virtual bool ClearRoutes() = 0;
    virtual unsigned GetRoutesCount() = 0;
    // "INVALID ROUTE" for an index past the end.
    virtual const char* GetRouteName(unsigned index) = 0;
    virtual tiTaskManager* GetTaskManager() = 0;
    virtual tTransportPtr GetTransport() = 0;
    // A new stack of route `index`, or null.
    virtual tTransportChannelPtr CreateChannel(unsigned index) = 0;
    // Uses one route at a time, moving on when asked (TryNextRoute).
    virtual tTransportChannelPtr CreateSerialChannel() = 0;
    // Races every route and keeps the first that binds or connects.
    virtual tTransportChannelPtr CreateParallelChannel() = 0;
    virtual void LogConnection(unsigned index, teConnState state, const tsSockAddress* address) = 0;
    virtual bool GetUserName(char* buffer, unsigned long size) = 0;
    virtual bool GetUserPasswd(char* buffer, unsigned long size) = 0;
    ~tiTransportManager() override = default;
    void AddRef() override = 0;
    void Release() override = 0;
};

class tTransportManager : public tRefCounted<tiTransportManager> {
public:
    tTransportManager(tTransportPtr transport, tLogPtr log, tiTransportNotify* notify);
    ~tTransportManager() override;

    bool AddRoute(const char* routes) override;
    bool ClearRoutes() override;
    unsigned GetRoutesCount() override;
    const char* GetRouteName(unsigned index) override;
    tiTaskManager* GetTaskManager() override;
    tTransportPtr GetTransport() override { return mTransport; }
    tTransportChannelPtr CreateChannel(unsigned index) override;
    tTransportChannelPtr CreateSerialChannel() override;
    tTransportChannelPtr CreateParallelChannel() override;
    void LogConnection(unsigned index, teConnState state, const tsSockAddress* address) override;
    bool GetUserName(char* buffer, unsigned long size) override;
    bool GetUserPasswd(char* buffer, unsigned long size) override;
    tMediaChannelPtr CreateMediaChannel(tiTaskManager* taskManager, teSignMediaType type,
                                        unsigned short preferredPort, bool separateRtcp, bool ice) override;

    tiTransportNotify* Notify() const { return mNotify; }
    const tLogPtr& Log() const { return mLog; }

private:
    void AddOne(const char* route);

    tTransportPtr mTransport;
    tLogPtr mLog;
    tiTransportNotify* mNotify;
    tCluster<const char*, 256, 1> mRoutes;
    kelvo::mutex mLock;
};

typedef kelvo::intrusive_ptr<tTransportManager> tTransportManagerImplPtr;

}  // namespace Norvan
