/*
 * Packs a participant record into a compact byte form, reads it back, and folds a partial update
 * into a stored record. A 32-bit mask leads the packed form and says which fields follow, so
 * absent fields cost nothing. The order is fixed: the first numbers, two texts, then the remaining
 * numbers. The size, encode and decode functions walk the same two tables in that order, so a
 * change to the order or to a field's width must reach all three.
 */
#include "engine/media/rtp/confctl/conf_info.h"

#include <cstring>

namespace {

const uint32_t kNumeric[] = {CONF_INFO_ID, CONF_INFO_STATE, CONF_INFO_SSRC};
const uint32_t kNumericTail[] = {CONF_INFO_SOURCE_LAYERS, CONF_INFO_TARGET_LAYERS, CONF_INFO_PARTICIPANTS,
                                 CONF_INFO_BITRATE, CONF_INFO_PAYLOAD_BITRATE, CONF_INFO_FRAMERATE};

// The default case stands for the payload bitrate, so the frame rate bit must not be passed here:
// callers handle that float field first.
uint32_t* Field(tConfParticipantInfo& i, uint32_t bit) {
    switch (bit) {
        case CONF_INFO_ID: return &i.id;
        case CONF_INFO_STATE: return &i.state;
        case CONF_INFO_SSRC: return &i.ssrc;
        case CONF_INFO_SOURCE_LAYERS: return &i.sourceLayers;
        case CONF_INFO_TARGET_LAYERS: return &i.targetLayers;
        case CONF_INFO_PARTICIPANTS: return &i.participants;
        case CONF_INFO_BITRATE: return &i.requestBitrate;
        default: return &i.requestPayloadBitrate;
    }
}

uint32_t Wire(const tConfParticipantInfo& i, uint32_t bit) {
    if (bit == CONF_INFO_FRAMERATE) {
        double v = static_cast<double>(i.requestFramerate) * 1000000.0 + 0.5;
        return v <= 0 ? 0 : v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
    }
    return *Field(const_cast<tConfParticipantInfo&>(i), bit);
}

void Put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
uint32_t Get32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

// The length prefix is one byte, so longer text is cut to its first 255 bytes.
size_t TextLength(const std::string& s) { return s.size() > 255 ? 255 : s.size(); }

}  // namespace

uint32_t tConfParticipantInfo_Size(const tConfParticipantInfo& info) {
    uint32_t n = 4;
    for (uint32_t b : kNumeric) n += (info.mask & b) ? 4 : 0;
    // The 2 covers the length byte and the closing zero: "bob" takes 5 bytes, so a record with
    // just an id and that uid takes 4 + 4 + 5 = 13.
    if (info.mask & CONF_INFO_UID) n += static_cast<uint32_t>(TextLength(info.uid)) + 2;
    if (info.mask & CONF_INFO_NAME) n += static_cast<uint32_t>(TextLength(info.displayName)) + 2;
    for (uint32_t b : kNumericTail) n += (info.mask & b) ? 4 : 0;
    return n;
}

uint32_t tConfParticipantInfo_Encode(const tConfParticipantInfo& info, uint8_t* out, uint32_t room) {
    uint32_t need = tConfParticipantInfo_Size(info);
    // Checking the whole size up front means nothing is written on failure; 0 is unambiguous
    // because even an empty mask needs 4 bytes.
    if (need > room) return 0;
    uint8_t* p = out;
    Put32(p, info.mask);
    p += 4;
    for (uint32_t b : kNumeric)
        if (info.mask & b) {
            Put32(p, Wire(info, b));
            p += 4;
        }
    for (uint32_t b : {CONF_INFO_UID, CONF_INFO_NAME})
        if (info.mask & b) {
            const std::string& s = b == CONF_INFO_UID ? info.uid : info.displayName;
            size_t n = TextLength(s);
            *p++ = static_cast<uint8_t>(n);
            std::memcpy(p, s.data(), n);
            p += n;
            *p++ = 0;
        }
    for (uint32_t b : kNumericTail)
        if (info.mask & b) {
            Put32(p, Wire(info, b));
            p += 4;
        }
    return need;
}

bool tConfParticipantInfo_Decode(const uint8_t* d, uint32_t length, tConfParticipantInfo* info) {
    if (!d || !info || length < 4) return false;
    // Fields gather in a local record, so the caller's one stays untouched when decoding fails.
    // Bytes after the last field are ignored.
    tConfParticipantInfo r;
    r.mask = Get32(d);
    uint32_t pos = 4;
    auto num = [&](uint32_t b) {
        if (!(r.mask & b)) return true;
        // pos never passes length, so this unsigned subtraction can't wrap.
        if (length - pos < 4) return false;
        uint32_t v = Get32(d + pos);
        pos += 4;
        if (b == CONF_INFO_FRAMERATE) r.requestFramerate = static_cast<float>(v / 1000000.0);
        else *Field(r, b) = v;
        return true;
    };
    for (uint32_t b : kNumeric)
        if (!num(b)) return false;
    for (uint32_t b : {CONF_INFO_UID, CONF_INFO_NAME}) {
        if (!(r.mask & b)) continue;
        if (length - pos < 1) return false;
        uint32_t n = d[pos++];
        // Needs n text bytes plus a zero terminator; with n = 3, at least 4 bytes must remain and
        // the fourth must be 0.
        if (length - pos < n + 1 || d[pos + n] != 0) return false;
        (b == CONF_INFO_UID ? r.uid : r.displayName).assign(reinterpret_cast<const char*>(d + pos), n);
        pos += n + 1;
    }
    for (uint32_t b : kNumericTail)
        if (!num(b)) return false;
    *info = r;
    return true;
}

// Returns the bits whose stored value really changed, so repeating the same update yields 0. A
// field not stored before counts as changed even if its value equals the default.
uint32_t tConfParticipantInfo_Merge(tConfParticipantInfo* s, const tConfParticipantInfo& u) {
    uint32_t changed = 0;
    for (uint32_t b : kNumeric)
        if ((u.mask & b) && (!(s->mask & b) || *Field(*s, b) != *Field(const_cast<tConfParticipantInfo&>(u), b))) {
            *Field(*s, b) = *Field(const_cast<tConfParticipantInfo&>(u), b);
            changed |= b;
        }
    for (uint32_t b : kNumericTail) {
        if (!(u.mask & b)) continue;
        if (b == CONF_INFO_FRAMERATE) {
            if (!(s->mask & b) || s->requestFramerate != u.requestFramerate) {
                s->requestFramerate = u.requestFramerate;
                changed |= b;
            }
        } else if (!(s->mask & b) || *Field(*s, b) != *Field(const_cast<tConfParticipantInfo&>(u), b)) {
            *Field(*s, b) = *Field(const_cast<tConfParticipantInfo&>(u), b);
            changed |= b;
        }
    }
    for (uint32_t b : {CONF_INFO_UID, CONF_INFO_NAME}) {
        if (!(u.mask & b)) continue;
        std::string& st = b == CONF_INFO_UID ? s->uid : s->displayName;
        const std::string& nu = b == CONF_INFO_UID ? u.uid : u.displayName;
        // An empty text in an update removes the stored one, whereas a numeric zero is an ordinary
        // value. Removal is reported once; removing an absent text reports nothing.
        if (nu.empty()) {
            if (s->mask & b) {
                st.clear();
                s->mask &= ~b;
                changed |= b;
            }
            continue;
        }
        if (!(s->mask & b) || st != nu) {
            st = nu;
            changed |= b;
        }
    }
    // A removed text is in changed but must not be marked present again, so the bits of empty
    // texts are masked out here.
    s->mask |= changed & ~(u.uid.empty() ? uint32_t(CONF_INFO_UID) : 0u) & ~(u.displayName.empty() ? uint32_t(CONF_INFO_NAME) : 0u);
    return changed;
}
