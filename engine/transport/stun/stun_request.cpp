#include "engine/transport/stun/stun_request.h"

#include <cstring>

namespace Norvan {
namespace Stun {

namespace {

std::string NewTransactionId() {
    std::string id = CreateRandomString(16);
    std::memcpy(&id[0], szStunMagicCookie, 4);
    return id;
}

std::string Printable(const std::string& id) {
    std::string out;
    for (char c : id) out += (c >= 0x20 && c < 0x7F) ? c : '.';
    return out;
}

}  // namespace

StunRequest::StunRequest(tiTaskManager* taskManager, const tsSockAddress& destination)
    : tiTask("StunRequest"), mTaskManager(taskManager), mDestination(destination), mId(NewTransactionId()) {}

StunRequest::~StunRequest() {
    if (mTaskManager)
        while (mTaskManager->RemoveTask(this) == eTaskOk) {
        }
}

unsigned StunRequest::GetNextDelay() {
    unsigned delay = mCount < 4 ? 100u << mCount : 1600u;
    if (++mCount >= 9) mGiveUp = true;
    return delay;
}

void StunRequest::OnTask() {
    if (!mMessage) {
        mMessage = std::make_unique<StunMessage>();
        mMessage->SetTransactionID(mId);
        Prepare(mMessage.get());
    }
    if (mGiveUp) {
        StunRequestManager* manager = mManager;
        // Out of the manager first: the time-out may clear it.
        if (manager) manager->Remove(this);
        OnTimeout();
        delete this;
        return;
    }
    mLastSent = Time();
    ByteBuffer bytes;
    mMessage->Write(&bytes);
    if (mManager) mManager->SendPacket(mDestination, bytes.Data(), bytes.Length());
    unsigned delay = GetNextDelay();
    if (mManager)
        mManager->Schedule(this, delay);
    else if (mTaskManager)
        mTaskManager->AddTask(this, delay, false);
}

StunRequestManager::StunRequestManager(tTransportChannelPtr channel, tiTaskManager* taskManager, tLogPtr log)
    : mChannel(std::move(channel)), mTaskManager(taskManager), mLog(std::move(log)) {}

StunRequestManager::~StunRequestManager() { Clear(); }

void StunRequestManager::Send(StunRequest* request) {
    if (!request) return;
    request->mManager = this;
    auto it = mRequests.find(request->mId);
    if (it != mRequests.end() && it->second != request) delete it->second;
    mRequests[request->mId] = request;
    request->OnTask();
}

bool StunRequestManager::CheckResponse(const void* bytes, size_t count) {
    if (count < 20) return false;
    std::string id(static_cast<const char*>(bytes) + 4, 16);
    if (mRequests.find(id) == mRequests.end()) return false;
    StunMessage message;
    ByteBuffer buffer(bytes, count);
    // A fingerprint that does not match marks bytes that only look like an
    // answer: they are not ours.
    if (!message.Read(&buffer) || !message.ValidateFingerprint()) return false;
    CheckResponse(message);
    return true;
}

bool StunRequestManager::CheckResponse(const StunMessage& message, const tsSockAddress* from) {
    auto it = mRequests.find(message.TransactionID());
    if (it == mRequests.end()) {
        LC_TLOG(mLog, "Transport: Pings::StunRequestManager: Received response, but request has not found, type: %d, id: %s",
                int(message.Type()), Printable(message.TransactionID()).c_str());
        return true;
    }
    StunRequest* request = it->second;
    if (from && *from != request->Destination()) {
        LC_TLOG(mLog, "Transport: Pings::StunRequestManager: Received response from %s, but request was sent to %s, id: %s",
                from->toString().c_str(), request->Destination().toString().c_str(),
                Printable(message.TransactionID()).c_str());
        return false;
    }
    mRequests.erase(it);
    uint16_t sent = request->MessageType();
    if (message.Type() == GetStunResponseType(sent))
        request->OnResponse(message);
    else if (message.Type() == GetStunErrorResponseType(sent))
        request->OnErrorResponse(message);
    else
        LC_TLOG(mLog, "Transport: Pings::StunRequestManager: Received response with wrong type: %d, expecting: %d",
                int(message.Type()), int(sent));
    delete request;
    return true;
}

bool StunRequestManager::Remove(StunRequest* request) {
    if (!request) return false;
    auto it = mRequests.find(request->mId);
    if (it == mRequests.end() || it->second != request) return false;
    mRequests.erase(it);
    return true;
}

void StunRequestManager::Clear() {
    if (mTaskManager) mTaskManager->RemoveTasksByOwner(this);
    std::map<std::string, StunRequest*> all;
    all.swap(mRequests);
    for (auto& entry : all) delete entry.second;
}

void StunRequestManager::Schedule(StunRequest* request, unsigned ms) {
    if (mScheduler)
        mScheduler(request->mId, ms);
    else if (mTaskManager)
        mTaskManager->AddTask(request, ms, false);
}

void StunRequestManager::RunPending(const std::string& id) {
    auto it = mRequests.find(id);
    if (it != mRequests.end()) it->second->OnTask();
}

bool StunRequestManager::SendPacket(const tsSockAddress& to, const void* bytes, size_t count) {
    return mChannel && mChannel->Send(to, bytes, (unsigned long)count);
}

}  // namespace Stun
}  // namespace Norvan
