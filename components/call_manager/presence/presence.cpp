// Own presence, the peers' presence and the user events of the phone
// framework: presence, subscription requests and custom data.

#include <strings.h>

#include <cstring>

#include "components/call_manager/core/call_manager.h"
#include "components/call_manager/core/cm_tasks.h"
#include "components/call_manager/sharing/vnc_key_mask.h"

namespace Tandemo {

// An idle user has no word here, so state 2 without text reads as an empty string and with the
// text "lunch" as ":lunch". A null buffer or a zero size gives CM_FAIL.
int tCallManager::GetSelfStatus(char* buffer, unsigned long size) {
    std::string status;
    {
        std::lock_guard<std::mutex> guard(selfLock);
        PeerStatus(self_.state, self_.text, status);
    }
    if (!buffer || !size) return CM_FAIL;
    CopyOut(status, buffer, size);
    return CM_OK;
}

// CM_OK says only that the request was posted, not that the status was accepted; the outcome comes
// later from OnSetSelfStatus through OnSelfStatus. The string is duplicated because the caller's
// buffer need not outlive this call, and a null status is posted as an empty one.
int tCallManager::SetSelfStatus(const char* status) {
    Post(9, reinterpret_cast<uint64_t>(strDup(status ? status : "")));
    return CM_OK;
}

// The checks run in a fixed order, so a caller who is not signed in gets CM_NOT_SIGNED_IN even
// with a null peer, and an unknown peer gives CM_NOT_FOUND before the buffer is looked at.
int tCallManager::GetPeerStatus(const char* peer, char* buffer, unsigned long size) {
    if (!IsLoggedIn()) return CM_NOT_SIGNED_IN;
    if (!peer) return CM_INVALID_ARG;
    std::string status;
    {
        std::lock_guard<std::mutex> guard(peersLock);
        tPeerInfo* p = peers_.Find(peer);
        if (!p) return CM_NOT_FOUND;
        PeerStatus(p->state, p->text, status);
    }
    if (!buffer || !size) return CM_FAIL;
    CopyOut(status, buffer, size);
    return CM_OK;
}

// Applies a status string to the own state and hands it to the engine, putting the old values back
// when the engine refuses. "busy:in a meeting" gives state 1 with the text "in a meeting", while
// "lunch" has no known word, so the state stays and the whole string becomes the text.
void tCallManager::OnSetSelfStatus(const char* status) {
    int32_t oldState, state;
    std::string oldText, text;
    {
        std::lock_guard<std::mutex> guard(selfLock);
        // state must start as the current one, because PeerStatus leaves it untouched when it does
        // not know the word.
        oldState = state = self_.state;
        oldText = self_.text;
    }
    PeerStatus(status, state, text);
    // Only the change to offline drops the calls; setting offline again while offline does not. It
    // happens before the new state is stored or sent.
    if (state == 3 && oldState != 3) DeleteCalls(false);
    {
        std::lock_guard<std::mutex> guard(selfLock);
        self_.state = state;
        self_.text = text;
    }
    bool failed = false;
    // Without an engine the new status simply stays stored and is reported as not failed. selfLock
    // is free during the engine call and is taken again only for the rollback.
    if (Norvan::tiSignallingEngine* engine = Engine()) {
        if (engine->SetMyPresence(state, text.c_str()) != 0) {
            std::lock_guard<std::mutex> guard(selfLock);
            self_.state = oldState;
            self_.text = oldText;
            failed = true;
        }
    }
    if (tiCallEvents* e = Ev()) e->OnSelfStatus(status, failed);
}

// The state argument mixes two things: 0 to 3, 12 and 13 are presence values stored in the peer's
// record, while 4 to 9 and 11 are events about subscriptions, the roster and custom data. Other
// values are ignored.
void tCallManager::OnUserStateChanged(Norvan::tiPhoneUser* user, int32_t state, const char*,
                                      Norvan::tiSignallingEngine*) {
    if (!user) return;
    Norvan::tiSignallingEngine* engine = Engine();
    if (!engine) {
        cmLog->Printf("CM: tCallManager::OnUserStateChanged: fail, signalling engine doesn't exist");
        return;
    }
    std::string uri = GetUserUri(user);
    if (uri.empty()) {
        cmLog->Printf("CM: tCallManager::OnUserStateChanged: fail, uri not defined");
        return;
    }
    std::string peerId = Traits().GetPeerIdFromURI(uri);
    auto contactInfo = [&](const char* key) {
        char text[256] = {};
        // One byte less than the array is offered, so the zero written at index 255 ends the text
        // even when the engine fills all the space. A key that yields nothing gives an empty
        // string, as the array starts zeroed.
        uint64_t length = 255;
        engine->GetContactInfo(uri.c_str(), key, text, &length);
        text[255] = 0;
        return std::string(text);
    };
    auto presenceText = [&] { return contactInfo(Norvan::ci_PRESENCE_TEXT); };
    auto isSelf = [&] {
        std::lock_guard<std::mutex> guard(selfLock);
        return peerId == self_.id;
    };
    switch (state) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 12:
        case 13: {
            cmLog->Printf("CM: tCallManager::OnUserStateChanged(%d) uri = %s", int(state), uri.c_str());
            // The text is fetched before peersLock is taken, so the engine is not called under
            // that lock. isSelf takes selfLock and lets it go before peersLock too, so the two are
            // not nested.
            std::string text = presenceText();
            // The own presence is kept in self_ and gets no record among the peers.
            if (isSelf()) break;
            std::lock_guard<std::mutex> guard(peersLock);
            tPeerInfo* p = peers_.Find(peerId);
            if (!p) {
                tPeerInfo info;
                info.id = peerId;
                info.owner = this;
                // The list holds a copy of info, so p has to point at the stored record for the
                // assignments below to reach it.
                p = peers_.Add(info);
            }
            p->state = state;
            p->text = text;
            break;
        }
        // Unless subscriptionsByCaller_ is set, the request is approved right here. The event goes
        // out in both cases, even when the approval failed.
        case 4:
            // The caller answers through AnswerSubscription when it asked to.
            if (!subscriptionsByCaller_ && engine->AuthorizeContact(uri.c_str(), true) != 0)
                cmLog->Printf("CM: tCallManager::OnUserStateChanged(AUTHORIZE_REQUEST): AuthorizeContact() fail");
            if (tiCallEvents* e = Ev()) e->OnSubscription(peerId.c_str(), "subscribe");
            break;
        case 5:
        case 6:
            if (tiCallEvents* e = Ev()) e->OnSubscription(peerId.c_str(), state == 5 ? "subscribed" : "unsubscribe");
            break;
        case 7: {
            std::string text = presenceText();
            if (isSelf()) {
                // The engine's whole roster has been reported.
                if (tiCallEvents* e = Ev()) e->OnRosterReceived();
                break;
            }
            {
                std::lock_guard<std::mutex> guard(peersLock);
                // Only a missing peer gets a record, which starts offline by the default state 3
                // until a presence value arrives. A known peer keeps its state and text.
                if (!peers_.Find(peerId)) {
                    tPeerInfo info;
                    info.id = peerId;
                    info.text = text;
                    info.owner = this;
                    peers_.Add(info);
                }
            }
            // An entry of the server's roster, added, changed or removed.
            const std::string subscription = contactInfo("ROSTER_SUBSCRIPTION");
            // Without a subscription value there is no roster change to report, but the record
            // made above remains.
            if (subscription.empty()) break;
            const bool asking = contactInfo("ROSTER_ASK") == "subscribe";
            cmLog->Printf("CM: tCallManager::OnUserStateChanged(ROSTER) uri = %s, subscription = %s%s", uri.c_str(),
                           subscription.c_str(), asking ? ", asking" : "");
            if (tiCallEvents* e = Ev()) e->OnRosterItem(peerId.c_str(), subscription.c_str(), asking);
            break;
        }
        case 9:
            if (tiCallEvents* e = Ev()) e->OnCustomDataAccepted(peerId.c_str());
            break;
        case 8:
        // Both events read the same queue; the source only matters to set_moder_attributes.
        case 11: ReadCustomData(user, uri, peerId, state == 8 ? ema_CustomData : ema_Presence); break;
        default: break;
    }
}

// Reads entries for uri until the engine returns something other than 0, and acts on each by its
// name. The buffers are members reused from entry to entry, so name and data hold only until the
// next read, and a handler that needs them longer must copy them.
void tCallManager::ReadCustomData(Norvan::tiPhoneUser* user, const std::string& uri, const std::string& peerId,
                                  EMASource source) {
    Norvan::tiSignallingEngine* engine = Engine();
    if (recvName_.empty()) recvName_.resize(256);
    if (recvData_.empty()) recvData_.resize(1025);
    for (bool first = true;; first = false) {
        // The engine is offered one byte less than each buffer holds, leaving room for the closing
        // zero.
        uint64_t nameLength = recvName_.size() - 1, dataLength = recvData_.size() - 1;
        int r = engine->RecvCustomData(uri.c_str(), recvName_.data(), &nameLength, recvData_.data(), &dataLength);
        // On -1 the lengths are taken as the sizes needed and the read is repeated once. With 3000
        // bytes of data the 1025-byte buffer grows to 3001 and the second read offers 3000. A
        // second failure ends the loop.
        if (r == -1) {
            if (nameLength + 1 > recvName_.size()) recvName_.resize(nameLength + 1);
            if (dataLength + 1 > recvData_.size()) recvData_.resize(dataLength + 1);
            uint64_t n = recvName_.size() - 1, d = recvData_.size() - 1;
            r = engine->RecvCustomData(uri.c_str(), recvName_.data(), &n, recvData_.data(), &d);
            nameLength = n;
            dataLength = d;
        }
        if (r != 0) {
            // A failure after at least one entry is the normal end of the queue, so only a failing
            // first read is logged.
            if (first)
                cmLog->Printf("CM: %s: INCOMMING_DATA failed: uri = %s, %u/%u: %d", "OnUserStateChanged", uri.c_str(),
                               unsigned(nameLength), unsigned(dataLength), r);
            return;
        }
        // The reported lengths are capped at the buffer sizes so that the closing zeros land
        // inside the buffers.
        recvName_[std::min<uint64_t>(nameLength, recvName_.size() - 1)] = 0;
        size_t length = size_t(std::min<uint64_t>(dataLength, recvData_.size() - 1));
        recvData_[length] = 0;
        const char* name = recvName_.data();
        const char* data = recvData_.data();
        // An invitation to a shared window carries its key: never logged.
        const std::string shown = !strcasecmp(name, "vnc.server") ? MaskVncKey(data) : std::string(data);
        cmLog->Printf("CM: tCallManager::OnUserStateChanged(): INCOMMING_DATA, uri = %s, data = %s", uri.c_str(),
                       shown.c_str());
        tiCallEvents* e = Ev();
        if (!strcasecmp(name, "service-message")) {
            if (tiServiceEvents* s = serviceEvents) s->OnServiceMessage(data);
            cmLog->Printf("CM: SERVICE_MESSAGES '%s'", data);
        } else if (!strcasecmp(name, "cm.freezed")) {
            std::string set = GetParameter(data, "set");
            cmLog->Printf("CM: Received Freeze set=%s from [%s]", set.c_str(), peerId.c_str());
            // Only the exact text "true" freezes; another value or a missing one unfreezes.
            bool freeze = set == "true";
            std::vector<Norvan::tiPhoneCall*> frozen;
            {
                std::lock_guard<std::recursive_mutex> guard(callsLock);
                for (size_t i = 0; i < calls_.GetCount(); ++i) {
                    tCallInfoEx* r2 = calls_.GetById(i);
                    Norvan::tiPhoneUser* u = nullptr;
                    if (r2->call && r2->call->GetUser(&u) == 0 && u == user) frozen.push_back(r2->call);
                }
            }
            // The calls are collected under callsLock but changed after it is released, so Freeze
            // does not run under the lock.
            for (auto* c : frozen) c->Freeze(freeze);
            if (e) e->OnCustomData(peerId.c_str(), name, data, length);
        } else if (!strcasecmp(name, cn_PARTY_MODERATION_ATTRIBUTES)) {
            // A conference focus leaves the attributes to the application; otherwise they are
            // applied here and no custom data event is raised from this branch.
            if (conferenceFocus_) {
                if (e) e->OnCustomData(peerId.c_str(), name, data, length);
            } else {
                set_moder_attributes(user, data, source);
            }
        } else if (!strcasecmp(name, cn_OPTIMIZATION_HINTS)) {
            HandleOptimizationHints(user, data);
            if (e) e->OnCustomData(peerId.c_str(), name, data, length);
        } else if (!strcasecmp(name, "vnc.server")) {
            // An invitation under the own id is ignored. One that process_vnc_invitation cannot
            // take yet returns false and is kept for a later try.
            if (strcasecmp(peerId.c_str(), OwnPeerId().c_str()) && !process_vnc_invitation(peerId.c_str(), data))
                KeepVncInvitation(peerId, data);
        } else if (!strcasecmp(name, "party-active-presenter")) {
            if (conferenceFocus_)
                OnFocusPresenterRequest(peerId, data);
            else
                OnPresenterAnswer(peerId, data);
        } else {
            if (e) e->OnCustomData(peerId.c_str(), name, data, length);
        }
    }
}

// Contacts and subscriptions: checked here, sent by the signalling thread.
int tCallManager::PostContactRequest(uint32_t type, const char* peer, bool allow) {
    if (!peer || !*peer) return CM_INVALID_ARG;
    if (!IsLoggedIn()) return CM_NOT_SIGNED_IN;
    // A peer for which no URI can be built is also reported as not signed in.
    if (Traits().GetURIFromPeerId(peer).empty()) return CM_NOT_SIGNED_IN;
    Post(type, reinterpret_cast<uint64_t>(strDup(peer)), allow ? 1 : 0);
    return CM_OK;
}

// type must be 31, 32 or 33, since type - 31 indexes the names: 33 gives index 2,
// "AuthorizeContact". allow counts only for that one.
void tCallManager::OnContactRequest(uint32_t type, const char* peer, bool allow) {
    static const char* const kNames[] = {"AddContact", "RemoveContact", "AuthorizeContact"};
    const char* name = kNames[type - 31];
    std::string uri = Traits().GetURIFromPeerId(peer ? peer : "");
    Norvan::tiSignallingEngine* engine = Engine();
    // Checked again although PostContactRequest did so, because the sign-in may have ended while
    // the request was queued.
    if (uri.empty() || !engine) {
        cmLog->Printf("CM: tCallManager::%s: fail, not signed in", name);
        return;
    }
    int32_t r = type == 31   ? engine->AddContact(uri.c_str())
                : type == 32 ? engine->RemoveContact(uri.c_str())
                             : engine->AuthorizeContact(uri.c_str(), allow);
    if (r != 0) cmLog->Printf("CM: tCallManager::%s: fail(%d), uri = %s", name, int(r), uri.c_str());
    else cmLog->Printf("CM: tCallManager::%s uri = %s", name, uri.c_str());
}

int tCallManager::AddContact(const char* peer) { return PostContactRequest(31, peer, false); }

int tCallManager::RemoveContact(const char* peer) { return PostContactRequest(32, peer, false); }

int tCallManager::AnswerSubscription(const char* peer, bool allow) { return PostContactRequest(33, peer, allow); }

// Decides how later requests are treated: with true they wait for AnswerSubscription, with false
// OnUserStateChanged approves them on arrival.
int tCallManager::SetSubscriptionAnswering(bool byCaller) {
    subscriptionsByCaller_ = byCaller;
    return CM_OK;
}

}  // namespace Tandemo
