#pragma once

// Ordered name/value text pairs that travel with a call.

#include <string>
#include <utility>
#include <vector>

namespace Norvan {

class tiStrAttributes;
typedef void (*tStrAttributesEnumProc)(void* context, const tiStrAttributes* map, const char* name,
                                       const char* value);

class tiStrAttributes {
public:
    virtual bool IsEmpty() const = 0;
    virtual int Clear() = 0;
    virtual void Copy(const tiStrAttributes& other) = 0;
    virtual const char* Get(const char* name) const = 0;
    // A null value removes the pair; false for a null name, or a null value
    // with no such pair.
    virtual bool Set(const char* name, const char* value) = 0;
    // True when there was at least one pair and a callback.
    virtual bool Enum(tStrAttributesEnumProc callback, void* context) const = 0;
    // Clears and deletes the map.
    virtual void Destroy() = 0;
    virtual ~tiStrAttributes() = default;
};

class tStrAttributes : public tiStrAttributes {
public:
    tStrAttributes() = default;
    tStrAttributes(const tStrAttributes& other) { Copy(other); }
    tStrAttributes& operator=(const tStrAttributes& other) {
        Copy(other);
        return *this;
    }
    ~tStrAttributes() override { Clear(); }

    bool IsEmpty() const override { return m_pairs.empty(); }
    int Clear() override;
    void Copy(const tiStrAttributes& other) override;
    const char* Get(const char* name) const override;
    bool Set(const char* name, const char* value) override;
    bool Enum(tStrAttributesEnumProc callback, void* context) const override;
    void Destroy() override;

private:
    std::vector<std::pair<std::string, std::string>> m_pairs;
};

// An empty map, or a copy of source.
tiStrAttributes* CreateStrAttributes(const tiStrAttributes* source);

// Call attribute names.
extern const char* const ci_CS_PARTY_DISPLAY_NAME;
extern const char* const ci_CS_CLIENT_INFO;
extern const char* const ci_CS_CLIENT_VERSION;
extern const char* const ci_CS_VIDEO_MIXER_REQUEST;
extern const char* const ci_CS_VIDEO_MAX_PARTICIPANTS;
extern const char* const ci_CS_VIDEO_MIN_PARTICIPANTS;
extern const char* const ci_CS_VIDEO_FRAME_DECIMATION;
extern const char* const ci_CS_VOICE_FEC_REQUEST;
extern const char* const ci_CS_VIDEO_FEC_REQUEST;
extern const char* const ci_CS_VIDEO_MIXER_BITRATE_MAX;
extern const char* const ci_CS_SESSION_BW;
extern const char* const ci_CS_ICE;
// Per stream type: 0 audio, 1 video, 2 (none: empty text), 3 sharing.
extern const char* const ci_CS_SSRC[4];
extern const char* const ci_CS_CNAME[4];
extern const char* const ci_CS_CRYPTO[4];
extern const char* const ci_CS_FINGERPRINT[4];
extern const char* const ci_CS_RFC4585[4];
extern const char* const ci_CS_RTCP_MIX[4];

}  // namespace Norvan
