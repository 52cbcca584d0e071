#pragma once

// The SIP engine's transaction tracking: our requests sent again over UDP
// until their final answer, our answers sent again for copies of a request,
// and the INVITEs we cancelled whose final answers are still acknowledged.

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/task_manager.h"
#include "engine/signalling/sip/engine/sip_tasks.h"
#include "engine/transport/transport_channel.h"

namespace Norvan {

class tSipMessageParser;
class tSipSignallingEngine;

class tSipTransactions {
public:
    // Our answer to a request other than INVITE and ACK, sent again for a
    // copy of that request (same Call-ID, top branch and CSeq) for 64 T1.
    struct tsSentAnswer {
        std::string key, data;
        tsSockAddress to;
        std::chrono::steady_clock::time_point until;
    };
    static constexpr size_t kMaxSentAnswers = 64;
    // An INVITE we cancelled whose dialog is gone: its final answer is still
    // acknowledged (with the INVITE's Request-URI and route set), so the peer
    // stops resending it.
    struct tsCancelledInvite {
        std::string callId, requestUri;
        std::vector<std::string> routes;
        tsSockAddress to;
        std::chrono::steady_clock::time_point until;
        bool byeSent = false;  // a 2xx crossed the CANCEL: that dialog was ended
        // The CANCEL of an INVITE without a provisional answer yet: it leaves
        // on the first one (RFC 3261 9.1), empty once sent or when none waits.
        std::string heldCancel, heldCancelKey;
    };
    static constexpr size_t kMaxCancelledInvites = 16;
    // Our final answer (3xx to 6xx) to a peer's INVITE: over UDP sent again
    // until its ACK, and kept for 64 T1 so that a copy of the INVITE gets it
    // again and a late CANCEL finds the INVITE answered.
    struct tsInviteAnswer {
        std::string callId, peerTag;
        uint32_t cseq = 0;
        std::string data;
        tsSockAddress to;
        std::chrono::steady_clock::time_point until;
        std::string resendKey;  // of its resending in the pending list, empty once acknowledged
    };
    static constexpr size_t kMaxInviteAnswers = 32;

    tSipTransactions(tSipSignallingEngine* engine, tiTaskManager* manager) : m_engine(engine), m_manager(manager) {}

    // Call-ID, top branch, CSeq and method; empty when the top Via has no branch.
    static std::string TransactionKey(tSipMessageParser& message, const std::string& callId, int cseq,
                                      const std::string& method);

    // Sends the request again until its final answer; key: its branch and
    // method. Called before the request first leaves, so that an answer
    // quicker than the return from the send still finds it.
    void TrackRequest(const std::string& key, const char* data, size_t length, const tsSockAddress& to,
                      uint32_t callId = 0);
    // A provisional answer slows the resending of its request, a final one
    // (2xx to 6xx) ends it.
    void EndTrackedRequest(tSipMessageParser& message, const std::string& method);
    // A request whose first send failed is not sent again.
    void ForgetRequest(const std::string& key);
    void ClearRequests();
    // Requests still being sent again.
    size_t TrackedRequestCount();

    void RememberAnswer(const std::string& key, const std::string& data, const tsSockAddress& to);
    // The answer still kept for a request of this key, nullptr when none.
    const tsSentAnswer* FindAnswer(const std::string& key);
    void ClearAnswers() {
        m_sentAnswers.clear();
        m_inviteAnswers.clear();
    }

    void RememberCancelledInvite(const std::string& callId, const std::string& requestUri,
                                 const std::vector<std::string>& routes, const tsSockAddress& to,
                                 const std::string& heldCancel = std::string(),
                                 const std::string& heldCancelKey = std::string());
    // The cancelled INVITE of this Call-ID still within its time, nullptr when none.
    tsCancelledInvite* FindCancelledInvite(const std::string& callId);

    void RememberInviteAnswer(const std::string& callId, const std::string& peerTag, uint32_t cseq,
                              const std::string& data, const tsSockAddress& to, bool resend);
    // The final answer kept for the peer's INVITE, nullptr when none.
    const tsInviteAnswer* FindInviteAnswer(const std::string& callId, const std::string& peerTag, uint32_t cseq);
    // The ACK of a kept answer ends its resending; false when none is kept.
    bool AckInviteAnswer(const std::string& callId, const std::string& peerTag, uint32_t cseq);

private:
    tSipSignallingEngine* m_engine;
    tiTaskManager* m_manager;
    std::mutex m_pendingLock;  // m_pending is reached from the engine's callers and its reader
    std::vector<std::unique_ptr<tRequestRetransmitTask>> m_pending;
    std::deque<tsSentAnswer> m_sentAnswers;
    std::deque<tsCancelledInvite> m_cancelledInvites;
    std::deque<tsInviteAnswer> m_inviteAnswers;
};

}  // namespace Norvan
