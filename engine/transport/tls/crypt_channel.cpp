#include "engine/transport/tls/crypt_channel.h"

namespace Norvan {
namespace Crypts {

tCryptChannel::tCryptChannel(tiTaskManager* taskManager, tTransportChannelPtr lower, tLogPtr log,
                             const tsCustomCryptSettings& settings)
    : tLayerChannel(taskManager, std::move(lower)), mLog(std::move(log)), mSettings(settings) {}

tTransportChannelPtr tCryptChannel::Clone() {
    tTransportChannelPtr lower = mLower->Clone();
    if (!lower) return nullptr;
    auto* copy = new tCryptChannel(mTaskManager, lower, mLog, mSettings);
    copy->SetClient(GetClient());
    return tTransportChannelPtr(copy);
}

// The output pair lives on the stack of each call, so sends from a media
// thread and reads on the transport's thread never share it.
bool tCryptChannel::Send(const tsSockAddress& to, const void* data, unsigned long length) {
    if (!mSettings.send) return false;
    const unsigned char* out = nullptr;
    unsigned long outLength = 0;
    if (!mSettings.send(this, mLower.get(), kMaxPacket, static_cast<const unsigned char*>(data), length, &out,
                        &outLength)) {
        LC_TLOG(mLog, "Transport: mpCryptCallback returned false\n");
        return false;
    }
    return mLower->Send(to, out, outLength);
}

void tCryptChannel::OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from, const void* data,
                                    unsigned long length) {
    tTransportChannelPtr self(this);
    if (!mSettings.receive) return;
    const unsigned char* out = nullptr;
    unsigned long outLength = 0;
    if (!mSettings.receive(this, channel.get(), kMaxPacket, static_cast<const unsigned char*>(data), length, &out,
                           &outLength)) {
        LC_TLOG(mLog, "Transport: mpCryptCallback returned false\n");
        return;
    }
    static const unsigned char kEmpty = 0;
    ReadNotify(from, outLength ? out : &kEmpty, outLength);
}

tTransportChannelPtr tCryptFactory::CreateChannel(const char* protocol, tTransportChannelPtr lower) {
    if (!mTaskManager || !lower || !SameProtocol(protocol, "Crypt")) return nullptr;
    return tTransportChannelPtr(new tCryptChannel(mTaskManager, lower, mLog, mSettings));
}

}  // namespace Crypts

tTransportFactoryPtr CreateCryptTransportFactory(tiTaskManager* taskManager, const tsCustomCryptSettings& settings,
                                                 tLogPtr log) {
    return tTransportFactoryPtr(new Crypts::tCryptFactory(taskManager, settings, std::move(log)));
}

}  // namespace Norvan
