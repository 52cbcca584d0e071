/*
 * Keeps call attributes as name/value text pairs in the order they were first set, found by an
 * exact, case-sensitive scan. Set replaces a value in place, so a name occurs once and keeps its
 * position. Copy reads the other map through its Enum and stores through Set, so it needs nothing
 * but the interface.
 */
#include "engine/signalling/phone/str_attributes.h"

#include <cstring>

namespace Norvan {

const char* const ci_CS_PARTY_DISPLAY_NAME = "cs-party-display-name";
const char* const ci_CS_CLIENT_INFO = "cs-client-info";
const char* const ci_CS_CLIENT_VERSION = "cs-client-version";
const char* const ci_CS_VIDEO_MIXER_REQUEST = "cs-video-mixer-request";
const char* const ci_CS_VIDEO_MAX_PARTICIPANTS = "cs-video-max-participants";
const char* const ci_CS_VIDEO_MIN_PARTICIPANTS = "cs-video-min-participants";
const char* const ci_CS_VIDEO_FRAME_DECIMATION = "cs-video-frame-decimation";
const char* const ci_CS_VOICE_FEC_REQUEST = "cs-voice-fec-request";
const char* const ci_CS_VIDEO_FEC_REQUEST = "cs-video-fec-request";
const char* const ci_CS_VIDEO_MIXER_BITRATE_MAX = "cs-video-mixer-bitrate-max";
const char* const ci_CS_SESSION_BW = "cs-session-bw";
const char* const ci_CS_ICE = "cs-use-ice";
const char* const ci_CS_SSRC[4] = {"cs-audio-ssrc", "cs-video-ssrc", "", "cs-sharing-ssrc"};
const char* const ci_CS_CNAME[4] = {"cs-audio-cname", "cs-video-cname", "", "cs-sharing-cname"};
const char* const ci_CS_CRYPTO[4] = {"cs-audio-crypto", "cs-video-crypto", "", "cs-sharing-crypto"};
const char* const ci_CS_FINGERPRINT[4] = {"cs-audio-fingerprint", "cs-video-fingerprint", "",
                                          "cs-sharing-fingerprint"};
const char* const ci_CS_RFC4585[4] = {"cs-audio-rfc4585", "cs-video-rfc4585", "", "cs-sharing-rfc4585"};
const char* const ci_CS_RTCP_MIX[4] = {"cs-audio-rtcpmix", "cs-video-rtcpmix", "", "cs-sharing-rtcpmix"};

int tStrAttributes::Clear() {
    m_pairs.clear();
    return 0;
}

namespace {
void CopyPair(void* context, const tiStrAttributes*, const char* name, const char* value) {
    static_cast<tStrAttributes*>(context)->Set(name, value);
}
}  // namespace

void tStrAttributes::Copy(const tiStrAttributes& other) {
    // Copying onto itself must stop here, since Clear would empty the source before it is read.
    if (&other == this) return;
    Clear();
    other.Enum(&CopyPair, this);
}

// The pointer leads into the stored string, so a later change to the map may invalidate it.
const char* tStrAttributes::Get(const char* name) const {
    if (!name) return nullptr;
    for (const auto& p : m_pairs)
        if (p.first == name) return p.second.c_str();
    return nullptr;
}

bool tStrAttributes::Set(const char* name, const char* value) {
    if (!name) return false;
    for (auto it = m_pairs.begin(); it != m_pairs.end(); ++it) {
        if (it->first != name) continue;
        if (value)
            it->second = value;
        else
            m_pairs.erase(it);
        // Leaves at once because erase has made the iterator invalid.
        return true;
    }
    if (!value) return false;
    m_pairs.emplace_back(name, value);
    return true;
}

bool tStrAttributes::Enum(tStrAttributesEnumProc callback, void* context) const {
    if (!callback || m_pairs.empty()) return false;
    // A copy, so a callback may change this map.
    auto pairs = m_pairs;
    // Name and value belong to the copy and end with it, so a callback must copy text it keeps.
    for (const auto& p : pairs) callback(context, this, p.first.c_str(), p.second.c_str());
    return true;
}

void tStrAttributes::Destroy() {
    Clear();
    // Only for maps made with new, as CreateStrAttributes does; the caller of that function owns
    // the result.
    delete this;
}

tiStrAttributes* CreateStrAttributes(const tiStrAttributes* source) {
    auto* map = new tStrAttributes();
    if (source) map->Copy(*source);
    return map;
}

}  // namespace Norvan
