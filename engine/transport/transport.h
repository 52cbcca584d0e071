#pragma once

// The transport object: keeps string parameters, registers the channel
// factories once when it starts, and builds channel stacks from route
// strings such as "Tcp-Tls" (lowest layer first).

#include "engine/base/export.h"
#include "engine/base/kelvo.h"
#include "engine/base/norvan_log.h"
#include "engine/transport/crypt_settings.h"
#include "engine/transport/transport_channel.h"

namespace Norvan {

class tiTransportManager;
typedef kelvo::intrusive_ptr<tiTransportManager> tTransportManagerPtr;

class tiTransport {
public:
    // False for an unknown key, a refused value, or (but for "stun.servers")
    // once the transport has started.
    virtual bool SetParam(const char* key, const char* value) = 0;
    // False when the value does not fit the buffer with its terminating zero.
    virtual bool GetParam(const char* key, char* buffer, unsigned long size) = 0;
    // The top channel of a new stack, or null (unknown name).
    virtual tTransportChannelPtr CreateChannel(const char* route) = 0;
    // Added before the start, a factory wins over every built-in one.
    virtual bool AddCustomFactory(tTransportFactoryPtr factory) = 0;
    virtual tTransportManagerPtr CreateTransportManager() = 0;
    virtual tiTaskManager* GetTaskManager() = 0;
    virtual void SetTunnelBufferSizeOption(int size) = 0;
    virtual int GetTunnelBufferSizeOption() = 0;
    virtual void SetCryptCallbacks(const tsCustomCryptSettings& settings) = 0;
    virtual ~tiTransport() = default;
    virtual void AddRef() = 0;
    virtual void Release() = 0;
};

typedef kelvo::intrusive_ptr<tiTransport> tTransportPtr;

// A transport whose channels run on `taskManager` and report route choices
// to `notify` (may be null). Nothing is registered or opened yet.
LC_EXPORT tTransportPtr CreateNorvanTransport(tiTaskManager* taskManager, kelvo::intrusive_ptr<tNorvanLog> log,
                                              tiTransportNotify* notify);

}  // namespace Norvan
