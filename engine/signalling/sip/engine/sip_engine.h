#pragma once

// The SIP signalling engine: one signalling channel at a time from the
// transport's routes, registration at a registrar through register dialogs,
// and the local codec lists.

#include <map>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/task_manager.h"
#include "engine/signalling/phone/call_id_helper.h"
#include "engine/signalling/phone/signalling_engine.h"
#include "engine/signalling/sip/auth/sip_digest.h"
#include "engine/signalling/sip/engine/sip_lookup.h"
#include "engine/signalling/sip/engine/sip_tasks.h"
#include "engine/signalling/sip/engine/sip_transactions.h"

namespace Norvan {

enum teSipsPolicy : int32_t { SP_NO_SIPS = 0, SP_BEST_EFFORT_SIPS = 1, SP_ALWAYS_SIPS = 2 };

extern const char* const kSipUserAgent;

struct tsSipUser {
    char displayName[256] = {};
    char authName[256] = {};
    char authPassword[256] = {};
    char authDomain[256] = {};
};

struct tsSipProxy {
    uint16_t port = 0;
    std::string host;
    void set_domain(const char* domain) { host = domain ? domain : ""; }
    // Empty for a host of at most one character; ":port" unless 0 or 5060.
    std::string toString() const;
};

// An address in the peer's SDP to replace, and its replacement.
struct tsMediaSpoofing {
    std::string from, to;
    // Stores a copy; nothing for a null or empty text.
    static void set_str(std::string& field, const char* text) {
        if (text && *text) field = text;
    }
};

struct tsSipSignallingConfiguration {
    tsSipUser localUser;
    struct {
        bool use = false;
        uint16_t port = 5060;
        char domain[256] = {};
        uint32_t reg_timeout = 3600;
    } registrar;
    tsSipProxy proxy;
    uint16_t sipPort = 5060;
    int32_t sipsPolicy = SP_NO_SIPS;
    char instanceId[37] = {};
    uint64_t receiveBandwidth = 1024;
    tsMediaSpoofing media_spoofing;
    // Asked on the engine's thread for each new INVITE: the keys the answer
    // to it would carry (SDES keys, DTLS fingerprints). An offer those
    // cannot meet is refused before it rings; unset, every keyable one rings.
    std::function<void(bool& sdes, bool& dtls)> answerKeys;
};

class tSipRegisterDialog;
class tSipCallDialog;
class tSipMessageParser;

class tSipSignallingEngine : public tiSignallingEngine, public tiDtmfControl, public tiTransportClient {
public:
    // Largest stream data kept while waiting for the rest of a message.
    static constexpr size_t kMaxReceiveBuffer = 256 * 1024;

    tSipSignallingEngine(tiCallIdHelper* ids, tiTaskManager* manager, kelvo::intrusive_ptr<tNorvanLog> log);
    ~tSipSignallingEngine() override;

    int32_t GetSignallingType(const char** type) override;
    int32_t GetSignalingControl(int32_t id, void** control) override;
    int32_t SetNotify(tiSignNotify* notify) override;
    int32_t SetTransport(tTransportChannelPtr channel) override;
    int32_t Start(const void* configuration) override;
    int32_t Stop() override;
    int32_t InitiateCall(const char*, uint32_t*, bool, bool, bool, const tiStrAttributes*) override;
    int32_t ReinviteCall(uint32_t callId, bool video, bool bfcp, bool sharing) override;
    int32_t TerminateCall(uint32_t callId) override;
    int32_t AcceptIncomingCall(uint32_t callId, bool video, bool bfcp, bool sharing,
                               const tiStrAttributes* attributes) override;
    int32_t RejectIncomingCall(uint32_t callId, const char* reason) override;
    int32_t SetLocalMediaPorts(uint32_t callId, const tsSignMediaPort* port) override;
    int32_t SetLocalMediaPortsComplete(uint32_t callId, uint32_t mediaType) override;
    int32_t AddCodecs(const tsSignCodecDescription* codecs, uint32_t count, bool clear) override;
    int32_t GetCodecs(uint32_t callId, tsSignCodecDescription* codecs, uint32_t* count, int32_t group,
                      uint32_t mediaType) override;
    int32_t GetLocalUri(char* buffer, uint64_t* length) override;
    int32_t GetRemoteInfo(uint32_t callId, char* uri, uint64_t* uriLength, char* name, uint64_t* nameLength,
                          char* contact, uint64_t* contactLength) override;
    int32_t SetMyPresence(int32_t, const char*) override { return kSignBadArgument; }
    int32_t AddContact(const char*) override { return kSignBadArgument; }
    int32_t RemoveContact(const char*) override { return kSignBadArgument; }
    int32_t AuthorizeContact(const char*, bool) override { return kSignBadArgument; }
    int32_t SetContactInfo(const char*, const char*, const char*) override { return kSignBadArgument; }
    int32_t GetContactInfo(const char*, const char*, char*, uint64_t*) override { return kSignBadArgument; }
    int32_t UpdateContactInfo(const char*) override { return kSignBadArgument; }
    int32_t SendTextMessage(const char*, const char*) override { return kSignBadArgument; }
    int32_t SendCustomData(const char*, const char*, const void*, uint64_t) override { return kSignBadArgument; }
    int32_t RecvCustomData(const char*, char*, uint64_t*, void*, uint64_t*) override { return kSignBadArgument; }
    int32_t GetCallAttributes(uint32_t callId, tiStrAttributes* attributes) override;
    int32_t GetCallFailureStatus(uint32_t callId) const override;
    bool IsSendingMedia(uint32_t callId, uint32_t mediaType) const override;
    // Why a new INVITE's offer cannot be keyed whatever the user answers,
    // null when it can (or has no readable offer: the call reports that).
    const char* UnkeyableOffer(tSipMessageParser& message) const;
    int32_t SendPictureFastUpdate(uint32_t callId) override;
    int32_t EnableCrypto(uint32_t, const tsCryptoParameter*) override { return kSignFailed; }
    bool IsInitiator(uint32_t) override { return false; }
    int32_t GetCallIdByUri(const char*, uint32_t*) override { return kSignFailed; }
    int32_t CreateSession(const char*) override { return kSignFailed; }
    virtual int32_t HoldCall(uint32_t, bool) { return kSignWrongState; }
    virtual int32_t SetCallAttributes(uint32_t, tiStrAttributes*) { return kSignOk; }

    int32_t SendDtmf(uint32_t, const char*, uint32_t) override { return kSignFailed; }

    void OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from, const void* data,
                         unsigned long length) override;
    void OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address, teConnState state) override;

    // Used by the register dialog and its tasks.
    bool TryNextSignRoute();
    void SetRegStateAndNotify(int32_t state, int32_t error);
    void NewRegisterDialog();
    void DropRegisterDialog();
    int32_t GetActualSipPolicy() const;
    tiTaskManager* TaskManager() const { return m_manager; }
    tiSignNotify* Sink() const { return m_notify; }
    const kelvo::intrusive_ptr<tNorvanLog>& Log() const { return m_log; }
    tTransportChannelPtr Channel() const { return m_channel; }
    const tsSipSignallingConfiguration& Config() const { return m_config; }
    const tsSockAddress& RegistrarAddress() const { return m_registrar; }
    int32_t RegState() const { return m_regState; }
    uint32_t& LiveRegisterDialogs() { return m_liveRegisterDialogs; }
    tSipRegisterDialog* RegisterDialog() const { return m_register.get(); }
    std::string LocalUri() const;
    uint32_t NextCallId() { return m_ids ? m_ids->GetNextCallId() : ++m_ownCallIds; }
    const std::vector<tsSignCodecDescription>* LocalCodecs() const { return m_codecs; }
    void NotifyCallState(uint32_t callId, int32_t event);
    void NotifyRemoteMediaPorts(uint32_t callId, const tsSignMediaPort* port, bool remove);
    bool RemoveDialogByCallId(uint32_t callId);
    // Call dialogs that came in over TCP or TLS, by the peer's connection.
    std::shared_ptr<tSipCallDialog> GetDialogByTcpRemoteSignPort(const tsSockAddress& address) const;
    // The first call dialog with the Call-ID.
    std::shared_ptr<tSipCallDialog> GetDialogByCallTag(const std::string& callId) const;
    // Call dialogs by Call-ID and tags, compared exactly: all three, the local
    // tag only, the remote tag only.
    std::shared_ptr<tSipCallDialog> GetDialogByTags(const std::string& callId, const std::string& localTag,
                                                    const std::string& remoteTag) const {
        return FirstCallDialog(
            [&](const tSipCallDialog& d) { return FindDialogByTags(d, callId, localTag, remoteTag); });
    }
    std::shared_ptr<tSipCallDialog> GetDialogByLocalTag(const std::string& callId, const std::string& localTag) const {
        return FirstCallDialog([&](const tSipCallDialog& d) { return FindDialogByLocalTags(d, callId, localTag); });
    }
    std::shared_ptr<tSipCallDialog> GetDialogByRemoteTag(const std::string& callId,
                                                         const std::string& remoteTag) const {
        return FirstCallDialog([&](const tSipCallDialog& d) { return FindDialogByRemoteTags(d, callId, remoteTag); });
    }
    bool RemoveDialogTcpRemoteSignPort(const tsSockAddress& address);
    void RetransmitInvite(uint32_t callId, bool answer);
    // Sets an address of a call from a URI or Via sent-by: at once when its
    // host is numeric, after a look-up off this thread when it is a name
    // (the address known so far is kept meanwhile). False for a bad one.
    bool SetCallAddress(uint32_t callId, const std::string& uri, int32_t target);
    // A look-up of SetCallAddress has finished.
    void OnLookupDone(tSipLookupTask& lookup);
    size_t LookupsUnderWay() const;
    // Over UDP, our request other than INVITE and ACK is sent again until
    // its final answer; key: its branch and method.
    // callId: the call it belongs to, which its timeout ends (0: none).
    void TrackRequest(const std::string& key, const char* data, size_t length, const tsSockAddress& to,
                      uint32_t callId = 0);
    // A transaction of the call had no answer in time: the call ends with 408.
    void CallTimedOut(uint32_t callId);
    // A 1xx to a cancelled INVITE: its CANCEL, held back until then, leaves.
    void SendHeldCancel(const std::string& callId);
    void ForgetRequest(const std::string& key) { m_transactions.ForgetRequest(key); }
    size_t TrackedRequestCount() { return m_transactions.TrackedRequestCount(); }
    void SendAgain(const tsSockAddress& to, const std::string& data);
    bool IsStreamChannel() const;
    // Answers a request of a dialog; To gets the local tag when it has none.
    // allow: our Allow header goes with it (OPTIONS, 405, 501).
    void AnswerRequest(int32_t response, tSipMessageParser& request, const std::string& localTag, bool allow = false);
    // Our final answer (3xx-6xx) to the peer's INVITE, sent again until its
    // ACK over UDP; copies of the INVITE get it again.
    void RememberInviteAnswer(const std::string& callId, const std::string& peerTag, uint32_t cseq,
                              const std::string& data, const tsSockAddress& to);
    // The methods we serve, as our Allow header lists them.
    static const char* const kAllow;

private:
    // Logs when the top Record-Route asks for another transport than ours
    // (the channel is kept).
    void WarnRecordRouteTransport(const std::vector<std::string>& routes, bool response);
    bool AckCancelledInvite(tSipMessageParser& message, const std::string& callId, int cseq,
                            const std::string& method);
    // ACK for a 2xx that crossed our CANCEL, then BYE for the dialog it made.
    void EndCrossedAnswer(tSipTransactions::tsCancelledInvite& cancelled, tSipMessageParser& message,
                          const std::string& from, const std::string& to, int cseq);
    // Reads the peer's Contact and top Via into a call dialog.
    void StoreMessageFacts(tSipMessageParser& message, tSipCallDialog& dialog, bool request);

public:
    // heldCancel: a CANCEL not sent yet, for the first provisional answer.
    void RememberCancelledInvite(const std::string& callId, const std::string& requestUri,
                                 const std::vector<std::string>& routes, const tsSockAddress& to,
                                 const std::string& heldCancel = std::string(),
                                 const std::string& heldCancelKey = std::string());

private:
    bool AnswerCopy(const std::string& key);
    void HandleMessage(tSipMessageParser& message, const tsSockAddress* from);
    // Returns the answer as sent, empty when it could not be sent.
    std::string SendFailResponse(int32_t response, const tsSockAddress& to, tSipMessageParser& request,
                                 const char* extra, const std::string& toTag = std::string(), bool allow = false);
    // Parses one message; m_unknownMethod is set for a request whose method
    // the parser has no row for, so that it can be refused with 501.
    bool ParseIncoming(tSipMessageParser& message, const char* data, size_t length);
    // ParseIncoming and the receiver's checks; a request that fails them is
    // answered 400 (505 for another version) where it names enough to answer.
    bool ReadIncoming(tSipMessageParser& message, const char* data, size_t length, const tsSockAddress* from);
    // A request of a method we do not serve: 405 (known) or 501 (unknown) with Allow.
    bool RefuseUnservedMethod(tSipMessageParser& message, const tsSockAddress& sender, const std::string& localTag);
    std::shared_ptr<tSipCallDialog> GetDialogByCallId(uint32_t callId) const;
    // The dialog lookup predicates: the Call-ID and the tags named equal.
    static bool FindDialogByTags(const tSipCallDialog& dialog, const std::string& callId, const std::string& localTag,
                                 const std::string& remoteTag);
    static bool FindDialogByLocalTags(const tSipCallDialog& dialog, const std::string& callId,
                                      const std::string& localTag);
    static bool FindDialogByRemoteTags(const tSipCallDialog& dialog, const std::string& callId,
                                       const std::string& remoteTag);
    // The first call dialog, in the order they were made, a predicate holds for.
    template <typename Match>
    std::shared_ptr<tSipCallDialog> FirstCallDialog(Match match) const {
        for (const auto& d : m_calls)
            if (match(*d)) return d;
        return nullptr;
    }
    void HandleRequest(tSipMessageParser& message, const tsSockAddress& sender, const std::string& callId,
                       const std::string& fromTag, const std::string& toTag, int cseq, const std::string& method,
                       const std::string& toValue, const std::string& fromValue);
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    tiTaskManager* m_manager;
    kelvo::intrusive_ptr<tNorvanLog> m_log;
    tiSignNotify* m_notify = nullptr;
    tTransportChannelPtr m_transport;
    tTransportChannelPtr m_channel;
    tsSipSignallingConfiguration m_config;
    tsSockAddress m_registrar;
    int32_t m_regState = ese_REG_NONE;
    std::shared_ptr<tSipRegisterDialog> m_register;
    std::vector<std::shared_ptr<tSipCallDialog>> m_calls;
    uint32_t m_ownCallIds = 0;
    tsSockAddress m_lastSender;
    uint32_t m_liveRegisterDialogs = 0;
    std::vector<tsSignCodecDescription> m_codecs[kSignMediaKinds];
    // Unconsumed stream bytes per channel and peer connection.
    std::map<std::string, std::string> m_receiveBuffers;
    // The channel the message being handled came on; answers go back on it.
    tTransportChannelPtr m_readChannel;
    tSipTransactions m_transactions;
    // Final status codes of failed outgoing calls, newest last.
    std::deque<std::pair<uint32_t, int32_t>> m_failureStatuses;
    static constexpr size_t kMaxFailureStatuses = 64;
    bool m_tlsStarted = false;
    bool m_unknownMethod = false;
    std::vector<std::unique_ptr<tSipLookupTask>> m_lookups;
    static constexpr size_t kMaxLookups = 32;  // the request being handled has a method the parser does not know
    tiCallIdHelper* m_ids;
};

tSipSignallingEngine* CreateNorvanSip(tiCallIdHelper* ids, tiTaskManager* manager,
                                      kelvo::intrusive_ptr<tNorvanLog> log);

// True for "Tcp" and "ssltcp", ignoring case.
bool IsTcpOrTlsName(const char* protocol);
// The first IPv4 address of the machine, 0 when none.
uint32_t MatchLocalIp();
// "host[:port]" of a SIP URI: after the user part or the scheme, before the
// parameters.
std::string SipUriHostPort(const char* uri);
bool GetAddressFromUri(const char* uri, tsSockAddress& out);
// "SIP/2.0/<transport> ip:port;branch=...;rport" for a request on the channel.
std::string SipViaValue(tiTransportChannel* channel, const std::string& branch);
// Our Contact: public address when known, else the channel's; instance id
// when it has 36 characters; the transport parameter of the channel's
// protocol ("Tcp" tcp, "ssltcp" tls, none for "Udp").
std::string SipContactValue(const char* scheme, const tsSipSignallingConfiguration& config, uint32_t ip, uint16_t port,
                            const char* protocol);
// The To URI names the local user: same whole user part, same domain.
bool SipUserPartsMatch(const char* toUri, const char* localUri);

}  // namespace Norvan
