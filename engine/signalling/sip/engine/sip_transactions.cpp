/*
 * Tracks SIP transactions in one list of running resend tasks and three queues of remembered
 * messages. The list owns its tasks and is guarded by m_pendingLock; the queues are used without
 * that lock. Each queue entry lives 64 T1 (64 * 500 = 32000 ms) and is appended at the back, so
 * the oldest is at the front and pruning can stop at the first live one. A final INVITE answer
 * sits in both places, joined by its resendKey.
 */
#include "engine/signalling/sip/engine/sip_transactions.h"

#include <algorithm>

#include "engine/signalling/sip/message/sip_parser.h"

namespace Norvan {

// Call-ID "a1", branch "b2", CSeq 3 and BYE give "a1 b2 3 BYE". The resend list uses a different
// key, branch and method alone.
std::string tSipTransactions::TransactionKey(tSipMessageParser& message, const std::string& callId, int cseq,
                                             const std::string& method) {
    tSipString branch;
    if (!message.ReadString(SF_VIA, "branch", &branch) || branch.empty()) return std::string();
    return callId + " " + branch + " " + std::to_string(cseq) + " " + method;
}

void tSipTransactions::TrackRequest(const std::string& key, const char* data, size_t length,
                                    const tsSockAddress& to, uint32_t callId) {
    std::lock_guard<std::mutex> hold(m_pendingLock);
    // Timed-out tasks stay in the list until this sweep, as a task cannot delete itself from its
    // own OnTask(). An entry with the same key is replaced, so one key never has two resends
    // running; destroying a task also removes its scheduled runs.
    m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(),
                                   [&](const std::unique_ptr<tRequestRetransmitTask>& t) {
                                       return t->done || t->key == key;
                                   }),
                    m_pending.end());
    m_pending.emplace_back(new tRequestRetransmitTask(m_engine, key, std::string(data, length), to));
    m_pending.back()->callId = callId;
    // Scheduled while the lock is still held, so an answer cannot erase the task between its
    // listing and its scheduling. The last argument leaves ownership with m_pending.
    m_manager->AddTask(m_pending.back().get(), tInviteRetransmitTask::kT1, false);
}

void tSipTransactions::EndTrackedRequest(tSipMessageParser& message, const std::string& method) {
    tSipString branch;
    if (message.IsRequest() || !message.ReadString(SF_VIA, "branch", &branch)) return;
    // Response classes count from 0: 1xx is class 0.
    bool provisional = message.GetResponseClass() == 0;
    std::string key = branch + " " + method;
    std::lock_guard<std::mutex> hold(m_pendingLock);
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        if ((*it)->key != key) continue;
        // After a provisional answer the request stays tracked, because its final answer is still
        // to come.
        if (provisional) {
            (*it)->interval = tInviteRetransmitTask::kT2;
        } else {
            m_pending.erase(it);
        }
        // The erase has invalidated the iterator, so the loop must end here; keys are unique, so
        // no other entry can match.
        return;
    }
}

void tSipTransactions::ForgetRequest(const std::string& key) {
    std::lock_guard<std::mutex> hold(m_pendingLock);
    m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(),
                                   [&](const std::unique_ptr<tRequestRetransmitTask>& t) { return t->key == key; }),
                    m_pending.end());
}

void tSipTransactions::ClearRequests() {
    std::lock_guard<std::mutex> hold(m_pendingLock);
    m_pending.clear();
}

size_t tSipTransactions::TrackedRequestCount() {
    std::lock_guard<std::mutex> hold(m_pendingLock);
    // Tasks that gave up may still be listed, so the size of the list would count too many.
    return size_t(std::count_if(m_pending.begin(), m_pending.end(),
                                [](const std::unique_ptr<tRequestRetransmitTask>& t) { return !t->done; }));
}

void tSipTransactions::RememberAnswer(const std::string& key, const std::string& data, const tsSockAddress& to) {
    // When full, the oldest answer goes even if its time is not over.
    if (m_sentAnswers.size() >= kMaxSentAnswers) m_sentAnswers.pop_front();
    m_sentAnswers.push_back(tsSentAnswer{key, data, to,
                                         std::chrono::steady_clock::now() +
                                             std::chrono::milliseconds(64 * tInviteRetransmitTask::kT1)});
}

// The pointer leads into the queue and holds until its entry is dropped, so use it before the next
// call that prunes or clears.
const tSipTransactions::tsSentAnswer* tSipTransactions::FindAnswer(const std::string& key) {
    auto now = std::chrono::steady_clock::now();
    while (!m_sentAnswers.empty() && m_sentAnswers.front().until <= now) m_sentAnswers.pop_front();
    // TransactionKey() returns an empty key for a message without a branch; two such messages must
    // not be taken for copies of each other.
    if (key.empty()) return nullptr;
    for (const auto& sent : m_sentAnswers)
        if (sent.key == key) return &sent;
    return nullptr;
}

void tSipTransactions::RememberCancelledInvite(const std::string& callId, const std::string& requestUri,
                                               const std::vector<std::string>& routes, const tsSockAddress& to,
                                               const std::string& heldCancel, const std::string& heldCancelKey) {
    auto now = std::chrono::steady_clock::now();
    while (!m_cancelledInvites.empty() &&
           (m_cancelledInvites.size() >= kMaxCancelledInvites || m_cancelledInvites.front().until < now))
        m_cancelledInvites.pop_front();
    // Timer H: a final answer is resent for at most 64 T1.
    m_cancelledInvites.push_back(
        {callId, requestUri, routes, to, now + std::chrono::milliseconds(64 * tInviteRetransmitTask::kT1), false,
         heldCancel, heldCancelKey});
}

// The entry is returned writable, so that the caller can record byeSent or empty heldCancel.
// Expired entries are skipped here and removed by the next RememberCancelledInvite().
tSipTransactions::tsCancelledInvite* tSipTransactions::FindCancelledInvite(const std::string& callId) {
    auto now = std::chrono::steady_clock::now();
    for (auto& c : m_cancelledInvites)
        if (c.callId == callId && c.until >= now) return &c;
    return nullptr;
}

void tSipTransactions::RememberInviteAnswer(const std::string& callId, const std::string& peerTag, uint32_t cseq,
                                            const std::string& data, const tsSockAddress& to, bool resend) {
    auto now = std::chrono::steady_clock::now();
    // Must run without m_pendingLock held: ForgetRequest() and TrackRequest() take it themselves,
    // and the mutex is not recursive.
    while (!m_inviteAnswers.empty() &&
           (m_inviteAnswers.size() >= kMaxInviteAnswers || m_inviteAnswers.front().until < now)) {
        // The resend task belongs to m_pending, so dropping the answer alone would leave it
        // sending.
        if (!m_inviteAnswers.front().resendKey.empty()) ForgetRequest(m_inviteAnswers.front().resendKey);
        m_inviteAnswers.pop_front();
    }
    tsInviteAnswer answer;
    answer.callId = callId;
    answer.peerTag = peerTag;
    answer.cseq = cseq;
    answer.data = data;
    answer.to = to;
    answer.until = now + std::chrono::milliseconds(64 * tInviteRetransmitTask::kT1);
    if (resend) {
        // Timers G and H: T1, 2 T1 ... capped at T2, for 64 T1.
        answer.resendKey = "answer " + callId + " " + peerTag + " " + std::to_string(cseq);
        // No call id is passed, so when the 64 T1 run out the task just marks itself done and ends
        // no call.
        TrackRequest(answer.resendKey, data.data(), data.size(), to);
    }
    m_inviteAnswers.push_back(std::move(answer));
}

const tSipTransactions::tsInviteAnswer* tSipTransactions::FindInviteAnswer(const std::string& callId,
                                                                           const std::string& peerTag, uint32_t cseq) {
    auto now = std::chrono::steady_clock::now();
    for (const auto& a : m_inviteAnswers)
        if (a.callId == callId && a.peerTag == peerTag && a.cseq == cseq && a.until >= now) return &a;
    return nullptr;
}

// The answer itself stays after its ACK, only its resending stops. A repeated ACK therefore still
// returns true, with nothing left to forget.
bool tSipTransactions::AckInviteAnswer(const std::string& callId, const std::string& peerTag, uint32_t cseq) {
    for (auto& a : m_inviteAnswers) {
        if (a.callId != callId || a.peerTag != peerTag || a.cseq != cseq) continue;
        if (!a.resendKey.empty()) ForgetRequest(a.resendKey);
        a.resendKey.clear();
        return true;
    }
    return false;
}

}  // namespace Norvan
