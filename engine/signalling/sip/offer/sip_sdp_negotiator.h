#pragma once

// The media side of a SIP call: writes the offer or answer from the local
// ports and codec lists, and reads the peer's description into media slots,
// accepted codecs, remote ports, ICE, feedback, multiplexing, keys and BFCP.

#include <string>
#include <vector>

#include "engine/base/norvan_log.h"
#include "engine/signalling/phone/signalling_engine.h"
#include "engine/signalling/phone/str_attributes.h"
#include "engine/signalling/sip/sdp/sdp.h"

namespace Norvan {

struct SdpMediaSlot {
    int32_t type = -1;      // 0-3, -1 refused
    int32_t transport = 1;  // 0 TCP, 1 UDP
    std::string remoteTypeName, remoteProtoName;
    std::vector<tsSignMediaPort> remotePorts;
    std::vector<uint32_t> remoteFormats;
    std::vector<tsSignMediaPort> announced;
    int32_t remoteProto = 0;  // 0: a slot this side offers first
};

// Keys of one media type; empty means absent.
struct tSecurityParameters {
    static constexpr size_t kMaxSdes = 64;  // a 30-byte key and salt in Base64 is 40 characters
    static constexpr size_t kMaxFingerprint = 255;
    std::string remoteSdes, localSdes, remoteFingerprint, localFingerprint;
    // The tag and suite of the peer's a=crypto line the answer takes.
    std::string remoteCryptoTag, remoteCryptoSuite;
    // The peer's a=setup value (DTLS role), empty when it gave none.
    std::string remoteSetup;
};

// Call attributes with this side's DTLS role of a media type after the
// negotiation: "active" (DTLS client) or "passive" (server); index as ci_CS_CRYPTO.
extern const char* const kSipDtlsSetupAttributes[4];

class tSipSdpNegotiator {
public:
    // What the dialog and engine supply for one description.
    struct tsContext {
        const std::vector<tsSignCodecDescription>* localCodecs = nullptr;  // [4]
        std::string user = "-";
        uint32_t localIp = 0;
        uint64_t receiveBandwidth = 1024;
        uint32_t callId = 0;
        bool bfcpWanted = false;
        bool noArsFec = false;
        std::string spoofFrom, spoofTo;
        kelvo::intrusive_ptr<tNorvanLog> log;  // the engine's, may be empty
    };

    tSipSdpNegotiator();

    // answering: the description answers the peer's; reoffer raises the version.
    bool BuildLocalSdp(const tsContext& context, bool answering, bool reoffer, std::string& out);
    bool ParseRemoteSdp(const tsContext& context, const char* text, size_t length, bool answering);
    void ConvertAttributesToLocalSecurityParams(const tiStrAttributes* attributes);
    // Whether the negotiated media of a type is SRTP (keyed by SDES or DTLS).
    bool IsProtected(int type) const;
    // After parsing an answer to our offer: a type we offered protected that
    // the answer takes in clear (its text in failureReason).
    bool AnswerDowngrades(std::string& reason) const;
    // After parsing a new offer: a type protected in `before` that the offer
    // would carry in clear.
    bool RemovesProtection(const tSipSdpNegotiator& before) const;
    // After parsing an offer: why no local keys could meet it (a protected
    // line without a usable crypto line, DTLS-SRTP without a fingerprint),
    // null when keys could.
    const char* OfferFault() const;
    // After parsing an offer: why an answer keyed only as given (SDES keys,
    // DTLS fingerprints) could not meet its audio line, null when it could.
    const char* AnswerKeysFault(bool sdes, bool dtls) const;
    // This side's DTLS role of a type: "active" or "passive" (RFC 5763: the
    // answerer picks; we answer active unless the offerer took active).
    const char* LocalDtlsSetup(int type) const;

    // RFC 8445 priority of a candidate of the given type and component.
    static uint32_t CandidatePriority(const char* candidateType, uint32_t localPreference, int component);
    static uint32_t GetAttributesForNackSupport(const tNorvanSdp_a* list);
    // The ICE user fragment and password of an attribute list (null when
    // absent); true when both are there and not empty.
    static bool GetAttributesForIce(const tNorvanSdp_a* list, const char*& ufrag, const char*& pwd);

    std::vector<tsSignMediaPort> localPorts[kSignMediaKinds];
    std::vector<SdpMediaSlot> slots;
    std::vector<tsSignCodecDescription> remoteCodecs[kSignMediaKinds];
    uint32_t feedback[kSignMediaKinds] = {};
    bool rtcpMux[kSignMediaKinds] = {};
    bool useIce = false;
    uint64_t remoteSessionBandwidth = 0;
    tSecurityParameters security[kSignMediaKinds];
    uint64_t sessionId, sessionVersion;
    // The last description built, without its o= line.
    std::string lastContent;
    uint32_t sharingLabel = 0;
    std::string failureReason;
    // Set by BuildLocalSdp when answering: a protected line of the offer
    // that cannot be met (no local key, no usable suite, no DTLS).
    bool notAcceptable = false;
    // The last description read was the peer's offer.
    bool peerOffered = false;
    // The direction the peer gave each type (media line, else session).
    enum teDirection : int32_t { SEND_RECV = 0, SEND_ONLY, RECV_ONLY, INACTIVE };
    int32_t remoteDirection[kSignMediaKinds] = {};
    // The direction attribute an answer to that takes (RFC 3264 6.1),
    // null for sendrecv.
    static const char* AnswerDirection(int32_t offered);
    // sendonly, recvonly or inactive in the list, SEND_RECV otherwise.
    static int32_t ReadDirection(const tNorvanSdp_a* list, int32_t otherwise);

private:
    bool PrintLocalSdp(const tsContext& context, bool answering, std::string& out);
    static void Note(const tsContext& context, const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool BuildMedia(const tsContext& context, tNorvanSdp_session* session, SdpMediaSlot& slot, bool answering);
    void AddBfcpAttributes(const tsContext& context, tNorvanSdp_m* m);
    void AddIceAttributes(tNorvanSdp_m* m, int t);
    int AddLocalCodecs(const tsContext& context, tNorvanSdp_m* m, int t, bool answering) const;
    void PushSdpMediaStreamSlot(size_t index, const tsSignMediaPort& port, int32_t remoteProto);
    void SkipSdpMediaStreamSlot(size_t index, const tNorvanSdp_m* media, int32_t reason);
    bool Matches(const tsSignCodecDescription& local, const tsSignCodecDescription& remote, bool audio) const;
    void ConvertRemoteSDPAttributesToSecurityParams(const tNorvanSdp_a* list, int first, int end);
    void ReadRemoteBfcp(const tsContext& context, size_t index, const tNorvanSdp_m* m, unsigned long ip, bool* bfcpSeen);
    void ReadRemoteMedia(const tsContext& context, size_t index, const tNorvanSdp_m* m, unsigned long ip,
                         uint32_t sessionMask, const std::string& sessionUfrag, const std::string& sessionPwd,
                         int32_t sessionDirection);
    std::vector<tsSignCodecDescription> ReadRemoteFormats(const tsContext& context, const tNorvanSdp_m* m, int t,
                                                          int64_t bandwidth) const;
    std::vector<tsSignMediaPort> ReadRemotePorts(const tNorvanSdp_m* m, int t, unsigned long ip, const char* ufrag,
                                                 const char* pwd);
};

// The value of "name:value" in the list, "" for a bare "name", null when absent.
const char* GetSdpAttribute(const tNorvanSdp_a* list, const char* name);

}  // namespace Norvan
