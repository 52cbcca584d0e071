// Custom data, text messages and chat rooms, and the delayed, merged sending
// of custom data per peer.

#include <strings.h>

#include <cstring>

#include "components/call_manager/chat/chat_states.h"
#include "components/call_manager/core/call_manager.h"
#include "components/call_manager/core/cm_tasks.h"

namespace Tandemo {

// Sends custom data, texts and chat room requests, and hands incoming messages to the agent. The
// public calls check their arguments, copy the strings into a numbered message and return; the
// matching On... method later runs on the signalling thread and talks to the engine, checking the
// sign-in state afresh. Delayed data takes another path: DelayedSendData merges it into
// sendDataCache, and sendDataTask later sends it in rounds through OnSendData. A success code from
// a queued call therefore means accepted, not delivered.
int tCallManager::SendData(const char* peer, const char* name, const void* data, unsigned long length) {
    if (!peer || !name || !*name) return CM_INVALID_ARG;
    // Both limits are inclusive: 65535 bytes of data and a name of 255 bytes still pass.
    if (length > 65535 || std::strlen(name) > 255) return CM_LIMIT;
    if (!data && length) return CM_INVALID_ARG;
    if (!IsLoggedIn()) return CM_NOT_SIGNED_IN;
    {
        std::lock_guard<std::mutex> guard(selfLock);
        if (self_.id == peer) {
            cmLog->Printf("CM: tCallManager::SendData: fail, sending to myself");
            return CM_INVALID_ARG;
        }
    }
    uint32_t type = signType_;
    // The empty peer needs its own test: the XMPP traits turn "" into "xmpp:", which is not an
    // empty URI.
    if (Traits().GetURIFromPeerId(peer).empty() || !*peer) {
        cmLog->Printf("CM: tCallManager::SendData: fail, invalid URI, sign=%d", int(type));
        return CM_NOT_SIGNED_IN;
    }
    if (type == est_SIP) return CM_FAIL;
    if (type != est_XMPP) return CM_OK;
    // The message owns these copies, so the caller may reuse its buffers at once.
    // tQueue::FreeMessage releases them after message 12 has been handled, or when it is dropped.
    Post(12, reinterpret_cast<uint64_t>(strDup(peer)), reinterpret_cast<uint64_t>(strDup(name)),
         reinterpret_cast<uint64_t>(MemDup(data, length)), length);
    return CM_OK;
}

// Reached from message 12 and from tSendDataCache::process. Peer and URI are checked again because
// the cache path skips SendData, and because the sign type may have changed since queueing.
int tCallManager::OnSendData(const char* peer, const char* name, const void* data, unsigned long length) {
    std::string uri = Traits().GetURIFromPeerId(peer ? peer : "");
    if (!peer || !*peer || uri.empty()) {
        cmLog->Printf("CM: %s: fail, invalid URI, sign=%d", "OnSendData", int(signType_.load()));
        return CM_NOT_SIGNED_IN;
    }
    if (signType_ == est_XMPP && Engine()) {
        int r = SendCustomDataTo(uri, name, data, length);
        if (r != 0) {
            cmLog->Printf("CM: %s: fail, SendCustomData failed (%d)", "OnSendData", r);
            return CM_FAIL;
        }
    }
    // The data carries its own length and need not end in a zero, so a terminated copy is made for
    // the log.
    std::string text = length ? std::string(static_cast<const char*>(data), length) : std::string();
    cmLog->Printf("CM: %s(%s, %s, %s)", "OnSendData", peer, name, text.c_str());
    return CM_OK;
}

int tCallManager::SendCustomDataTo(const std::string& uri, const char* name, const void* data, uint64_t length) {
    Norvan::tiSignallingEngine* engine = Engine();
    if (!engine) return -3;
    // The engine takes a bare address, so the five characters of the scheme are skipped:
    // "xmpp:ann@host" is passed as "ann@host".
    const char* address = uri.compare(0, 5, "xmpp:") == 0 ? uri.c_str() + 5 : uri.c_str();
    return engine->SendCustomData(address, name, data, length);
}

// Each call takes the waiting task out and adds it again with the full delay, so a burst of calls
// is merged and sent once the burst pauses. peer and name must not be null, as both become
// std::string keys.
int tCallManager::DelayedSendData(const char* peer, const char* name, const void* data, unsigned long length) {
    if (!signallingTasks_ || signallingTasks_->IsStopped() || !sendDataTask) return CM_FAIL;
    if (!length) return CM_OK;
    signallingTasks_->RemoveTask(sendDataTask);
    sendDataCache.put(peer, name, static_cast<const char*>(data), length);
    return signallingTasks_->AddTask(sendDataTask, 333, false) == 0 ? CM_OK : CM_FAIL;
}

void tCallManager::ProcessSendDataCache() {
    sendDataCache.process(this);
    // One round may leave names behind, so the task is queued again until the cache is empty.
    if (!sendDataCache.empty() && signallingTasks_ && sendDataTask)
        signallingTasks_->AddTask(sendDataTask, 333, false);
}

bool tSendDataCache::empty() {
    std::lock_guard<std::mutex> guard(lock_);
    return data_.empty();
}

// Merges new data into what already waits for the same peer and name. Call attributes are kept as
// lines of key=value text; other names hold a run of zero-terminated strings.
void tSendDataCache::put(const std::string& peer, const std::string& name, const char* data, size_t length) {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<char>& buffer = data_[peer][name];
    if (name != Norvan::cn_SIGN_CALL_ATTRIBUTES) {
        // Multi-strings: texts after the ones stored, empty ones left out.
        std::vector<char> merged;
        // strnlen keeps the scan inside the given length, so a last string without its zero is
        // accepted and gets one. The four bytes "a", 0, 0, "b" come out as "a", 0, "b", 0.
        auto append = [&](const char* p, size_t n) {
            size_t i = 0;
            while (i < n) {
                size_t len = strnlen(p + i, n - i);
                if (len) {
                    merged.insert(merged.end(), p + i, p + i + len);
                    merged.push_back(0);
                }
                i += len + 1;
            }
        };
        // The stored strings go first, to keep the order of sending. They are read from buffer
        // itself, which is why the result is built in merged and swapped in afterwards.
        append(buffer.data(), buffer.size());
        append(data, length);
        buffer.swap(merged);
        return;
    }
    std::string text;
    // Newlines separate the stored lines, so they are taken out of the incoming text, which also
    // ends at its first zero.
    for (size_t i = 0; i < length && data[i]; ++i)
        if (data[i] != '\n') text += data[i];
    // The first text for this peer and name is stored whole, even without an equals sign.
    if (buffer.empty()) {
        buffer.assign(text.begin(), text.end());
        buffer.push_back(0);
        return;
    }
    size_t eq = text.find('=');
    // Text without a key, such as "x" or "=x", cannot be merged and leaves the stored lines as
    // they are.
    if (eq == std::string::npos || eq == 0) return;
    std::string key = text.substr(0, eq);
    std::string stored(buffer.data(), strnlen(buffer.data(), buffer.size()));
    std::string rebuilt;
    size_t start = 0;
    // The last line has no newline after it: end is then set to the text's size, and start moves
    // past it to end the loop.
    while (start <= stored.size()) {
        size_t end = stored.find('\n', start);
        if (end == std::string::npos) end = stored.size();
        std::string line = stored.substr(start, end - start);
        if (!line.empty() && strncasecmp(line.c_str(), key.c_str(), key.size()) != 0) {
            if (!rebuilt.empty()) rebuilt += '\n';
            rebuilt += line;
        }
        start = end + 1;
    }
    if (!rebuilt.empty()) rebuilt += '\n';
    // The new pair goes last: with "a=1" and "b=2" stored, "a=3" gives the lines "b=2" and "a=3".
    rebuilt += text;
    buffer.assign(rebuilt.begin(), rebuilt.end());
    buffer.push_back(0);
}

// A round takes at most one name per peer, and stops early once it has taken a peer's last name.
// What remains waits for the next round.
void tSendDataCache::process(tCallManager* callManager) {
    struct Item {
        std::string peer, name;
        std::vector<char> data;
    };
    std::vector<Item> out;
    {
        // The lock covers just the move into out. Sending happens after its release, so put is not
        // held up by the engine.
        std::lock_guard<std::mutex> guard(lock_);
        for (auto it = data_.begin(); it != data_.end();) {
            if (it->second.empty()) {
                it = data_.erase(it);
                break;
            }
            auto first = it->second.begin();
            out.push_back({it->first, first->first, first->second});
            it->second.erase(first);
            if (it->second.empty()) {
                data_.erase(it);
                break;
            }
            ++it;
        }
    }
    for (auto& item : out)
        callManager->OnSendData(item.peer.c_str(), item.name.c_str(), item.data.data(), item.data.size());
}

int tCallManager::SendTextMessage(const char* peer, const char* text) {
    if (!peer || !text || !*peer) return CM_INVALID_ARG;
    // Counts bytes, not characters: in UTF-8 a text of 5001 two-byte letters is already too long.
    if (std::strlen(text) > 10000) return CM_TOO_LONG;
    if (!IsLoggedIn()) return CM_NOT_SIGNED_IN;
    {
        std::lock_guard<std::mutex> guard(selfLock);
        if (self_.id == peer) {
            cmLog->Printf("CM: tCallManager::SendTextMessage: fail, sending to myself");
            return CM_INVALID_ARG;
        }
    }
    if (Traits().GetURIFromPeerId(peer).empty()) {
        cmLog->Printf("CM: tCallManager::SendTextMessage: fail, invalid URI, sign=%d", int(signType_.load()));
        return CM_NOT_SIGNED_IN;
    }
    Post(14, reinterpret_cast<uint64_t>(strDup(peer)), reinterpret_cast<uint64_t>(strDup(text)));
    return CM_OK;
}

// Turns the engine's result into a call manager code and reports it through OnTextMessageResult,
// on failure as well as success. This event is where the caller of SendTextMessage learns the
// outcome.
void tCallManager::OnSendTextMessage(const char* peer, const char* text) {
    std::string uri = Traits().GetURIFromPeerId(peer);
    int code;
    Norvan::tiSignallingEngine* engine = Engine();
    if (uri.empty() || !engine) {
        cmLog->Printf("CM: tCallManager::SendTextMessage fail, invalid URI, sign=%d", int(signType_.load()));
        code = CM_NOT_SIGNED_IN;
    } else {
        int r = engine->SendTextMessage(uri.c_str(), text);
        switch (r) {
            case 0: code = CM_OK; break;
            case -1: code = 2; break;
            case -2: code = CM_INVALID_ARG; break;
            case -3: code = CM_NOT_SIGNED_IN; break;
            case -4: code = CM_LIMIT; break;
            default: code = CM_FAIL; break;
        }
        if (r != 0) cmLog->Printf("CM: tCallManager::SendTextMessage err: %d", r);
    }
    // peer and text belong to the queued message and are freed once this method returns, so a
    // handler must copy what it keeps.
    if (tiCallEvents* e = Ev()) e->OnTextMessageResult(peer, text, code);
}

void tCallManager::OnTextMessage(Norvan::tiPhoneUser* user, const char* nick, const char* timeStamp, const char* text,
                                 Norvan::tiSignallingEngine*) {
    std::string from = GetUserUri(user);
    // Both events are raised for one message; the second adds the nickname. A handler acting on
    // both would see the text twice.
    if (tiCallEvents* e = Ev()) {
        e->OnMessageReceived(from.c_str(), timeStamp, text);
        e->OnMessageReceivedEx(from.c_str(), nick, timeStamp, text);
    }
}

int tCallManager::EnterChatRoom(const char* room, int value) {
    if (!Engine()) return CM_NOT_SIGNED_IN;
    if (!ChatRooms()) return CM_FAIL;
    if (!room) return CM_INVALID_ARG;
    // Widening through int64_t keeps the sign: -1 fills all 64 bits, and the cast back to int in
    // ProcessMessage gives -1 again.
    Post(22, reinterpret_cast<uint64_t>(strDup(room)), uint64_t(int64_t(value)));
    return CM_OK;
}

int tCallManager::LeaveChatRoom(const char* room) {
    if (!Engine()) return CM_NOT_SIGNED_IN;
    if (!ChatRooms()) return CM_FAIL;
    if (!room) return CM_INVALID_ARG;
    Post(23, reinterpret_cast<uint64_t>(strDup(room)));
    return CM_OK;
}

int tCallManager::SendChatMessage(const char* room, const char* text) {
    if (!Engine()) return CM_NOT_SIGNED_IN;
    if (!ChatRooms()) return CM_FAIL;
    if (!room || !text) return CM_INVALID_ARG;
    Post(24, reinterpret_cast<uint64_t>(strDup(room)), reinterpret_cast<uint64_t>(strDup(text)));
    return CM_OK;
}

int tCallManager::OnEnterChatRoom(const char* room, int option) {
    if (!Engine()) return CM_NOT_SIGNED_IN;
    Norvan::tiChatRoomControl* rooms = ChatRooms();
    if (!rooms) return CM_FAIL;
    // ProcessMessage ignores this result, so a refused entry is not reported to the caller of
    // EnterChatRoom.
    return rooms->EnterChatRoom(this, room, option) == 0 ? CM_OK : CM_FAIL;
}

int tCallManager::OnLeaveChatRoom(const char* room) {
    if (!Engine()) return CM_NOT_SIGNED_IN;
    Norvan::tiChatRoomControl* rooms = ChatRooms();
    if (!rooms) return CM_FAIL;
    return rooms->LeaveChatRoom(room) == 0 ? CM_OK : CM_FAIL;
}

int tCallManager::OnSendChatMessage(const char* room, const char* text) {
    if (!Engine()) return CM_NOT_SIGNED_IN;
    Norvan::tiChatRoomControl* rooms = ChatRooms();
    if (!rooms) return CM_FAIL;
    return rooms->SendChatMessage(room, text) == 0 ? CM_OK : CM_FAIL;
}

void tCallManager::OnChatMessage(const char* room, const char* nick, const char* stamp, const char* sender,
                                 const char* text) {
    // The agent tells a room's text from a contact's by the room.
    if (PassRoomMessage(this, room, sender, stamp, text)) return;
    // With no chat state handler the room's text is raised like a contact's message, under the
    // sender's address; the room is not passed.
    if (tiCallEvents* e = Ev()) {
        e->OnMessageReceived(sender, stamp, text);
        e->OnMessageReceivedEx(sender, nick, stamp, text);
    }
}

void tCallManager::OnChatModerationMessage(const char*, const char*, const char*, const char* sender,
                                           const char* name, const char* data) {
    if (!name || !data || strcasecmp(name, cn_PARTY_MODERATION_ATTRIBUTES) != 0) return;
    std::string peer = sender ? sender : "";
    size_t at = peer.find("@conference.");
    if (at != std::string::npos) peer = peer.substr(0, at) + "@" + peer.substr(at + 12);
    cmLog->Printf("CM: tCallManager::OnChatModerationMessage(): INCOMMING_DATA, peer = %s, data = %s", peer.c_str(),
                   data);
    unsigned callId = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        // Just the id leaves the lock, because the call entry may go once it is released. An id of
        // 0 means no call was found.
        if (tCallInfoEx* call = calls_.FindCall(peer.c_str())) callId = call->id;
    }
    if (callId) set_moder_attributes(callId, data, ema_Presence);
}

void tCallManager::OnChatRoomEvent(const char*, const char*) {}

}  // namespace Tandemo
