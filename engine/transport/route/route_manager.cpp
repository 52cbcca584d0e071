/*
 * Keeps a locked list of route strings and turns an index into that list into a channel. Routes
 * arrive as one semicolon-separated text and are stored as heap copies that the list owns until it
 * is cleared. Single channels are made by the transport from the route's text, while serial and
 * parallel channels are given the manager itself to work with.
 */
#include "engine/transport/route/route_manager.h"

#include <cstring>
#include <string>
#include <strings.h>

#include "engine/transport/layers/parallel_channel.h"
#include "engine/transport/layers/serial_channel.h"

namespace Norvan {

namespace {
const char kInvalidRoute[] = "INVALID ROUTE";
}

tTransportManager::tTransportManager(tTransportPtr transport, tLogPtr log, tiTransportNotify* notify)
    : mTransport(std::move(transport)), mLog(std::move(log)), mNotify(notify) {}

tTransportManager::~tTransportManager() { ClearRoutes(); }

// The caller holds mLock. The first spelling of a route is the one kept.
void tTransportManager::AddOne(const char* route) {
    for (uint32_t i = 0; i < mRoutes.Size(); ++i) {
        if (strcasecmp(mRoutes[i], route) == 0) {
            LC_TLOG(mLog, "Transport: Route %s already exists, skip", route);
            return;
        }
    }
    mRoutes.PushBack(strdup(route));
}

bool tTransportManager::AddRoute(const char* routes) {
    if (!routes) return true;
    kelvo::scoped_lock lock(mLock);
    std::string text(routes);
    size_t start = 0;
    // "tcp;UDP;udp" is cut at 3 and 7 and lists tcp and UDP, the last being a repeat. A closing
    // ';' adds nothing, since start then equals the size.
    while (start < text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        AddOne(text.substr(start, end - start).c_str());
        start = end + 1;
    }
    return true;
}

bool tTransportManager::ClearRoutes() {
    kelvo::scoped_lock lock(mLock);
    // The strings come from strdup, so they go back through free before the pointers are dropped.
    for (uint32_t i = 0; i < mRoutes.Size(); ++i) std::free(const_cast<char*>(mRoutes[i]));
    mRoutes.Clear();
    return true;
}

unsigned tTransportManager::GetRoutesCount() {
    kelvo::scoped_lock lock(mLock);
    return mRoutes.Size();
}

// The pointer is the list's own string, good until ClearRoutes or the destructor frees it.
const char* tTransportManager::GetRouteName(unsigned index) {
    kelvo::scoped_lock lock(mLock);
    return index < mRoutes.Size() ? mRoutes[index] : kInvalidRoute;
}

tiTaskManager* tTransportManager::GetTaskManager() { return mTransport->GetTaskManager(); }

tTransportChannelPtr tTransportManager::CreateChannel(unsigned index) {
    std::string route;
    {
        kelvo::scoped_lock lock(mLock);
        if (index >= mRoutes.Size()) {
            LC_TLOG(mLog, "Transport: Route %d not found", int(index));
            return nullptr;
        }
        // Copied under the lock, so that the transport can be called without it while another
        // thread clears the list.
        route = mRoutes[index];
    }
    return mTransport->CreateChannel(route.c_str());
}

tTransportChannelPtr tTransportManager::CreateSerialChannel() {
    return tTransportChannelPtr(new tManagedChannel(this));
}

tTransportChannelPtr tTransportManager::CreateParallelChannel() {
    return tTransportChannelPtr(new tParallelChannel(this));
}

// States other than bound, connected and closed log nothing, and neither does an index past the
// end.
void tTransportManager::LogConnection(unsigned index, teConnState state, const tsSockAddress* address) {
    (void)address;
    kelvo::scoped_lock lock(mLock);
    if (index >= mRoutes.Size()) return;
    const char* route = mRoutes[index];
    if (state == CS_BOUND)
        LC_TLOG(mLog, "Transport: connection binded by route [%s]\n", route);
    else if (state == CS_CONNECTED)
        LC_TLOG(mLog, "Transport: connected by route [%s]\n", route);
    else if (state == CS_CLOSED)
        LC_TLOG(mLog, "Transport: connection [%s] closed\n", route);
}

bool tTransportManager::GetUserName(char* buffer, unsigned long size) {
    return mTransport->GetParam("proxy.username", buffer, size);
}

bool tTransportManager::GetUserPasswd(char* buffer, unsigned long size) {
    return mTransport->GetParam("proxy.password", buffer, size);
}


}  // namespace Norvan
