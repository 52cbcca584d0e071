/*
 * Keeps one side's state of an SDP offer/answer exchange and converts it to and from text.
 * ParseRemoteSdp stores the peer's description as slots, one per m= line in order, plus codecs,
 * keys and flags per media kind. BuildLocalSdp prints a line for each slot and, when offering,
 * appends local kinds that have none. An answer needs the parse first, because its codecs, payload
 * numbers and DTLS role come from there. The fault and downgrade checks only read the stored
 * state. BFCP values live outside the object, in the record get_bfcp_param returns for the call
 * id.
 */
#include "engine/signalling/sip/offer/sip_sdp_negotiator.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "engine/base/net/host_resolver.h"
#include "engine/signalling/phone/bfcp_param.h"
#include "engine/signalling/phone/h264_level.h"
#include "engine/signalling/phone/sign_log.h"
#include "engine/signalling/sip/message/sip_random.h"

namespace Norvan {

namespace {

// The one SRTP suite written to a=crypto lines and accepted from them; the comparison with the
// peer's text is case-sensitive.
constexpr const char* kSdesSuite = "AES_CM_128_HMAC_SHA1_80";

// The two RTP profiles that carry SRTP, keyed by a=crypto or by DTLS. The TLS form of BFCP does
// not count here.
bool IsProtectedProto(int32_t proto) { return proto == SDP_PROTO_RTP_SAVP || proto == SDP_PROTO_UDP_TLS_RTP_SAVPF; }

bool IsRtpProto(int32_t proto) {
    return proto == SDP_PROTO_RTP_AVP || proto == SDP_PROTO_RTP_SAVP || proto == SDP_PROTO_RTP_AVPF ||
           proto == SDP_PROTO_UDP_TLS_RTP_SAVPF;
}

bool IsBfcpProto(int32_t proto) {
    return proto == SDP_PROTO_BFCP || proto == SDP_PROTO_TCP_BFCP || proto == SDP_PROTO_TCP_TLS_BFCP ||
           proto == SDP_PROTO_UDP_BFCP;
}

// Returns the first port of the wanted transport, ignoring case, or null if there is none. The
// pointer leads into the vector and must not be used after the vector changes.
const tsSignMediaPort* FirstPort(const std::vector<tsSignMediaPort>& ports, bool tcp) {
    for (const auto& p : ports)
        if (strcasecmp(p.protocol, tcp ? "Tcp" : "Udp") == 0) return &p;
    return nullptr;
}

// Never 0, because sharingLabel and the BFCP floor id use 0 for "not chosen yet".
uint32_t Random1To10() { return SipRandom32() % 10 + 1; }

}  // namespace

// Indexed by media kind, the numbering shared by the per-kind arrays here: 0 audio, 1 video, 2
// BFCP, 3 sharing.
const char* const kSipDtlsSetupAttributes[4] = {"cs-audio-dtls-setup", "cs-video-dtls-setup", "",
                                               "cs-sharing-dtls-setup"};

// Finds the first attribute called `name`, ignoring case. The result points into the list's own
// text and lives only as long as the parsed session. A flag without a value gives an empty string,
// not null, so callers test the pointer to see whether it is there. Requiring the end or a colon
// after the name keeps "rtcp" from matching "rtcp-mux"; "ptime:20" gives "20".
const char* GetSdpAttribute(const tNorvanSdp_a* list, const char* name) {
    size_t n = std::strlen(name);
    for (const tNorvanSdp_a* a = list; a; a = a->next) {
        if (strcasecmp(a->text, name) == 0) return a->text + n;
        if (strncasecmp(a->text, name, n) == 0 && a->text[n] == ':') return a->text + n + 1;
    }
    return nullptr;
}

tSipSdpNegotiator::tSipSdpNegotiator() {
    // Both o= numbers start from the same 31 random bits. BuildLocalSdp raises the version and
    // leaves the id, so a peer can recognise a later description of the same session.
    sessionId = sessionVersion = SipRandom32() & 0x7FFFFFFFu;
}

void tSipSdpNegotiator::Note(const tsContext& context, const char* format, ...) {
    va_list args;
    va_start(args, format);
    SignLogV(context.log, format, args);
    va_end(args);
}

// The restricted directions are looked for before sendrecv, so they win if a list holds several.
// `otherwise` lets a media line inherit: ParseRemoteSdp reads the session level first and passes
// the result down.
int32_t tSipSdpNegotiator::ReadDirection(const tNorvanSdp_a* list, int32_t otherwise) {
    if (GetSdpAttribute(list, "sendonly")) return SEND_ONLY;
    if (GetSdpAttribute(list, "recvonly")) return RECV_ONLY;
    if (GetSdpAttribute(list, "inactive")) return INACTIVE;
    if (GetSdpAttribute(list, "sendrecv")) return SEND_RECV;
    return otherwise;
}

// Gives the mirrored attribute for an answer. Null means that no attribute is written, since SDP
// assumes sendrecv when there is none.
const char* tSipSdpNegotiator::AnswerDirection(int32_t offered) {
    switch (offered) {
        case SEND_ONLY:
            return "recvonly";
        case RECV_ONLY:
            return "sendonly";
        case INACTIVE:
            return "inactive";
        default:
            return nullptr;
    }
}

namespace {

// The whole-number milliseconds of a=ptime or a=maxptime, 0 when absent or
// out of range ("20", "30.0"; nothing above 1000 ms).
int32_t ReadMilliseconds(const tNorvanSdp_a* list, const char* name) {
    const char* text = GetSdpAttribute(list, name);
    if (!text) return 0;
    char* end = nullptr;
    double value = std::strtod(text, &end);
    // Text without a number leaves `end` at its start. A fraction is cut off, so "22.5" gives 22,
    // while "0.5" is below the range and counts as absent.
    if (end == text || value < 1 || value > 1000) return 0;
    return int32_t(value);
}

// Formats that carry no voice of their own: listed after the voice formats.
bool IsAuxiliaryVoiceFormat(const char* name) {
    for (const char* aux : {"telephone-event", "CN", "red", "norvan-ars", "norvan-fec"})
        if (strcasecmp(name, aux) == 0) return true;
    return false;
}

}  // namespace

// The ICE priority formula: type preference in the top byte, local preference in the middle two,
// 256 minus the component at the bottom. A host candidate with preference 65535 and component 1
// gets 126 * 2^24 + 65535 * 256 + 255 = 2130706431. A null, empty or unknown type counts as host.
uint32_t tSipSdpNegotiator::CandidatePriority(const char* type, uint32_t localPreference, int component) {
    uint32_t typePreference = 126;  // host
    if (type && strcasecmp(type, "srflx") == 0) typePreference = 100;
    if (type && strcasecmp(type, "prflx") == 0) typePreference = 110;
    if (type && strcasecmp(type, "relay") == 0) typePreference = 0;
    // More than 16 bits would carry into the type preference and mix up the candidate types.
    if (localPreference > 65535) localPreference = 65535;
    return (typePreference << 24) + (localPreference << 8) + uint32_t(256 - component);
}

// Both values must be present and non-empty for true, yet the out pointers are set in either case.
// ReadRemoteMedia uses that to choose the user fragment and the password one by one between media
// and session level.
bool tSipSdpNegotiator::GetAttributesForIce(const tNorvanSdp_a* list, const char*& ufrag, const char*& pwd) {
    ufrag = GetSdpAttribute(list, "ice-ufrag");
    pwd = GetSdpAttribute(list, "ice-pwd");
    return ufrag && pwd && *ufrag && *pwd;
}

// Returns bit 1 for generic nack, 2 for fir or pli and 4 for remb, gathered over the whole list
// whatever payload type a line names.
uint32_t tSipSdpNegotiator::GetAttributesForNackSupport(const tNorvanSdp_a* list) {
    uint32_t mask = 0;
    for (const tNorvanSdp_a* a = list; a; a = a->next) {
        if (strncasecmp(a->text, "rtcp-fb:", 8) != 0) continue;
        const char* v = a->text + 8;
        // The order decides: "96 nack pli" contains both words and has to count as pli (2), so
        // nack is tested last and without its other subtypes. "96 nack" gives 1, and "96 ccm
        // tmmbr" sets no bit.
        if (strcasestr(v, "remb"))
            mask |= 4;
        else if (strcasestr(v, "fir") || strcasestr(v, "pli"))
            mask |= 2;
        else if (strcasestr(v, "nack") && !strcasestr(v, "sli") && !strcasestr(v, "rpsi") && !strcasestr(v, "app") &&
                 !strcasestr(v, "token"))
            mask |= 1;
    }
    return mask;
}

// Takes the local keys for audio, video and sharing; BFCP (2) is left out. A missing or over-long
// value empties the field, and BuildMedia reads an empty field as "this protection is off".
void tSipSdpNegotiator::ConvertAttributesToLocalSecurityParams(const tiStrAttributes* attributes) {
    for (int t : {0, 1, 3}) {
        const char* key = attributes ? attributes->Get(ci_CS_CRYPTO[t]) : nullptr;
        const char* fp = attributes ? attributes->Get(ci_CS_FINGERPRINT[t]) : nullptr;
        security[t].localSdes = key && std::strlen(key) <= tSecurityParameters::kMaxSdes ? key : "";
        security[t].localFingerprint = fp && std::strlen(fp) <= tSecurityParameters::kMaxFingerprint ? fp : "";
    }
}

// Bit rates are compared only if both sides name one, so an audio codec without that parameter
// still matches. H264 has to agree in profile and packetization mode, while level and constraint
// bits are not compared. The remote entry must therefore have been through ReadFmtp before it gets
// here.
bool tSipSdpNegotiator::Matches(const tsSignCodecDescription& local, const tsSignCodecDescription& remote,
                                bool audio) const {
    if (strcasecmp(local.name, remote.name) != 0 || local.clockRate != remote.clockRate) return false;
    if (audio && local.bitRate && remote.bitRate && local.bitRate != remote.bitRate) return false;
    if (strcasecmp(local.name, "H264") == 0 &&
        (local.profile != remote.profile || local.packetizationMode != remote.packetizationMode))
        return false;
    return true;
}

namespace {

// The description without its o= line: what a new version is raised for.
std::string WithoutOrigin(const std::string& sdp) {
    // Searching for the line break together with "o=" keeps the same letters inside another line
    // from matching. The break before the o= line is removed with it and the one after it stays,
    // so the neighbouring lines remain separated.
    size_t at = sdp.find("\r\no=");
    if (at == std::string::npos) return sdp;
    size_t end = sdp.find("\r\n", at + 2);
    return end == std::string::npos ? sdp.substr(0, at) : sdp.substr(0, at) + sdp.substr(end);
}

}  // namespace

// A reoffer takes a new version at once, even if nothing else changed. Otherwise the first print
// serves to find out whether the content changed, and a second one then carries the raised
// version. A failure leaves lastContent alone, so the next call compares with the last description
// that was completed.
bool tSipSdpNegotiator::BuildLocalSdp(const tsContext& context, bool answering, bool reoffer, std::string& out) {
    if (reoffer) ++sessionVersion;
    if (!PrintLocalSdp(context, answering, out)) return false;
    // RFC 3264 8: a changed description has the next version, an unchanged
    // one keeps its own.
    std::string content = WithoutOrigin(out);
    // An empty lastContent marks the first description, which keeps the initial version. Starting
    // at 100, the first build prints 100, an identical one 100 again and a changed one 101.
    if (!reoffer && !lastContent.empty() && content != lastContent) {
        ++sessionVersion;
        if (!PrintLocalSdp(context, answering, out)) return false;
    }
    lastContent = content;
    return true;
}

// Null means no fault. Slots of type -1 have no kind and BFCP (2) has no RTP keys, so both are
// passed over. It judges what ParseRemoteSdp stored and says nothing useful before that has run.
const char* tSipSdpNegotiator::OfferFault() const {
    for (const auto& slot : slots) {
        int t = slot.type;
        if (t < 0 || t >= kSignMediaKinds || t == 2) continue;
        if (slot.remoteProto == SDP_PROTO_RTP_SAVP && security[t].remoteSdes.empty())
            return "no supported crypto suite with a usable key in the offer";
        if (slot.remoteProto == SDP_PROTO_UDP_TLS_RTP_SAVPF && security[t].remoteFingerprint.empty())
            return "the offer asks for DTLS-SRTP without a fingerprint";
    }
    return nullptr;
}

// Takes the local abilities as arguments instead of reading `security`, so it can be asked before
// the local keys have been stored there. Null means no fault.
const char* tSipSdpNegotiator::AnswerKeysFault(bool sdes, bool dtls) const {
    // Every answer carries the audio line; other lines may be refused alone.
    for (const auto& slot : slots) {
        if (slot.type != 0) continue;
        if (slot.remoteProto == SDP_PROTO_RTP_SAVP && !sdes) return "the offer asks for SRTP and no local key is set";
        if (slot.remoteProto == SDP_PROTO_UDP_TLS_RTP_SAVPF && !dtls)
            return "the offer asks for DTLS-SRTP and DTLS is off";
    }
    return nullptr;
}

// Builds a new session tree on each call but keeps its choices in the object: slots added for an
// offer stay in `slots`, so a second print has the same lines in the same order. notAcceptable is
// cleared here and may be set by BuildMedia; the return value does not report it, so callers have
// to look at the flag.
bool tSipSdpNegotiator::PrintLocalSdp(const tsContext& context, bool answering, std::string& out) {
    notAcceptable = false;
    tNorvanSdp_session* s = nullptr;
    if (sdp_new(&s) != 0) return false;
    std::string ip = SipIpText(context.localIp);
    tNorvanSdp_session_params params = {context.user.c_str(), sessionId, sessionVersion, ip.c_str(), "Talk", 0, 0};
    // Comes from the SDP library's allocator because the session takes it over below and releases
    // it in sdp_delete. Until it is linked in, the failure path has to free it separately.
    tNorvanSdp_b* bw = static_cast<tNorvanSdp_b*>(sdpMalloc(sizeof(tNorvanSdp_b)));
    if (sdp_set_params(s, &params) != 0 || !bw) {
        Note(context, "tSipCallDialog::BuildSdpOffer(): failed to set SDP params");
        sdpFree(bw);
        sdp_delete(s);
        return false;
    }
    bw->type = SDP_BW_AS;
    bw->value = uint32_t(context.receiveBandwidth);
    s->bandwidths = bw;
    bool ok = true;
    // Existing slots go first and in their order, since the m= lines of an answer or a later offer
    // must stay at the positions they had (RFC 3264). After a failure the && skips the remaining
    // slots.
    for (auto& slot : slots) ok = ok && BuildMedia(context, s, slot, answering);
    // Only an offer may add lines. A kind is added if it has a local port and no slot yet; a
    // skipped slot that kept its kind also counts as having one.
    if (!answering) {
        for (int t = 0; t < kSignMediaKinds && ok; ++t) {
            bool has = false;
            for (const auto& slot : slots) has = has || slot.type == t;
            const tsSignMediaPort* udp = FirstPort(localPorts[t], false);
            const tsSignMediaPort* tcp = FirstPort(localPorts[t], true);
            if (has || (!udp && !tcp)) continue;
            SdpMediaSlot slot;
            slot.type = t;
            // 1 stands for UDP and 0 for TCP. TCP is chosen only if the kind's first port is not
            // UDP and a TCP port exists, so the lookup in BuildMedia finds a port for the new
            // slot.
            slot.transport = localPorts[t].empty() || strcasecmp(localPorts[t][0].protocol, "Udp") == 0 || !tcp ? 1 : 0;
            slots.push_back(slot);
            ok = BuildMedia(context, s, slots.back(), answering);
        }
    }
    std::vector<char> buffer(65536);
    size_t length = buffer.size();
    // `length` goes in as the buffer's capacity and comes back as the number of bytes printed.
    if (ok && sdp_print_session(s, buffer.data(), &length) != 0) {
        Note(context, "tSipCallDialog::BuildSdpOffer(): failed to print SDP session");
        ok = false;
    }
    sdp_delete(s);
    if (ok) out.assign(buffer.data(), length);
    return ok;
}

namespace {

// A refused media line: port 0 and the remote's type, protocol and formats.
bool AddRefusedMedia(tNorvanSdp_session* s, const SdpMediaSlot& slot, int t) {
    tNorvanSdp_m* m = nullptr;
    // Stored text wins over numbers: if the peer's type or protocol name is known, the numeric
    // field is 0 and the name is echoed, so a protocol not supported here is repeated as the peer
    // wrote it. Without text, the kind decides the type and the protocol is plain RTP/AVP.
    tNorvanSdp_media_params p = {slot.remoteTypeName.empty() ? (t == 2 ? SDP_MEDIA_APPLICATION : SDP_MEDIA_AUDIO) : 0,
                                 slot.remoteTypeName.empty() ? nullptr : slot.remoteTypeName.c_str(), 1, 0,
                                 slot.remoteProtoName.empty() ? SDP_PROTO_RTP_AVP : 0,
                                 slot.remoteProtoName.empty() ? nullptr : slot.remoteProtoName.c_str()};
    if (sdp_add_media(&m, s, &p) != 0) return false;
    if (t == 2 || IsBfcpProto(slot.remoteProto)) {
        tNorvanSdp_media_format* f = nullptr;
        sdp_add_media_fmt(&f, m, 0);
        if (f) {
            sdpFree(f->text);
            f->text = static_cast<char*>(sdpMalloc(2));
            if (f->text) f->text[0] = '*';
        }
    } else {
        // The peer's formats are repeated because an m= line needs at least one format, even with
        // port 0.
        for (uint32_t pt : slot.remoteFormats) sdp_add_media_fmt(nullptr, m, int(pt));
    }
    if (t == 3 || slot.type == 3) sdp_add_media_attr(nullptr, m, "content:slides");
    return true;
}

// RTP profile of a media line from the remote's and the local keys.
int32_t ChooseRtpProto(int32_t remoteProto, bool sdes, bool dtls) {
    int32_t proto = SDP_PROTO_RTP_AVP;
    switch (remoteProto) {
    // 0 means that no remote line is known, as for a new slot in an offer. The local keys decide
    // then: DTLS before SDES, and SDES before clear RTP.
    case 0: proto = dtls ? SDP_PROTO_UDP_TLS_RTP_SAVPF : sdes ? SDP_PROTO_RTP_SAVP : SDP_PROTO_RTP_AVP; break;
    case SDP_PROTO_RTP_SAVP: proto = sdes ? SDP_PROTO_RTP_SAVP : SDP_PROTO_RTP_AVP; break;
    case SDP_PROTO_UDP_TLS_RTP_SAVPF: proto = dtls ? SDP_PROTO_UDP_TLS_RTP_SAVPF : SDP_PROTO_RTP_AVPF; break;
    case SDP_PROTO_RTP_AVPF: proto = SDP_PROTO_RTP_AVPF; break;
    default: break;
    }
    return proto;
}

// The fmtp line of one local codec.
void AddCodecParams(tNorvanSdp_m* m, const tsSignCodecDescription& c, int t) {
    char line[1200];
    if (strcasecmp(c.name, "H263") == 0 || strcasecmp(c.name, "H263-1998") == 0) {
        sdp_add_codec_params(&m->attributes, c.payloadType, "CIF=1");
    } else if (strcasecmp(c.name, "H264") == 0) {
        bool sharing = t == 3;
        char fmtp[200];
        // The three bytes are written in hex, so level 42 becomes 2a and level 20 becomes 14.
        // Profile 66 without constraint bits gives "42002a" for main video and "420014" for
        // sharing.
        int n = std::snprintf(fmtp, sizeof fmtp, "profile-level-id=%02x%02x%02x", unsigned(c.profile & 255),
                              unsigned(c.profileConstraints & 255), sharing ? 20u : 42u);
        // Left out for mode 0, which the H.264 payload format assumes when the parameter is
        // absent. `n` keeps the write position, so the limits follow directly in either case.
        if (c.packetizationMode)
            n += std::snprintf(fmtp + n, sizeof fmtp - size_t(n), ";packetization-mode=%u",
                               unsigned(c.packetizationMode));
        std::snprintf(fmtp + n, sizeof fmtp - size_t(n), ";max-br=%u;max-fs=%u;max-mbps=%u",
                      sharing ? 20010u : 50000u, sharing ? 8192u : 8704u, sharing ? 40600u : 522240u);
        sdp_add_codec_params(&m->attributes, c.payloadType, fmtp);
    } else if (t == 0) {
        // An explicit bit rate goes before the special cases below. ReadFmtp reads the same
        // "bitrate=" key, and Matches uses it to tell variants of one codec apart.
        if (c.bitRate) {
            std::snprintf(line, sizeof line, "bitrate=%lld", (long long)c.bitRate);
            sdp_add_codec_params(&m->attributes, c.payloadType, line);
        } else if (c.payloadType == 4 || c.payloadType == 18) {
            const char* key = c.payloadType == 4 ? "annexa=" : "annexb=";
            // `own` runs from the key to the end of the local fmtp text, so parameters after it
            // are sent too. A local "annexb=no" thus replaces the default "annexb=yes".
            const char* own = std::strstr(c.fmtp, key);
            sdp_add_codec_params(&m->attributes, c.payloadType,
                                 own ? own : c.payloadType == 4 ? "annexa=yes" : "annexb=yes");
        } else if (strcasecmp(c.name, "opus") == 0) {
            sdp_add_codec_params(&m->attributes, c.payloadType, "cbr=1;maxplaybackrate=48000");
        }
    }
}

}  // namespace

// Writes this side's view of the call's BFCP record. The ids go out only if conference and user id
// are both nonzero. A missing floor or stream number is drawn once and stored, so the second print
// that BuildLocalSdp may do yields the same text.
void tSipSdpNegotiator::AddBfcpAttributes(const tsContext& context, tNorvanSdp_m* m) {
    char line[1200];
    tNorvanSdp_media_format* f = nullptr;
    sdp_add_media_fmt(&f, m, 0);
    // Format 0 is only a placeholder; its digit is overwritten because BFCP lines carry "*" as
    // their format.
    if (f && f->text) f->text[0] = '*';
    sdp_add_media_attr(nullptr, m, "sendrecv");
    sdp_add_media_attr(nullptr, m, "floorctrl:s-only");
    tsBfcpParam& b = get_bfcp_param(context.callId);
    if (b.confId && b.userId) {
        std::snprintf(line, sizeof line, "confid:%llu", (unsigned long long)b.confId);
        sdp_add_media_attr(nullptr, m, line);
        std::snprintf(line, sizeof line, "userid:%u", unsigned(b.userId));
        sdp_add_media_attr(nullptr, m, line);
        if (!b.floorId) b.floorId = uint16_t(Random1To10());
        uint32_t stream = b.mStream;
        bool mstrm = b.mStreamSyntax == 1;
        // Without a stored stream number the floor refers to the sharing video through
        // sharingLabel, which BuildMedia writes as "label:" on that line. In a new offer kind 2 is
        // built before kind 3, so the label exists in time. Floor 4 and label 7 give "floorid:4
        // mstrm:7".
        if (!stream) {
            mstrm = true;
            if (!sharingLabel) sharingLabel = Random1To10();
            stream = sharingLabel;
        }
        std::snprintf(line, sizeof line, "floorid:%u %s:%u", unsigned(b.floorId), mstrm ? "mstrm" : "m-stream",
                      stream);
        sdp_add_media_attr(nullptr, m, line);
    }
    // ReadRemoteBfcp sets `active` when the peer is not passive, so the flag speaks of the peer
    // and this side announces the opposite role.
    sdp_add_media_attr(nullptr, m, b.active ? "setup:passive" : "setup:active");
    sdp_add_media_attr(nullptr, m, "connection:new");
}

void tSipSdpNegotiator::AddIceAttributes(tNorvanSdp_m* m, int t) {
    char line[1200];
    // There must be at least one local port; BuildMedia gets here only after FirstPort has found
    // one. The first port's credentials are used for the whole media line.
    const tsSignMediaPort& first = localPorts[t][0];
    if (first.userName[0] && first.password[0]) {
        std::snprintf(line, sizeof line, "ice-ufrag:%s", first.userName);
        sdp_add_media_attr(nullptr, m, line);
        std::snprintf(line, sizeof line, "ice-pwd:%s", first.password);
        sdp_add_media_attr(nullptr, m, line);
        sdp_add_media_attr(nullptr, m, "ice-options:trickle");
    }
    int foundation = 1;
    uint32_t localPreference = 65535;
    const char* previousType = nullptr;
    for (const auto& lp : localPorts[t]) {
        // The foundation number rises when the type differs from the entry before: host, host,
        // relay gives 1, 1, 2. The list is not sorted here, so the order of the local ports shows
        // in the result.
        if (previousType && std::strcmp(previousType, lp.candidateType) != 0) ++foundation;
        previousType = lp.candidateType;
        for (int component = 1; component <= 2; ++component) {
            const tsSockAddress& a = component == 1 ? lp.rtp : lp.rtcp;
            // With rtcp-mux, RTCP runs over the RTP candidate, so no component 2 is listed. The
            // next test drops addresses or ports that are 0, meaning not set.
            if (component == 2 && rtcpMux[t]) continue;
            if (!a.Ip() || !a.port) continue;
            std::snprintf(line, sizeof line, "candidate:%d %d %s %u %s %d typ %s", foundation, component,
                          lp.protocol, CandidatePriority(lp.candidateType, localPreference, component),
                          SipIpText(a.Ip()).c_str(), int(a.port), lp.candidateType[0] ? lp.candidateType : "host");
            sdp_add_media_attr(nullptr, m, line);
        }
        // Earlier ports get the higher priority within a type. Stopping at 0 prevents a wrap to a
        // huge preference.
        if (localPreference) --localPreference;
    }
    sdp_add_media_attr(nullptr, m, "end-of-candidates");
}

// Writes format, rtpmap and parameters for each usable local codec and returns how many it wrote;
// BuildMedia refuses the line on 0. In an answer the codecs keep the local order and are filtered
// by the remoteCodecs that ParseRemoteSdp filled, so a kind without remote codecs yields 0.
int tSipSdpNegotiator::AddLocalCodecs(const tsContext& context, tNorvanSdp_m* m, int t, bool answering) const {
    int written = 0;
    std::vector<uint8_t> usedNumbers;
    // Voice formats first, then telephone-event and the like: a peer takes
    // the first format it can send as its voice.
    std::vector<const tsSignCodecDescription*> order;
    if (context.localCodecs) {
        for (const auto& c : context.localCodecs[t])
            if (t != 0 || !IsAuxiliaryVoiceFormat(c.name)) order.push_back(&c);
        if (t == 0)
            for (const auto& c : context.localCodecs[t])
                if (IsAuxiliaryVoiceFormat(c.name)) order.push_back(&c);
    }
    {
        for (const tsSignCodecDescription* each : order) {
            const tsSignCodecDescription& c = *each;
            if (answering) {
                bool accepted = false;
                for (const auto& r : remoteCodecs[t]) accepted = accepted || Matches(c, r, t == 0);
                if (!accepted) continue;
            }
            if (context.noArsFec && (strcasecmp(c.name, "norvan-ars") == 0 || strcasecmp(c.name, "norvan-fec") == 0))
                continue;
            // An answer keeps the offer's number for a codec (RFC 3264 6.1).
            tsSignCodecDescription numbered = c;
            if (answering) {
                for (const auto& r : remoteCodecs[t])
                    if (Matches(c, r, t == 0)) {
                        numbered.payloadType = r.payloadType;
                        break;
                    }
            }
            const uint8_t pt = numbered.payloadType;
            // Two local codecs can match one remote entry, for example H264 variants that differ
            // only in level, and would then share its number. With local 96 and 97 both matching
            // remote 102, only the first is written, since a payload type may describe one format
            // per line.
            if (std::find(usedNumbers.begin(), usedNumbers.end(), pt) != usedNumbers.end()) continue;
            usedNumbers.push_back(pt);
            sdp_add_media_fmt(nullptr, m, pt);
            sdp_add_codec_attr(&m->attributes, pt, int(c.clockRate), c.name);
            ++written;
            AddCodecParams(m, numbered, t);
            static const char* const sc_values[] = {"nack", "nack pli", "ccm fir", "ccm tmmbr", "goog-remb"};
            // With ICE, feedback for main video is written codec by codec here; without ICE,
            // BuildMedia adds it once for the line instead.
            if (t == 1 && feedback[t] && useIce)
                for (const char* fb : sc_values) sdp_add_codec_rtcp(&m->attributes, pt, fb);
        }
    }
    return written;
}

// Adds one m= line for the slot, accepted or refused, so line and slot positions stay equal. False
// means the SDP tree could not be extended. A key problem in an answer is reported through
// notAcceptable and failureReason, while the result stays true.
bool tSipSdpNegotiator::BuildMedia(const tsContext& context, tNorvanSdp_session* s, SdpMediaSlot& slot,
                                   bool answering) {
    int t = slot.type;
    bool tcp = slot.transport == 0;
    // A type outside the kinds, such as the -1 from SkipSdpMediaStreamSlot, must not index the
    // arrays. It gets no port and so ends as a refused line, which also means `sec` is valid
    // wherever `port` is.
    const tsSignMediaPort* port = t >= 0 && t < kSignMediaKinds ? FirstPort(localPorts[t], tcp) : nullptr;
    const tSecurityParameters* sec = t >= 0 && t < kSignMediaKinds ? &security[t] : nullptr;
    tNorvanSdp_m* m = nullptr;
    if (!port) {
        Note(context,
             "tSipCallDialog::BuildLocalSdpMediaDescriptor(): WARNING - disable media slot: local type = %d, local "
             "proto = %d, remote type = %s, remote proto = %s, port = %d",
             int(t), int(slot.transport), slot.remoteTypeName.c_str(), slot.remoteProtoName.c_str(), 0);
        return AddRefusedMedia(s, slot, t);
    }

    bool sdes = !sec->localSdes.empty(), dtls = !sec->localFingerprint.empty();
    if (answering && t != 2) {
        // A protected offer is met as offered or not at all.
        const char* fault = nullptr;
        if (slot.remoteProto == SDP_PROTO_RTP_SAVP && sec->remoteSdes.empty())
            fault = "no supported crypto suite with a usable key in the offer";
        else if (slot.remoteProto == SDP_PROTO_RTP_SAVP && !sdes)
            fault = "the offer asks for SRTP and no local key is set";
        else if (slot.remoteProto == SDP_PROTO_UDP_TLS_RTP_SAVPF && !dtls)
            fault = "the offer asks for DTLS-SRTP and DTLS is off";
        else if (slot.remoteProto == SDP_PROTO_UDP_TLS_RTP_SAVPF && sec->remoteFingerprint.empty())
            fault = "the offer asks for DTLS-SRTP without a fingerprint";
        if (fault) {
            notAcceptable = true;
            failureReason = fault;
        }
    }
    int32_t proto = ChooseRtpProto(slot.remoteProto, sdes, dtls);
    int32_t mediaType = t == 0 ? SDP_MEDIA_AUDIO : t == 2 ? SDP_MEDIA_APPLICATION : SDP_MEDIA_VIDEO;
    // ChooseRtpProto knows only RTP profiles, so its result is replaced for BFCP, where the slot's
    // transport alone decides.
    if (t == 2) proto = tcp ? SDP_PROTO_TCP_BFCP : SDP_PROTO_UDP_BFCP;
    tNorvanSdp_media_params p = {mediaType, nullptr, 1, int32_t(port->rtp.port), proto, nullptr};
    if (sdp_add_media(&m, s, &p) != 0) return false;
    char line[1200];
    if (t == 2) {
        AddBfcpAttributes(context, m);
        return true;
    }
    if (rtcpMux[t]) sdp_add_media_attr(nullptr, m, "rtcp-mux");
    if (proto == SDP_PROTO_RTP_SAVP) {
        // An answer takes the tag of the peer's line it accepts.
        const char* tag = answering && !sec->remoteCryptoTag.empty() ? sec->remoteCryptoTag.c_str() : "1";
        std::snprintf(line, sizeof line, "crypto:%s %s inline:%s", tag, kSdesSuite, sec->localSdes.c_str());
        sdp_add_media_attr(nullptr, m, line);
    }
    if (proto == SDP_PROTO_UDP_TLS_RTP_SAVPF) {
        std::snprintf(line, sizeof line, "fingerprint:sha-256 %s", sec->localFingerprint.c_str());
        sdp_add_media_attr(nullptr, m, line);
        // An offer lets the answerer pick the DTLS role.
        std::string setup = std::string("setup:") + (answering ? LocalDtlsSetup(t) : "actpass");
        sdp_add_media_attr(nullptr, m, setup.c_str());
    }
    if (useIce) AddIceAttributes(m, t);
    // A held call (the peer sends only, or nothing) is answered in kind.
    if (answering && peerOffered && AnswerDirection(remoteDirection[t]))
        sdp_add_media_attr(nullptr, m, AnswerDirection(remoteDirection[t]));
    if (t == 3) {
        sdp_add_media_attr(nullptr, m, "content:slides");
        if (sharingLabel) {
            std::snprintf(line, sizeof line, "label:%u", sharingLabel);
            sdp_add_media_attr(nullptr, m, line);
        }
    }
    if (mediaType == SDP_MEDIA_VIDEO && !useIce && feedback[t]) {
        for (const char* fb : {"nack", "nack pli", "ccm fir", "ccm tmmbr"}) sdp_add_codec_rtcp(&m->attributes, 255, fb);
    }
    int written = AddLocalCodecs(context, m, t, answering);
    if (written && !rtcpMux[t] && port->rtcp.port && port->rtcp.port != port->rtp.port + 1) {
        std::snprintf(line, sizeof line, "rtcp: %d", int(localPorts[t][0].rtcp.port));
        sdp_add_media_attr(nullptr, m, line);
    }
    // Without a usable codec, port 0 refuses the line and still keeps its place in the
    // description.
    if (!written) m->port = 0;
    return true;
}

// Puts `port` in front of the ports the slot at `index` already holds and carries over the remote
// names and formats recorded there. An index at or past the end appends, which fits ParseRemoteSdp
// counting up line by line.
void tSipSdpNegotiator::PushSdpMediaStreamSlot(size_t index, const tsSignMediaPort& port, int32_t remoteProto) {
    SdpMediaSlot slot;
    slot.type = int32_t(port.mediaType);
    slot.transport = strcasecmp(port.protocol, "Tcp") == 0 ? 0 : 1;
    slot.remoteProto = remoteProto;
    slot.remotePorts.push_back(port);
    if (index < slots.size()) {
        for (const auto& p : slots[index].remotePorts) slot.remotePorts.push_back(p);
        slot.remoteTypeName = slots[index].remoteTypeName;
        slot.remoteProtoName = slots[index].remoteProtoName;
        slot.remoteFormats = slots[index].remoteFormats;
        slot.announced = slots[index].announced;
        slots[index] = slot;
    } else {
        slots.push_back(slot);
    }
}

// Records a line that will not be used, so that its position survives. Reasons 2 and 3 stay on the
// slot as its kind, which keeps PrintLocalSdp from adding another line of that kind; other reasons
// give -1, which BuildMedia prints as refused. The remote ports stay empty, and the downgrade
// checks take that as a line not in use.
void tSipSdpNegotiator::SkipSdpMediaStreamSlot(size_t index, const tNorvanSdp_m* media, int32_t reason) {
    SdpMediaSlot slot;
    slot.type = reason == 2 || reason == 3 ? reason : -1;
    slot.remoteTypeName = media->typeName ? media->typeName : "";
    slot.remoteProtoName = media->protoName ? media->protoName : "";
    slot.remoteProto = media->proto;
    // Formats are kept as numbers, so a "*" becomes 0. AddRefusedMedia does not depend on them for
    // BFCP lines, where it writes its own "*".
    for (const tNorvanSdp_a* f = media->formats; f; f = f->next) slot.remoteFormats.push_back(uint32_t(std::atoi(f->text)));
    if (index < slots.size())
        slots[index] = slot;
    else
        slots.push_back(slot);
}

namespace {

// A 30-byte master key and salt in Base64: 40 characters, no padding.
bool IsSdesKey(const std::string& key) {
    if (key.size() != 40) return false;
    for (char c : key)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/') return false;
    return true;
}

// "tag suite inline:key[|lifetime][|mki] [params]" of one a=crypto line.
bool ReadCryptoLine(const char* value, std::string& tag, std::string& suite, std::string& key) {
    char tagText[16] = {}, suiteText[64] = {}, keyParams[256] = {};
    // Each width is one less than its buffer and leaves room for the terminator. Session
    // parameters after the third field are not read.
    if (std::sscanf(value, "%15s %63s %255s", tagText, suiteText, keyParams) != 3) return false;
    for (const char* c = tagText; *c; ++c)
        if (!std::isdigit(static_cast<unsigned char>(*c))) return false;
    if (strncasecmp(keyParams, "inline:", 7) != 0) return false;
    tag = tagText;
    suite = suiteText;
    key = keyParams + 7;
    // Lifetime and MKI are cut off: "inline:KEY|2^20|1:4" leaves "KEY". Without a bar, find
    // returns npos and the whole rest is kept.
    key = key.substr(0, key.find('|'));
    return true;
}

}  // namespace

// Fills the kinds from `first` up to but not including `end`. ParseRemoteSdp calls it with the
// session's attributes for all kinds, then ReadRemoteMedia with a line's own attributes for one
// kind. Media-level values thus override, and an attribute that is absent leaves the earlier value
// in place.
void tSipSdpNegotiator::ConvertRemoteSDPAttributesToSecurityParams(const tNorvanSdp_a* list, int first, int end) {
    const char* fp = GetSdpAttribute(list, "fingerprint");
    const char* setup = GetSdpAttribute(list, "setup");
    // Every a=crypto line; the first of a suite spoken here with a usable key wins.
    bool cryptoSeen = false;
    std::string tag, suite, key;
    for (const tNorvanSdp_a* a = list; a; a = a->next) {
        if (strncasecmp(a->text, "crypto:", 7) != 0) continue;
        cryptoSeen = true;
        std::string t, s, k;
        // Other suites and malformed keys are passed over, so a peer may list several lines. If
        // none qualifies, tag, suite and key stay empty.
        if (!ReadCryptoLine(a->text + 7, t, s, k) || s != kSdesSuite || !IsSdesKey(k)) continue;
        tag = t;
        suite = s;
        key = k;
        break;
    }
    for (int t = first; t < end; ++t) {
        if (t == 2) continue;
        if (fp) security[t].remoteFingerprint = std::strlen(fp) <= tSecurityParameters::kMaxFingerprint ? fp : "";
        if (setup) security[t].remoteSetup = setup;
        // If there were crypto lines but no usable one, this empties the stored key; OfferFault
        // and AnswerDowngrades recognise the case by that.
        if (cryptoSeen) {
            security[t].remoteSdes = key;
            security[t].remoteCryptoTag = tag;
            security[t].remoteCryptoSuite = suite;
        }
    }
}

// Picks the DTLS role that fits the peer's setup value. As answerer to "actpass", or to no value,
// this side is active and starts the handshake; as offerer it is passive unless the peer chose
// passive. It depends on peerOffered and remoteSetup from ParseRemoteSdp. The mask keeps the index
// within the four kinds.
const char* tSipSdpNegotiator::LocalDtlsSetup(int type) const {
    const std::string& remote = security[type & 3].remoteSetup;
    if (peerOffered) return strcasecmp(remote.c_str(), "active") == 0 ? "passive" : "active";
    return strcasecmp(remote.c_str(), "passive") == 0 ? "active" : "passive";
}

// A slot counts only if the peer gave it ports or its `announced` value is filled; a slot written
// by SkipSdpMediaStreamSlot has neither.
bool tSipSdpNegotiator::IsProtected(int type) const {
    for (const auto& slot : slots)
        if (slot.type == type && (!slot.announced.empty() || !slot.remotePorts.empty()) &&
            IsProtectedProto(slot.remoteProto))
            return true;
    return false;
}

// Compares the peer's answer with what the local keys stood for in the offer: DTLS if there is a
// fingerprint, otherwise SDES, the same preference ChooseRtpProto has without a remote protocol.
// Lines without ports are passed over, as nothing flows there. On true, `reason` names the kind
// and the fault, such as "video: the answer has no fingerprint".
bool tSipSdpNegotiator::AnswerDowngrades(std::string& reason) const {
    static const char* const kNames[kSignMediaKinds] = {"audio", "video", "BFCP", "sharing"};
    for (const auto& slot : slots) {
        int t = slot.type;
        if (t != 0 && t != 1 && t != 3) continue;
        if (slot.remotePorts.empty() && slot.announced.empty()) continue;
        const tSecurityParameters& sec = security[t];
        bool offeredDtls = !sec.localFingerprint.empty(), offeredSdes = !sec.localSdes.empty() && !offeredDtls;
        const char* fault = nullptr;
        if ((offeredDtls || offeredSdes) && !IsProtectedProto(slot.remoteProto))
            fault = "the answer takes the protected media in clear";
        else if (offeredSdes && slot.remoteProto == SDP_PROTO_RTP_SAVP && sec.remoteSdes.empty())
            fault = "the answer has no usable crypto line";
        else if (offeredDtls && slot.remoteProto == SDP_PROTO_UDP_TLS_RTP_SAVPF && sec.remoteFingerprint.empty())
            fault = "the answer has no fingerprint";
        if (fault) {
            reason = std::string(kNames[t]) + ": " + fault;
            return true;
        }
    }
    return false;
}

// True if a kind that was protected in the earlier state `before` now has remote ports on an
// unprotected protocol. A kind that was dropped or refused does not count.
bool tSipSdpNegotiator::RemovesProtection(const tSipSdpNegotiator& before) const {
    for (int t : {0, 1, 3}) {
        if (!before.IsProtected(t)) continue;
        for (const auto& slot : slots)
            if (slot.type == t && !slot.remotePorts.empty() && !IsProtectedProto(slot.remoteProto)) return true;
    }
    return false;
}

namespace {

// b=TIAS in kbit/s when given, else b=AS.
uint32_t ReadBandwidth(const tNorvanSdp_b* list) {
    // TIAS counts bits per second and AS kilobits, so TIAS 512000 beside AS 600 gives 512. Of
    // several lines of one type the last counts, and without either the result is 0.
    uint32_t as = 0, tias = 0;
    for (const tNorvanSdp_b* b = list; b; b = b->next) {
        if (b->type == SDP_BW_AS) as = b->value;
        if (b->type == SDP_BW_TIAS) tias = b->value;
    }
    return tias ? tias / 1000 : as;
}

// The rtpmap line of payload type pt: name and clock rate.
bool ReadRtpmap(const tNorvanSdp_m* m, int pt, tsSignCodecDescription& remote) {
    for (const tNorvanSdp_a* a = m->attributes; a; a = a->next) {
        int number = -1;
        char name[64] = {};
        unsigned rate = 0;
        // Two conversions are enough, so an encoding name without a rate is accepted with clock
        // rate 0. "rtpmap:96 H264/90000" gives 96, H264 and 90000.
        if (std::sscanf(a->text, "rtpmap:%d %63[^/]/%u", &number, name, &rate) >= 2 && number == pt) {
            std::strncpy(remote.name, name, sizeof remote.name - 1);
            remote.clockRate = rate;
            return true;
        }
    }
    return false;
}

// H.264 limits of an fmtp line beyond the level.
struct tsH264Limits {
    int maxMbps = 0, maxFs = 0, maxBr = 0;
};

// The fmtp lines of payload type pt: audio bit rate, H.264 profile, level,
// packetization mode and limits.
void ReadFmtp(const tNorvanSdp_m* m, int pt, int t, bool h264, tsSignCodecDescription& remote, tsH264Limits& limits) {
    for (const tNorvanSdp_a* a = m->attributes; a; a = a->next) {
        int number = -1, used = 0;
        // %n stores where the parameters begin but does not count in sscanf's result, hence the
        // separate test of `used`.
        if (std::sscanf(a->text, "fmtp:%d %n", &number, &used) < 1 || number != pt || !used) continue;
        std::string items = a->text + used;
        size_t start = 0;
        // With <=, a text ending in a semicolon yields one last empty item, which matches nothing
        // and ends the loop. Items are read in order, so a later one overwrites an earlier one of
        // the same name.
        while (start <= items.size()) {
            size_t semi = items.find(';', start);
            std::string item = items.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
            while (!item.empty() && item[0] == ' ') item.erase(0, 1);
            unsigned a1, a2, a3;
            int v;
            if (t == 0 && std::sscanf(item.c_str(), "bitrate=%d", &v) == 1) remote.bitRate = v;
            // "42e01f" gives profile 0x42 = 66, constraints 0xe0 = 224 and level 0x1f = 31.
            if (h264 && std::sscanf(item.c_str(), "profile-level-id=%2x%2x%2x", &a1, &a2, &a3) == 3) {
                remote.profile = a1;
                remote.profileConstraints = a2;
                remote.level = a3;
            }
            if (h264 && std::sscanf(item.c_str(), "max-recv-level=%2x", &a1) == 1) remote.level = a1;
            if (h264 && std::sscanf(item.c_str(), "max-mbps=%d", &v) == 1) limits.maxMbps = v;
            if (h264 && std::sscanf(item.c_str(), "packetization-mode=%d", &v) == 1) remote.packetizationMode = v;
            if (h264 && std::sscanf(item.c_str(), "max-br=%d", &v) == 1) limits.maxBr = v;
            if (h264 && std::sscanf(item.c_str(), "max-fs=%d", &v) == 1) limits.maxFs = v;
            if (semi == std::string::npos) break;
            start = semi + 1;
        }
    }
}

}  // namespace

// Accepts at most one BFCP line over TCP and one over UDP, stores the peer's values in the call's
// BFCP record and fills the slot at `index` on every path. bfcpSeen belongs to ParseRemoteSdp and
// covers one description.
void tSipSdpNegotiator::ReadRemoteBfcp(const tsContext& context, size_t index, const tNorvanSdp_m* m, unsigned long ip,
                                       bool* bfcpSeen) {
    bool tcp = m->proto == SDP_PROTO_TCP_BFCP;
    if (m->port == 0) {
        Note(context, "%s: WARNING - skip BFCP media descriptor. Remote peer disabled BFCP.", "ParseRemoteSdp");
        SkipSdpMediaStreamSlot(index, m, 2);
        return;
    }
    const char* refusal = nullptr;
    if (m->type != SDP_MEDIA_APPLICATION)
        Note(context,
             "tSipCallDialog::ParseSdpOffer(): WARNING - skip BFCP media descriptor, not an application "
             "type: %d, offer: %d",
             int(m->type), int(peerOffered));
    else if (m->proto == SDP_PROTO_TCP_TLS_BFCP)
        refusal = "tSipCallDialog::ParseSdpOffer(): WARNING - skip BFCP media descriptor, TLS is not supported";
    else if (m->proto == SDP_PROTO_BFCP ? bfcpSeen[0] : bfcpSeen[tcp ? 1 : 2])
        refusal = "tSipCallDialog::ParseSdpOffer(): WARNING - skip BFCP media descriptor, already exists";
    if (refusal) Note(context, "%s", refusal);
    if (refusal || m->type != SDP_MEDIA_APPLICATION) {
        SkipSdpMediaStreamSlot(index, m, 4);
        return;
    }
    bfcpSeen[0] = true;
    // A plain BFCP line is entered as UDP here, so a UDP line after it is refused as a duplicate.
    bfcpSeen[tcp ? 1 : 2] = true;
    tsBfcpParam& b = get_bfcp_param(context.callId);
    b.transport = uint32_t(m->proto);
    b.port = uint16_t(m->port);
    if (const char* floor = GetSdpAttribute(m->attributes, "floorid")) {
        b.floorId = uint16_t(std::strtoul(floor, nullptr, 10));
        const char* ms = std::strstr(floor, "m-stream");
        const char* mstrm = std::strstr(floor, "mstrm");
        // "1 mstrm:3" gives floor 1, stream 3 and syntax 1. The syntax is remembered so that
        // AddBfcpAttributes can write a nonzero stream back in the peer's own spelling.
        if (ms || mstrm) {
            const char* colon = std::strchr(ms ? ms : mstrm, ':');
            if (colon) b.mStream = uint16_t(std::strtoul(colon + 1, nullptr, 10));
            b.mStreamSyntax = ms ? 0 : 1;
        }
    }
    const char* setup = GetSdpAttribute(m->attributes, "setup");
    bool peerPassive = setup && strcasecmp(setup, "passive") == 0;
    b.active = !peerPassive;
    if (const char* conf = GetSdpAttribute(m->attributes, "confid")) b.confId = std::strtoull(conf, nullptr, 10);
    if (const char* user = GetSdpAttribute(m->attributes, "userid")) {
        b.userId = uint16_t(std::strtoul(user, nullptr, 10));
        const char* ctrl = GetSdpAttribute(m->attributes, "floorctrl");
        if (ctrl && std::strstr(ctrl, "c-s")) ++b.userId;
    }
    tsSignMediaPort port;
    port.mediaType = esm_BFCP;
    port.rtp = tsSockAddress(uint32_t(ip), uint16_t(m->port));
    tsSignMediaPort::CopyText(port.protocol, tcp ? "Tcp" : "Udp");
    port.passive = peerPassive;
    PushSdpMediaStreamSlot(index, port, m->proto);
}

// Walks the peer's formats in their order and returns those that a local codec matches, with the
// peer's payload number and limits but the local fmtp text. It stores nothing in the object;
// ReadRemoteMedia keeps the result only if it is not empty.
std::vector<tsSignCodecDescription> tSipSdpNegotiator::ReadRemoteFormats(const tsContext& context,
                                                                         const tNorvanSdp_m* m, int t,
                                                                         int64_t bandwidth) const {
    std::vector<tsSignCodecDescription> accepted;
    for (const tNorvanSdp_a* f = m->formats; f; f = f->next) {
        int pt = std::atoi(f->text);
        tsSignCodecDescription remote;
        remote.mediaType = t;
        remote.payloadType = uint8_t(pt);
        bool mapped = ReadRtpmap(m, pt, remote);
        const tsSignCodecDescription* staticLocal = nullptr;
        if (!mapped) {
            // Static audio payload types may come without rtpmap. The local codec with the same
            // number then supplies name and clock rate, and without one the format is passed over.
            // Other payloads cannot be identified without the line.
            if (t != 0 || pt >= 96) {  // no rtpmap for a dynamic or video payload
                Note(context, "tSipCallDialog::ParseSdpOffer(): failed to parse rtpmap for %d payload", pt);
                continue;
            }
            if (context.localCodecs)
                for (const auto& l : context.localCodecs[0])
                    if (l.payloadType == pt) staticLocal = &l;
            if (!staticLocal) continue;
            std::strcpy(remote.name, staticLocal->name);
            remote.clockRate = staticLocal->clockRate;
        }
        tsH264Limits limits;
        bool h264 = strcasecmp(remote.name, "H264") == 0;
        // The defaults have to be set before ReadFmtp, which overwrites them. An H264 format
        // without profile-level-id is then compared as profile 66 in Matches.
        if (h264) {
            remote.profile = 66;
            remote.level = 16;
        }
        ReadFmtp(m, pt, t, h264, remote, limits);
        const tsSignCodecDescription* local = staticLocal;
        if (!local && context.localCodecs)
            for (const auto& l : context.localCodecs[t]) {
                if (Matches(l, remote, t == 0)) {
                    local = &l;
                    break;
                }
            }
        if (!local) continue;
        if (h264) {
            int br = 0, w = 0, h = 0;
            float fps = 0;
            GetH264BitrateWidthHeightFromLevel(int(remote.level), limits.maxMbps, limits.maxFs, limits.maxBr, br, w, h,
                                               fps);
            remote.bitRate = br;
            remote.width = w;
            remote.height = h;
            remote.frameRate = fps;
        }
        remote.bandwidth = bandwidth;
        if (t == 0) {
            remote.packetTime = ReadMilliseconds(m->attributes, "ptime");
            remote.maxPacketTime = ReadMilliseconds(m->attributes, "maxptime");
        }
        std::memcpy(remote.fmtp, local->fmtp, sizeof remote.fmtp);
        remote.reserved = local->reserved;
        accepted.push_back(remote);
    }
    return accepted;
}

namespace {

// The RTCP address of a line without ICE: its "rtcp" attribute (port, and
// an IPv4 address after it) when it has a usable one, else the next port.
tsSockAddress RemoteRtcp(const tNorvanSdp_m* m, unsigned long ip) {
    // RTCP is assumed on the port after RTP, so media port 5004 gives 5005. A missing attribute or
    // an unusable port number falls back to this.
    tsSockAddress at(uint32_t(ip), uint16_t(m->port + 1));
    const char* value = GetSdpAttribute(m->attributes, "rtcp");
    if (!value) return at;
    char* end = nullptr;
    const unsigned long port = std::strtoul(value, &end, 10);
    if (end == value || port == 0 || port > 65535) return at;
    char address[64];
    unsigned long other = 0;
    // `end` stands behind the port digits, where the optional address begins. If that is absent,
    // unreadable or 0, the given port is still used, together with the media line's address.
    if (std::sscanf(end, " IN IP4 %63s", address) == 1 && StringToIP(address, other) && other) ip = other;
    return tsSockAddress(uint32_t(ip), uint16_t(port));
}

}  // namespace

// With ICE, returns one entry per RTP candidate in the order of the line; otherwise a single entry
// from the m= port and the connection address. Only the ICE case can come back empty, and
// ReadRemoteMedia then skips the line. useIce and rtcpMux must already be set for this line.
std::vector<tsSignMediaPort> tSipSdpNegotiator::ReadRemotePorts(const tNorvanSdp_m* m, int t, unsigned long ip,
                                                                const char* ufrag, const char* pwd) {
    std::vector<tsSignMediaPort> ports;
    if (useIce) {
        for (const tNorvanSdp_a* a = m->attributes; a; a = a->next) {
            char foundation[64], transport[16], address[64], type[16];
            int component = 0, cport = 0;
            unsigned priority = 0;
            // All seven fields must be read, or the attribute is passed over. Extensions after the
            // type, such as raddr, are ignored.
            if (std::sscanf(a->text, "candidate:%63s %d %15s %u %63s %d typ %15s", foundation, &component,
                            transport, &priority, address, &cport, type) != 7)
                continue;
            unsigned long cip = 0;
            if (!StringToIP(address, cip) || cport <= 0 || cport > 65535) continue;
            if (component == 1) {
                tsSignMediaPort p;
                p.mediaType = uint32_t(t);
                p.rtp = tsSockAddress(uint32_t(cip), uint16_t(cport));
                tsSignMediaPort::CopyText(p.candidateType, type);
                tsSignMediaPort::CopyText(p.protocol, transport);
                ports.push_back(p);
            } else if (component == 2 && !rtcpMux[t] && !ports.empty()) {
                // RTCP candidates are paired by position, not by foundation: each goes to the
                // latest RTP entry, and one that comes before the first RTP candidate is dropped.
                ports.back().rtcp = tsSockAddress(uint32_t(cip), uint16_t(cport));
            }
        }
        for (auto& p : ports) {
            tsSignMediaPort::CopyText(p.userName, ufrag);
            tsSignMediaPort::CopyText(p.password, pwd);
        }
    } else {
        tsSignMediaPort p;
        p.mediaType = uint32_t(t);
        p.rtp = tsSockAddress(uint32_t(ip), uint16_t(m->port));
        if (!rtcpMux[t]) p.rtcp = RemoteRtcp(m, ip);
        tsSignMediaPort::CopyText(p.protocol, "Udp");
        ports.push_back(p);
        // The peer's label replaces the local one, and BuildMedia writes the same number on the
        // sharing line it prints.
        if (t == 3)
            if (const char* label = GetSdpAttribute(m->attributes, "label"))
                sharingLabel = uint32_t(std::strtoul(label, nullptr, 10));
    }
    return ports;
}

// Takes one audio or video line through its checks and fills the slot at `index` on every path,
// with ports or as skipped. Values on the line win over the session's, which are passed in as
// defaults. Direction, feedback and mux flags are stored before the codec check, so they change
// even if the line is skipped after that.
void tSipSdpNegotiator::ReadRemoteMedia(const tsContext& context, size_t index, const tNorvanSdp_m* m, unsigned long ip,
                                        uint32_t sessionMask, const std::string& sessionUfrag,
                                        const std::string& sessionPwd, int32_t sessionDirection) {
    const int offer = int(peerOffered);
    if (m->type != SDP_MEDIA_AUDIO && m->type != SDP_MEDIA_VIDEO) {
        Note(context, "tSipCallDialog::ParseSdpOffer(): WARNING - skip non audio/video media descriptor: %d, offer %d",
             int(m->type), offer);
        SkipSdpMediaStreamSlot(index, m, 4);
        return;
    }
    int t = m->type == SDP_MEDIA_AUDIO ? 0 : 1;
    const char* content = GetSdpAttribute(m->attributes, "content");
    // Sharing is a video line marked "content:slides". If BFCP is not wanted or the port is 0, it
    // is skipped with reason 3, which keeps the kind on the slot.
    if (t == 1 && content && strcasecmp(content, "slides") == 0) {
        if (!context.bfcpWanted || m->port == 0) {
            Note(context, "%s: WARNING - skip 0 port media descriptor, offer %d. BFCP is disable by %s.",
                 "ParseRemoteSdp", offer, !context.bfcpWanted ? "configuration" : "remote peer");
            SkipSdpMediaStreamSlot(index, m, 3);
            return;
        }
        t = 3;
    }
    if (m->port == 0) {
        Note(context, "tSipCallDialog::ParseSdpOffer(): WARNING - skip 0 port media descriptor, offer %d", offer);
        SkipSdpMediaStreamSlot(index, m, 4);
        return;
    }
    bool exists = false;
    // Only the slots before `index` have been written from this description. Later ones may still
    // hold an earlier one and must not count as duplicates.
    for (size_t i = 0; i < index && i < slots.size(); ++i) exists = exists || slots[i].type == t;
    if (exists) {
        Note(context,
             "tSipCallDialog::ParseSdpOffer(): WARNING - skip media descriptor, already exists, mtype: %d, "
             "offer: %d",
             t, offer);
        SkipSdpMediaStreamSlot(index, m, 4);
        return;
    }
    int64_t bandwidth = ReadBandwidth(m->bandwidths);
    remoteDirection[t] = ReadDirection(m->attributes, sessionDirection);
    feedback[t] = GetAttributesForNackSupport(m->attributes) | sessionMask;
    rtcpMux[t] = GetSdpAttribute(m->attributes, "rtcp-mux") != nullptr;
    const char *mufrag = nullptr, *mpwd = nullptr;
    // This only switches ICE on. ParseRemoteSdp sets the starting value from the session level,
    // and one line with both credentials turns ICE on for the lines after it too.
    if (GetAttributesForIce(m->attributes, mufrag, mpwd)) useIce = true;
    ConvertRemoteSDPAttributesToSecurityParams(m->attributes, t, t + 1);
    std::vector<tsSignCodecDescription> accepted = ReadRemoteFormats(context, m, t, bandwidth);
    if (accepted.empty()) {
        Note(context,
             "tSipCallDialog::ParseSdpOffer(): WARNING - skip media descriptor, no codec found, mtype: %d, "
             "offer: %d",
             t, offer);
        SkipSdpMediaStreamSlot(index, m, 4);
        return;
    }
    remoteCodecs[t] = accepted;
    std::vector<tsSignMediaPort> ports = ReadRemotePorts(m, t, ip, mufrag && *mufrag ? mufrag : sessionUfrag.c_str(),
                                                         mpwd && *mpwd ? mpwd : sessionPwd.c_str());
    if (ports.empty()) {
        SkipSdpMediaStreamSlot(index, m, 4);
        return;
    }
    // PushSdpMediaStreamSlot puts each port in front, so pushing from last to first leaves the new
    // ports in the peer's order.
    for (auto it = ports.rbegin(); it != ports.rend(); ++it) PushSdpMediaStreamSlot(index, *it, m->proto);
}

// `answering` is true if the text is the peer's offer and false if it is the answer to ours. Text
// that cannot be parsed returns false before the negotiated state is touched; only failureReason
// changes. A line that cannot be used does not fail the parse but becomes a skipped slot.
bool tSipSdpNegotiator::ParseRemoteSdp(const tsContext& context, const char* text, size_t length, bool answering) {
    tNorvanSdp_session* s = nullptr;
    if (!text || sdp_parse_session(&s, text, length) != 0 || !s->valid) {
        if (s) sdp_delete(s);
        failureReason = "failed to parse SDP content";
        Note(context, "tSipCallDialog::ParseSdpOffer(): %s", failureReason.c_str());
        return false;
    }
    // Codecs left from an earlier description would let AddLocalCodecs accept formats this one no
    // longer lists. The setup values are cleared for a similar reason: LocalDtlsSetup would follow
    // an old role.
    for (auto& list : remoteCodecs) list.clear();
    peerOffered = answering;
    for (auto& sec : security) sec.remoteSetup.clear();
    for (auto& direction : remoteDirection) direction = SEND_RECV;
    const int32_t sessionDirection = ReadDirection(s->attributes, SEND_RECV);
    uint32_t sessionMask = GetAttributesForNackSupport(s->attributes);
    const char *ufrag = nullptr, *pwd = nullptr;
    useIce = GetAttributesForIce(s->attributes, ufrag, pwd);
    std::string sessionUfrag = ufrag ? ufrag : "", sessionPwd = pwd ? pwd : "";
    // Gives the session's keys to every kind. It has to come before the media loop, where a line's
    // own attributes override them for its kind.
    ConvertRemoteSDPAttributesToSecurityParams(s->attributes, 0, kSignMediaKinds);
    remoteSessionBandwidth = 0;
    remoteSessionBandwidth = ReadBandwidth(s->bandwidths);
    size_t index = 0;
    bool bfcpSeen[3] = {};  // any, TCP, UDP
    // `index` advances with every m= line, used or not, because slot number and line position must
    // agree when the answer is printed.
    for (const tNorvanSdp_m* m = s->media; m; m = m->next, ++index) {
        // A connection line inside the media section takes precedence over the session's.
        const tNorvanSdp_c* c = m->connections ? m->connections : s->connection;
        std::string address = c && c->address ? c->address : "";
        if (!context.spoofFrom.empty() && address == context.spoofFrom) {
            Note(context, "tSipCallDialog::ParseRemoteSdp(): SPOOFING media IP from: %s to: %s", address.c_str(),
                 context.spoofTo.c_str());
            address = context.spoofTo;
        }
        unsigned long ip = 0;
        StringToIP(address.c_str(), ip);
        if (m->proto > SDP_PROTO_UDP_TLS_RTP_SAVPF || (!IsRtpProto(m->proto) && !IsBfcpProto(m->proto))) {
            Note(context,
                 "tSipCallDialog::ParseSdpOffer(): WARNING - skip non AVP/AVPF/SAVP media descriptor: %d, "
                 "offer: %d",
                 int(m->proto), int(answering));
            SkipSdpMediaStreamSlot(index, m, 4);
            continue;
        }
        if (IsBfcpProto(m->proto))
            ReadRemoteBfcp(context, index, m, ip, bfcpSeen);
        else
            ReadRemoteMedia(context, index, m, ip, sessionMask, sessionUfrag, sessionPwd, sessionDirection);
    }
    (void)answering;
    // Attribute pointers from GetSdpAttribute lead into this session and end with it. Values that
    // are needed later, such as keys and credentials, have been copied before this point.
    sdp_delete(s);
    return true;
}

}  // namespace Norvan
